#include "commands/Commands.h"
#include "commands/VideoInfo.h"
#include "tests/support/Loopback.h"
#include "tests/support/RequireTools.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumenkite {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::Media;
using testing::TempDir;

struct Ran {
    int status = -1;
    std::string output;
    std::vector<std::string> lines;
};

// Runs a tool to its end with standard output and error on one pipe and
// standard input from /dev/null.
Ran runTool(const fs::path& executable, const std::vector<std::string>& arguments) {
    Ran ran;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return ran;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<std::string> args = {executable.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        ADD_FAILURE() << "posix_spawn: " << std::strerror(spawned);
        return ran;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            ran.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::istringstream stream(ran.output);
    for (std::string line; std::getline(stream, line);) {
        ran.lines.push_back(line);
    }
    return ran;
}

// yt-dlp refuses an option it does not know with status 2 and a usage text.
void expectEveryOptionAccepted(const Ran& ran) {
    EXPECT_NE(ran.status, 2) << ran.output;
    EXPECT_EQ(ran.output.find("no such option"), std::string::npos) << ran.output;
    EXPECT_EQ(ran.output.find("Usage:"), std::string::npos) << ran.output;
}

class RealYtDlp : public ::testing::Test {
protected:
    void SetUp() override {
        tools_ = testing::builtToolDirectory();
        LUMENKITE_REQUIRE_TOOLS(fs::exists(tools_ / "yt-dlp"), "no yt-dlp in " << tools_);
        server_ = std::make_unique<LoopbackServer>(Media::root());
        url_ = server_->url(Media::mp4());
    }

    fs::path tools_;
    std::unique_ptr<LoopbackServer> server_;
    std::string url_;
};

TEST_F(RealYtDlp, AcceptsTheInfoLineAndPrintsADecodableRecord) {
    const Ran ran = runTool(tools_ / "yt-dlp", Commands::info(url_, tools_, BrowserSession::none));
    expectEveryOptionAccepted(ran);
    ASSERT_EQ(ran.status, 0) << ran.output;
    std::optional<VideoInfo> info;
    for (const std::string& line : ran.lines) {
        if (line.starts_with("{")) {
            info = VideoInfo::decode(line);
        }
    }
    ASSERT_TRUE(info.has_value()) << ran.output;
    EXPECT_EQ(info->extractor, "generic");
    EXPECT_NE(info->isLive, true);
}

TEST_F(RealYtDlp, AcceptsTheDownloadLineAndNamesTheFileInsideTheRunFolder) {
    const TempDir run;
    const Ran ran =
        runTool(tools_ / "yt-dlp", Commands::download(url_, tools_, BrowserSession::none,
                                                      Quality::standard, run.path()));
    expectEveryOptionAccepted(ran);
    ASSERT_EQ(ran.status, 0) << ran.output;
    std::optional<fs::path> file;
    bool progress = false;
    for (const std::string& line : ran.lines) {
        progress = progress || line.starts_with("LK_PROGRESS:");
        if (auto found = Commands::outputFile(line, run.path())) {
            file = found;
        }
    }
    EXPECT_TRUE(progress) << ran.output;
    ASSERT_TRUE(file.has_value()) << ran.output;
    EXPECT_TRUE(fs::is_regular_file(*file));
    EXPECT_EQ(file->extension(), ".mp4");
}

// The cookie options are the real tool's too: with a browser whose profile
// does not exist yt-dlp fails to read cookies, but never calls the option
// unknown.
TEST_F(RealYtDlp, AcceptsTheBrowserOptions) {
    const Ran ran =
        runTool(tools_ / "yt-dlp", Commands::info(url_, tools_, BrowserSession::firefox));
    expectEveryOptionAccepted(ran);
}

} // namespace
} // namespace lumenkite
