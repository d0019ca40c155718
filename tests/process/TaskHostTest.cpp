#include "process/ProcessTask.h"
#include "tests/process/Support.h"
#include "tests/support/RequireTools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumenkite::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::StartsWith;

ChildRun runThroughHost(std::vector<std::string> arguments, bool grouped = true) {
    return runChild(taskHostPath(), arguments, {.grouped = grouped, .timeLimit = kSafetyLimit});
}

struct StatusCase {
    const char* name;
    const char* op;
    int status;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class TaskHostStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(TaskHostStatus, IsTheProgramsOwn) {
    EXPECT_EQ(runThroughHost({helperPath(), GetParam().op}).result.status, GetParam().status);
}

// A program killed by a signal leaves the launcher killed by that signal.
const StatusCase kStatusCases[] = {
    {"Success", "exit:0", 0},
    {"Failure", "exit:3", 3},
    {"Highest", "exit:255", 255},
    {"KilledBySigkill", "raise:9", SIGKILL},
    {"KilledBySigterm", "raise:15", SIGTERM},
};

INSTANTIATE_TEST_SUITE_P(Cases, TaskHostStatus, ::testing::ValuesIn(kStatusCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(TaskHost, ReportsWhatItCannotRunInOneLineWithItsOwnStatus) {
    const NotAProgram plain;
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string line;
    } cases[] = {
        {{}, 125, "task-host: usage: task-host <program> [argument...]"},
        {{"/nonexistent/yt-dlp", "--version"},
         127,
         "task-host: cannot run /nonexistent/yt-dlp: No such file or directory"},
        {{plain.path()}, 126, "task-host: cannot run " + plain.path() + ": Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ChildRun run = runThroughHost(c.arguments);
        EXPECT_EQ(run.result.status, c.status);
        EXPECT_THAT(run.result.lines, ElementsAre(c.line));
    }
}

TEST(TaskHost, LeadsAProcessGroupOfItsOwn) {
    // Ungrouped at spawn, so the group can only come from the launcher.
    const ChildRun run = runThroughHost({helperPath(), "ids"}, false);
    ASSERT_THAT(run.result.lines, ElementsAre(StartsWith("ids ")));
    int pid = 0;
    int group = 0;
    ASSERT_EQ(std::sscanf(run.result.lines[0].c_str(), "ids %d %d", &pid, &group), 2);
    EXPECT_EQ(pid, group);
    EXPECT_NE(group, getpgrp());
}

TEST(TaskHost, InterruptToTheGroupReachesTheGrandchild) {
    const auto task = ProcessTask::create();
    std::vector<std::string> delivered;
    const RunResult result = task->run(taskHostPath(),
                                       {helperPath(), "fork", "on:2:0", "alarm:60", out("ready\n"),
                                        "pause", "end", "alarm:60", "pause"},
                                       RunOptions{.grouped = true, .timeLimit = kSafetyLimit},
                                       [&](std::string_view line) {
                                           delivered.emplace_back(line);
                                           if (line == "ready")
                                               task->cancel(CancelReason::user);
                                       });
    EXPECT_EQ(result.status, SIGINT);
    EXPECT_THAT(delivered, Contains("signal 2"));
}

TEST(TaskHost, GivesTheProgramDefaultSignalHandling) {
    // Start the launcher with SIGINT ignored and blocked, as a careless parent
    // would, and let the program report what it got.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    posix_spawnattr_setsigmask(&attributes, &blocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved {};
    ::sigaction(SIGINT, &ignore, &saved);

    std::string host = taskHostPath();
    std::string helper = helperPath();
    std::string op = "signals";
    char* argv[] = {host.data(), helper.data(), op.data(), nullptr};
    pid_t pid = 0;
    const int error = posix_spawn(&pid, host.c_str(), &actions, &attributes, argv, environ);
    ::sigaction(SIGINT, &saved, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[1]);
    ASSERT_EQ(error, 0);

    std::string output;
    char buffer[256];
    ssize_t count;
    while ((count = ::read(fds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(count));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(output, "SIGINT ignored=0 blocked=0\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TaskHost, RunsTheRealYtDlp) {
    const char* tools = std::getenv("LUMENKITE_TOOLS_DIR");
    LUMENKITE_REQUIRE_TOOLS(tools != nullptr &&
                                std::filesystem::exists(std::filesystem::path(tools) / "yt-dlp"),
                            "no yt-dlp in the tools directory (run scripts/setup)");
    const auto toolsDirectory = std::filesystem::path(tools);
    const ChildRun run = runChild((toolsDirectory / "task-host").string(),
                                  {(toolsDirectory / "yt-dlp").string(), "--version"},
                                  {.grouped = true, .timeLimit = kSafetyLimit});
    EXPECT_EQ(run.result.status, 0);
    EXPECT_THAT(run.result.lines, Contains(StartsWith("2026.")));
}

} // namespace
} // namespace lumenkite::test
