// The parse flow with the real yt-dlp, reading media served on 127.0.0.1.

#include "model/Model.h"
#include "tests/model/ModelOnLoopback.h"
#include "tests/support/Loopback.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>

namespace lumenkite {
namespace {

namespace fs = std::filesystem;

// The sum of the segment lengths an HLS media playlist declares.
double playlistDuration(const fs::path& playlist) {
    // Adds the number after each "#EXTINF:" prefix (8 characters); strtod stops at the comma, so
    // "#EXTINF:4.000," adds 4.0. An unreadable file yields 0.
    std::ifstream in(playlist);
    double total = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("#EXTINF:")) {
            total += std::strtod(line.c_str() + 8, nullptr);
        }
    }
    return total;
}

// The base class's parse() runs through the model() and queue() given here; the server serves
// files from the media root.
class ParseLoopback : public testing::ModelOnLoopback {
protected:
    VideoModel& model() override { return *subject.model; }
    testing::FakeMainQueue& queue() override { return *subject.queue; }

    testing::ModelUnderTest subject{testing::builtResourceDirectory()};
    testing::LoopbackServer server{testing::Media::root()};
};

TEST_F(ParseLoopback, AnHlsStreamReportsTitleSourceAndDuration) {
    const std::string address = server.url(testing::Media::hls());
    parse(address);

    const VideoInfo& info = *model().info();
    EXPECT_EQ(info.title, "index");
    EXPECT_EQ(info.extractor, "generic");
    ASSERT_TRUE(info.duration);
    const double declared = playlistDuration(testing::Media::root() / testing::Media::hls());
    // Within half a second of the sum of the segment lengths the playlist declares.
    EXPECT_NEAR(*info.duration, declared, 0.5);
    // Minutes, then two-digit seconds from 00 to 59.
    EXPECT_TRUE(std::regex_match(info.durationText(), std::regex("[0-9]+:[0-5][0-9]")))
        << info.durationText();
    EXPECT_NE(info.durationText(), "时长未知");
    EXPECT_EQ(model().parsedURL(), address);
    EXPECT_TRUE(model().canDownload());
}

TEST_F(ParseLoopback, ADirectFileHasNoDuration) {
    parse(server.url(testing::Media::mp4()));

    const VideoInfo& info = *model().info();
    EXPECT_EQ(info.title, "clip");
    EXPECT_EQ(info.extractor, "generic");
    // A direct file gives no duration, so durationText falls back to its unknown-duration text.
    EXPECT_FALSE(info.duration);
    EXPECT_EQ(info.durationText(), "时长未知");
}

// Sets an environment variable for as long as it lives.
class ScopedVariable {
public:
    // Keeps any earlier value before overwriting it (the third argument 1 allows replacing).
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // Puts back the earlier value, or removes the variable if there was none.
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // Not copyable, so no two objects restore the same variable.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass names from
    // the cases table.
    const char* name_;
    std::optional<std::string> old_;
};

// The folder the system's Python takes a user's own packages from, for the
// home folder `home`.
fs::path userSitePackages(const fs::path& home) {
    // Runs the system python3 with HOME replaced and prints where that home's user site-packages
    // folder would be.
    const std::string command =
        "HOME='" + home.string() +
        "' /usr/bin/python3 -c 'import site; print(site.getusersitepackages())'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    char line[4096] = {};
    // Reads just the first line; any failure to run or read gives an empty path, which the caller
    // rejects.
    const bool read = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
    if (pipe != nullptr)
        ::pclose(pipe);
    std::string path = read ? line : "";
    // Drops the newline that print adds.
    if (!path.empty() && path.back() == '\n')
        path.pop_back();
    return path;
}

TEST_F(ParseLoopback, TheUsersPythonSetUpDoesNotReachTheTool) {
    const std::string address = server.url(testing::Media::mp4());
    const testing::TempDir setUp;
    // Each would end the tool's Python at its start, were it read.
    const std::string broken = "raise SystemExit('the user\\'s Python set-up ran')\n";
    testing::writeFile(setUp.path(), "path/sitecustomize.py", broken);
    const fs::path userSite = userSitePackages(setUp.path() / "home");
    ASSERT_FALSE(userSite.empty());
    testing::writeFile(userSite, "usercustomize.py", broken);
    testing::writeFile(userSite, "sitecustomize.py", broken);

    const struct {
        const char* name;
        const char* variable;
        std::string value;
    } cases[] = {
        {"PYTHONPATH with a sitecustomize", "PYTHONPATH", (setUp.path() / "path").string()},
        {"PYTHONHOME without a standard library", "PYTHONHOME", (setUp.path() / "none").string()},
        {"a user site-packages folder with customisations", "HOME",
         (setUp.path() / "home").string()},
    };
    // Each case sets one variable for one parse, and ScopedVariable restores it when the iteration
    // ends.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedVariable variable(c.variable, c.value);
        parse(address);
        EXPECT_EQ(model().info()->title, "clip");
        // A parse is followed by the download's yt-dlp being prepared; the
        // next case changes the environment only once that has started.
        if (const auto prepared = model().preparedTask()) {
            EXPECT_TRUE(queue().waitFor(
                [&] {
                    // A startedAt still equal to its default-constructed value means the
                    // preparation has not started yet; waits up to 60 seconds.
                    return prepared->preparation().startedAt != decltype(Preparation::startedAt){};
                },
                std::chrono::seconds(60)));
        }
    }
}

} // namespace
} // namespace lumenkite
