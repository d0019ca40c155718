#pragma once

// Test support: environment variables set for one test and put back after
// it, for the programs the test starts (yt-dlp reads HOME, XDG_CONFIG_HOME,
// the desktop's name and the session bus from there).

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace lumenkite::testing {

// Not thread-safe, as setenv() is not: change the environment only while no
// other thread of the test starts a program.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    void set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
    }

private:
    // Only the value from before the first change is kept.
    void save(const std::string& name) {
        if (saved_.count(name) == 0) {
            const char* value = std::getenv(name.c_str());
            saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        }
    }

    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace lumenkite::testing
