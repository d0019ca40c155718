#include "process/ProcessTask.h"
#include "process/TimerQueue.h"
#include "tests/process/Support.h"
#include "tests/support/RequireTools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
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

TEST(TaskHost, LeadsAProcessGroupOfItsOwnWithTheProgramInIt) {
    // Ungrouped at spawn, so the group can only come from the launcher.
    const ChildRun run = runThroughHost({helperPath(), "ids"}, false);
    ASSERT_THAT(run.result.lines, ElementsAre(StartsWith("ids ")));
    int pid = 0;
    int group = 0;
    int parent = 0;
    ASSERT_EQ(std::sscanf(run.result.lines[0].c_str(), "ids %d %d %d", &pid, &group, &parent), 3);
    EXPECT_EQ(group, parent) << "the launcher leads the group and waits for the program";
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

TEST(TaskHost, AProgramDoesNotOutliveItsLauncher) {
    // Ungrouped, the stop signals reach the launcher alone: the interrupt
    // is not passed on, and the kill ends the launcher, which takes the
    // program with it.
    TimerQueue timers(TimerQueue::Time::manual);
    const auto task = ProcessTask::create();
    pid_t program = 0;
    const RunResult result =
        task->run(taskHostPath(), {helperPath(), "alarm:30", "pid", "pause"},
                  RunOptions{.grouped = false, .timeLimit = kSafetyLimit, .timers = &timers},
                  [&](std::string_view line) {
                      program = static_cast<pid_t>(std::atoi(std::string(line.substr(4)).c_str()));
                      task->cancel(CancelReason::user);
                      timers.advance(std::chrono::seconds(2)); // the kill
                      timers.advance(std::chrono::seconds(1)); // the wait for the output
                  });
    EXPECT_EQ(result.status, SIGKILL);
    ASSERT_GT(program, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!hasEnded(program) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(hasEnded(program)) << "the program outlived its launcher";
}

// A descendant that leaves the job's process group for a session of its own
// (setsid), out of reach of the group's signals, and keeps the output open.
// The launcher ends it when the job ends, whichever way that is, and says
// so in the output.
TEST(TaskHost, EndsADescendantThatLeftTheGroupWhenTheJobEnds) {
    const std::vector<std::string> grandchild = {"fork", "setsid", "alarm:30",
                                                 "pid",  "pause",  "end"};
    const struct {
        const char* name;
        std::vector<std::string> program;
        bool cancel;
        int status;
    } cases[] = {
        {"cancelled: the program stops at the interrupt",
         {"alarm:30", out("ready\n"), "pause"},
         true,
         SIGINT},
        {"cancelled: the program sits out the interrupt and is killed",
         {"ignore:2", "alarm:30", out("ready\n"), "pause"},
         true,
         SIGKILL},
        {"the program finished", {"on:14:0", "alarm:1", "pause"}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {helperPath()};
        arguments.insert(arguments.end(), grandchild.begin(), grandchild.end());
        arguments.insert(arguments.end(), c.program.begin(), c.program.end());
        const auto task = ProcessTask::create();
        pid_t leftover = 0;
        bool ready = false;
        bool cancelled = false;
        // Cancelled once the descendant has named itself and the program has
        // set itself up, in whichever order the two lines come.
        const RunResult result = task->run(
            taskHostPath(), arguments, RunOptions{.grouped = true, .timeLimit = kSafetyLimit},
            [&](std::string_view line) {
                if (line == "ready")
                    ready = true;
                if (line.starts_with("pid "))
                    leftover = static_cast<pid_t>(std::atoi(std::string(line.substr(4)).c_str()));
                if (c.cancel && ready && leftover > 0 && !cancelled) {
                    cancelled = true;
                    task->cancel(CancelReason::user);
                }
            });
        ASSERT_GT(leftover, 0);
        // Gone by the time the run has its result: nobody waited for the
        // output to be given up.
        EXPECT_TRUE(hasEnded(leftover)) << "the descendant outlived the job";
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.signalled, c.status != 0);
        EXPECT_THAT(result.lines,
                    Contains("task-host：任务结束时仍有 1 个子进程在运行，已将其结束。"));
        if (!hasEnded(leftover))
            ::kill(leftover, SIGKILL);
    }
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

// --- The end of the application ---------------------------------------------

// A stand-in application (the helper's "spawn") that runs the launcher with
// a program, which forks a grandchild that ignores SIGINT; everything they
// write reaches this test through one pipe. The test process adopts what
// the application leaves behind, so that it can tell when each has ended.
class ApplicationEnd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

    void TearDown() override {
        for (const pid_t pid : {grandchild_, program_, application_}) {
            if (pid > 0 && !ended(pid)) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        if (output_ >= 0)
            ::close(output_);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    // Starts the application and waits until the program and its grandchild
    // are running.
    void start(bool fromThread, bool grandchildLeavesTheGroup = false) {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        output_ = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<std::string> arguments = {helperPath(),   fromThread ? "thread-spawn" : "spawn",
                                              taskHostPath(), helperPath(),
                                              "on:2:5",       "alarm:60",
                                              "fork",         "ignore:2",
                                              "alarm:60",     "pid",
                                              "pause",        "end",
                                              "ids",          "pause"};
        if (grandchildLeavesTheGroup) {
            const auto fork = std::find(arguments.begin(), arguments.end(), "fork");
            arguments.insert(fork + 1, "setsid");
        }
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int error =
            posix_spawn(&application_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        ASSERT_EQ(error, 0);

        while (program_ == 0 || grandchild_ == 0 || !spawned_) {
            const std::string line = nextLine();
            ASSERT_FALSE(line.empty()) << "the application ended before its job was running";
            int group = 0;
            int launcher = 0;
            if (line == "spawned")
                spawned_ = true;
            std::sscanf(line.c_str(), "pid %d", &grandchild_);
            std::sscanf(line.c_str(), "ids %d %d %d", &program_, &group, &launcher);
        }
    }

    // The next line from the pipe, without its line feed; empty at the end.
    std::string nextLine() {
        std::string line;
        char c = 0;
        while (::read(output_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    // Everything written until the pipe ends.
    std::vector<std::string> rest() {
        std::vector<std::string> lines;
        for (std::string line = nextLine(); !line.empty(); line = nextLine())
            lines.push_back(line);
        return lines;
    }

    // The process has ended (and is collected, if it came to us).
    static bool ended(pid_t pid) {
        return ::waitpid(pid, nullptr, WNOHANG) == pid || hasEnded(pid);
    }

    // Waits (generously) for the job's processes to end.
    bool jobEnds() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(ended(program_) && ended(grandchild_))) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    pid_t application_ = 0;
    pid_t program_ = 0;
    pid_t grandchild_ = 0;
    bool spawned_ = false;
    int output_ = -1;
};

TEST_F(ApplicationEnd, KilledApplicationTakesTheWholeGroupWithIt) {
    start(false);
    ASSERT_EQ(::kill(application_, SIGKILL), 0);
    ASSERT_EQ(::waitpid(application_, nullptr, 0), application_);
    EXPECT_TRUE(jobEnds());
    // Asked first: the program stopped at the interrupt; the grandchild,
    // which ignores it, was killed.
    EXPECT_THAT(rest(), ElementsAre("signal 2"));
}

TEST_F(ApplicationEnd, KilledApplicationTakesADescendantInASessionOfItsOwnWithIt) {
    start(false, true);
    ASSERT_EQ(::kill(application_, SIGKILL), 0);
    ASSERT_EQ(::waitpid(application_, nullptr, 0), application_);
    EXPECT_TRUE(jobEnds()) << "the grandchild outlived the application";
}

TEST_F(ApplicationEnd, OutputNobodyReadsStopsTheGroup) {
    start(false);
    ::close(output_);
    output_ = -1;
    EXPECT_TRUE(jobEnds());
    EXPECT_FALSE(ended(application_));
}

TEST_F(ApplicationEnd, TheEndOfTheStartingThreadAloneStopsNothing) {
    start(true);
    // Longer than the launcher would give the group between its interrupt
    // and its kill.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    pollfd readable{output_, POLLIN, 0};
    EXPECT_EQ(::poll(&readable, 1, 0), 0) << "the program was told to stop: " << nextLine();
    EXPECT_FALSE(ended(program_));
    EXPECT_FALSE(ended(grandchild_));

    // The application's own end still counts.
    ASSERT_EQ(::kill(application_, SIGKILL), 0);
    ASSERT_EQ(::waitpid(application_, nullptr, 0), application_);
    EXPECT_TRUE(jobEnds());
}

} // namespace
} // namespace lumenkite::test
