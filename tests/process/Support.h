#pragma once

#include "process/ProcessTask.h"
#include "process/SignalObserver.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

namespace lumenkite::test {

inline const char* helperPath() {
    return LUMENKITE_PROCESS_HELPER;
}
inline const char* taskHostPath() {
    return LUMENKITE_TASK_HOST;
}

// "out:" op of the helper for these bytes.
inline std::string out(std::string_view bytes, const char* op = "out:") {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text = op;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}
inline std::string err(std::string_view bytes) {
    return out(bytes, "err:");
}

// A file that exists but is no program (readable, not executable), removed
// again at the end of the scope.
class NotAProgram {
public:
    NotAProgram()
        : path_(std::filesystem::temp_directory_path() /
                ("lumenkite-plain-" + std::to_string(::getpid()))) {
        std::ofstream(path_) << "not a program\n";
        std::filesystem::permissions(path_, std::filesystem::perms::owner_read |
                                                std::filesystem::perms::owner_write);
    }
    ~NotAProgram() { std::filesystem::remove(path_); }
    NotAProgram(const NotAProgram&) = delete;
    NotAProgram& operator=(const NotAProgram&) = delete;

    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// Records the stop signals the tasks send while it exists.
class SignalLog {
public:
    using Entry = std::pair<int, int>; // target (negative: group), signal

    SignalLog() {
        std::lock_guard guard(mutex());
        store().clear();
        detail::setSignalObserver(&record);
    }
    ~SignalLog() { detail::setSignalObserver(nullptr); }
    SignalLog(const SignalLog&) = delete;
    SignalLog& operator=(const SignalLog&) = delete;

    std::vector<Entry> entries() const {
        std::lock_guard guard(mutex());
        return store();
    }

private:
    static void record(int target, int signal) {
        std::lock_guard guard(mutex());
        store().emplace_back(target, signal);
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<Entry>& store() {
        static std::vector<Entry> e;
        return e;
    }
};

// The process is gone, or has ended and waits to be collected by whoever
// adopted it (which may take its time about it).
inline bool hasEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Ends a run whose child hangs by mistake well before the test's own
// timeout would.
inline constexpr std::chrono::minutes kSafetyLimit{1};

// Runs one child to the end and keeps every line handed to the callback.
struct ChildRun {
    RunResult result;
    std::vector<std::string> delivered;
};

inline ChildRun runChild(const std::string& executable, const std::vector<std::string>& arguments,
                         const RunOptions& options = {.timeLimit = kSafetyLimit}) {
    ChildRun run;
    const auto task = ProcessTask::create();
    run.result = task->run(executable, arguments, options,
                           [&](std::string_view line) { run.delivered.emplace_back(line); });
    return run;
}

inline ChildRun runHelper(const std::vector<std::string>& script) {
    return runChild(helperPath(), script);
}

} // namespace lumenkite::test
