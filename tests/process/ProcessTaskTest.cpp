/*
 * Tests ProcessTask::run, which launches a helper program with a script of steps, streams its
 * standard output and error line by line to a handler, and returns a RunResult with the status,
 * the cancel and time-out flags and the kept lines. A manual TimerQueue is advanced from inside
 * the handler, so time limits, grace periods and stop steps fire at exact moments while the child
 * is alive or exited but unreaped. SignalLog records each signal the run sends, with a negative
 * pid for a process group. The handler runs where the run cannot collect the child, so it may
 * cancel, advance time or wait for an exit. Other tests cover launch failures, handler exceptions,
 * the child's environment and descriptors, and leaks over many runs.
 */
#include "process/ProcessTask.h"
#include "process/TimerQueue.h"
#include "tests/process/Support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumenkite::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Skips a four-character prefix such as "pid " and parses the number after it; atoi yields 0 if no
// number follows.
pid_t pidFrom(std::string_view line) {
    return static_cast<pid_t>(std::atoi(std::string(line.substr(4)).c_str()));
}

// Blocks until our child `pid` has exited, leaving it unreaped.
void awaitExit(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the exited child a zombie, so the run can still reap it and read its status;
    // waiting without it would take that status away from the run.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
}

bool hasNoChildren() {
    // Fails with ECHILD only when this process has no child at all. WNOHANG keeps it from blocking
    // while a child is still running; it then returns 0, and it reaps a zombie if there is one.
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

int openDescriptorCount() {
    // The count includes "." and ".." and the descriptor of the directory stream itself, but that
    // overhead is the same in every call, so two counts can be compared.
    DIR* directory = ::opendir("/proc/self/fd");
    int count = 0;
    while (::readdir(directory) != nullptr)
        ++count;
    ::closedir(directory);
    return count;
}

// --- Lines -----------------------------------------------------------------

struct LinesCase {
    const char* name;
    std::vector<std::string> script;
    std::vector<std::string> lines;
};

// Lets gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const LinesCase& c, std::ostream* os) {
    *os << c.name;
}

class ProcessTaskOutput : public ::testing::TestWithParam<LinesCase> {};

TEST_P(ProcessTaskOutput, ReachesTheHandlerAndTheResultLineByLine) {
    const auto& param = GetParam();
    const ChildRun run = runHelper(param.script);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_FALSE(run.result.cancelled);
    EXPECT_FALSE(run.result.timedOut);
    EXPECT_EQ(run.delivered, param.lines);
    EXPECT_EQ(run.result.lines, param.lines);
}

std::vector<std::string> numberedLines(int from, int to) {
    std::vector<std::string> lines;
    for (int n = from; n <= to; ++n)
        lines.push_back("line " + std::to_string(n));
    return lines;
}

// out() and err() write to standard output and standard error; the third case expects both streams
// merged in the order the helper wrote them.
const LinesCase kLinesCases[] = {
    {"NoOutput", {}, {}},
    {"EmptyLineKeptAndUnterminatedLastLineDelivered", {out("a\n\nb")}, {"a", "", "b"}},
    {"StandardErrorInterleavedInWriteOrder",
     {out("one\n"), err("two\n"), out("three\n"), err("four")},
     {"one", "two", "three", "four"}},
};

// Names each instance after its case, which must be a valid identifier; hence the CamelCase names.
INSTANTIATE_TEST_SUITE_P(Cases, ProcessTaskOutput, ::testing::ValuesIn(kLinesCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ProcessTask, KeepsTheLast1500LinesButDeliversAll) {
    // The helper prints 1501 numbered lines; all are handed over, but the first falls out of the
    // 1500 kept.
    const ChildRun run = runHelper({"count:1501"});
    EXPECT_EQ(run.delivered, numberedLines(1, 1501));
    EXPECT_EQ(run.result.lines, numberedLines(2, 1501));
}

TEST(ProcessTask, OversizedLineEndsTheLinesAndStopsTheRunWithoutCancellingIt) {
    // The same size-limit line that LineAssemblerTest expects from the assembler.
    constexpr const char* kSizeLimitMessage = "ERROR: 解析结果超出大小限制。";
    const struct {
        const char* name;
        // After "before\n", 20,000,000 letters without a line feed, then
        // "\nafter\n".
        std::vector<std::string> script;
        // The time to let pass once the size-limit message is out.
        std::chrono::milliseconds advance;
        int status;
    } cases[] = {
        // The rest of the output is read (the writer is never left blocked on
        // a full pipe) but not handed over; no kill is needed.
        {"child that ignores the interrupt and then exits",
         {"ignore:2", "alarm:30", out("before\n"), "repeat:20000000:78", out("\nafter\n")},
         std::chrono::milliseconds(0),
         0},
        {"child that obeys the interrupt",
         {"on:2:3", "alarm:30", out("before\n"), "repeat:20000000:78", out("\nafter\n"), "pause"},
         std::chrono::milliseconds(0),
         3},
        {"child that ignores the interrupt and writes on",
         {"ignore:2", "alarm:30", out("before\n"), "repeat:20000000:78", out("\nafter\n"),
          "repeat:1000000000000:78"},
         std::chrono::seconds(2),
         SIGKILL},
    };
    // In each case alarm:30 ends the helper if the run never stops it. ignore:2 makes the helper
    // ignore SIGINT. on:2:3 makes it exit with status 3 when SIGINT arrives.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignalLog signals;
        TimerQueue timers(TimerQueue::Time::manual);
        const auto task = ProcessTask::create();
        std::vector<std::string> delivered;
        const RunResult result = task->run(helperPath(), c.script,
                                           RunOptions{.timeLimit = kSafetyLimit, .timers = &timers},
                                           [&](std::string_view line) {
                                               delivered.emplace_back(line);
                                               // Time is advanced only once the size-limit message
                                               // is out; in the third case, 2 s lets the forced
                                               // kill fire on a child that keeps writing.
                                               if (line == kSizeLimitMessage)
                                                   timers.advance(c.advance);
                                           });
        // A child ended by a signal reports that signal's number as its status, so the third case
        // expects SIGKILL.
        EXPECT_EQ(result.status, c.status);
        // Going past the size limit sends SIGINT and sets outputTooLarge, yet the run is reported
        // as neither cancelled nor timed out.
        EXPECT_TRUE(result.outputTooLarge);
        EXPECT_FALSE(result.cancelled);
        EXPECT_FALSE(result.timedOut);
        EXPECT_THAT(delivered, ElementsAre("before", kSizeLimitMessage));
        EXPECT_EQ(result.lines, delivered);
        ASSERT_FALSE(signals.entries().empty());
        EXPECT_EQ(signals.entries()[0].second, SIGINT);
    }
}

TEST(ProcessTask, HandsTheChildACleanEnvironmentAndOnlyItsStandardStreams) {
    const char* savedPath = std::getenv("PATH");
    // Saved so that PATH can be restored after the run changes nothing else in this process.
    const std::string oldPath = savedPath ? savedPath : "";
    ::setenv("PATH", "/somewhere/else", 1);
    ::setenv("PYTHONUNBUFFERED", "0", 1);
    ::setenv("LUMENKITE_INHERITED", "yes", 1);
    // Deliberately not close-on-exec, as another thread of the application
    // might open it.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);

    // The helper prints three variables, its open descriptors and where its standard input points,
    // one line each.
    const ChildRun run = runHelper(
        {"getenv:PATH", "getenv:PYTHONUNBUFFERED", "getenv:LUMENKITE_INHERITED", "fds", "stdin"});
    ::close(stray);
    ::setenv("PATH", oldPath.c_str(), 1);
    ::unsetenv("PYTHONUNBUFFERED");
    ::unsetenv("LUMENKITE_INHERITED");

    const auto directory = std::filesystem::path(helperPath()).parent_path().string();
    // PATH is replaced by the helper's directory followed by the standard system directories, and
    // PYTHONUNBUFFERED is forced to 1. Other variables pass through unchanged. Only descriptors 0
    // to 2 reach the child, so the stray one is not inherited, and standard input is /dev/null.
    EXPECT_THAT(run.delivered, ElementsAre("PATH=" + directory + ":/usr/bin:/bin:/usr/sbin:/sbin",
                                           "PYTHONUNBUFFERED=1", "LUMENKITE_INHERITED=yes",
                                           "fds 0 1 2", "stdin /dev/null"));
}

// --- Cancelling ------------------------------------------------------------

TEST(ProcessTask, CancelBeforeLaunchStartsNothing) {
    SignalLog signals;
    const auto task = ProcessTask::create();
    // Two cancels before any launch; the first names the time limit, yet the result below reports
    // timedOut false.
    task->cancel(CancelReason::timeLimit);
    task->cancel(CancelReason::user);
    int calls = 0;
    // A missing program shows that no launch is even tried.
    const RunResult result = task->run("/nonexistent/program", {},
                                       RunOptions{.grouped = true, .timeLimit = kSafetyLimit},
                                       [&](std::string_view) { ++calls; });
    // A run cancelled before launch returns status -1 with no lines, no handler calls and no
    // signals.
    EXPECT_EQ(result.status, -1);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timedOut);
    EXPECT_THAT(result.lines, IsEmpty());
    EXPECT_EQ(calls, 0);
    EXPECT_THAT(signals.entries(), IsEmpty());
}

TEST(ProcessTask, CancelAfterExitSendsNoSignalButIsReported) {
    SignalLog signals;
    const auto task = ProcessTask::create();
    const RunResult result =
        task->run(helperPath(), {"pid", "exit:0"}, RunOptions{.timeLimit = kSafetyLimit},
                  [&](std::string_view line) {
                      // The run cannot collect the child while this callback runs.
                      awaitExit(pidFrom(line));
                      task->cancel(CancelReason::timeLimit);
                      task->cancel(CancelReason::user); // does not clear the time-out flag
                  });
    // The child exited on its own with 0, so no signal is sent, but both cancel flags still appear
    // in the result.
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.timedOut);
    EXPECT_THAT(signals.entries(), IsEmpty());
}

// A test thread that ignores and blocks SIGINT, as an application thread might.
class HostileSignalState : public ::testing::Test {
protected:
    // Ignoring and blocking SIGINT on this thread is what the test expects the child not to
    // inherit; it must still die of SIGINT.
    void SetUp() override {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGINT, &ignore, &saved_);
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGINT);
        ::pthread_sigmask(SIG_BLOCK, &block, &savedMask_);
    }
    // Restores the signal mask and the disposition that SetUp saved.
    void TearDown() override {
        ::pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
        ::sigaction(SIGINT, &saved_, nullptr);
    }

private:
    struct sigaction saved_ {};
    sigset_t savedMask_{};
};

TEST_F(HostileSignalState, TimeLimitInterruptsTheChildWithDefaultDispositions) {
    SignalLog signals;
    TimerQueue timers(TimerQueue::Time::manual);
    pid_t child = 0;
    const auto task = ProcessTask::create();
    const RunResult result =
        task->run(helperPath(), {"pid", "pause"},
                  RunOptions{.timeLimit = std::chrono::seconds(120), .timers = &timers},
                  [&](std::string_view line) {
                      child = pidFrom(line);
                      // One millisecond short of the 120 s limit, nothing has been sent yet; the
                      // next millisecond fires the time limit.
                      timers.advance(std::chrono::milliseconds(119999));
                      EXPECT_THAT(signals.entries(), IsEmpty());
                      timers.advance(std::chrono::milliseconds(1));
                  });
    // Status SIGINT shows that the child died of the interrupt despite the ignored and blocked
    // state of the test thread.
    EXPECT_EQ(result.status, SIGINT);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.timedOut);
    EXPECT_THAT(signals.entries(), ElementsAre(SignalLog::Entry{child, SIGINT}));
}

TEST(ProcessTask, TimeLimitRunsOnTheSharedQueueByDefault) {
    // With no timers in RunOptions, the 100 ms limit runs in real time on a shared queue.
    const auto task = ProcessTask::create();
    const RunResult result =
        task->run(helperPath(), {"pause"}, RunOptions{.timeLimit = std::chrono::milliseconds(100)},
                  [](std::string_view) {});
    EXPECT_EQ(result.status, SIGINT);
    EXPECT_TRUE(result.timedOut);
}

TEST(ProcessTask, GroupThatIgnoresInterruptIsKilledAfterTheGracePeriod) {
    SignalLog signals;
    TimerQueue timers(TimerQueue::Time::manual);
    pid_t child = 0;
    const auto task = ProcessTask::create();
    // The grandchild keeps the output open; the alarms end the family should
    // the stop fail.
    const RunResult result =
        task->run(helperPath(),
                  {"pid", "ignore:2", "alarm:60", "fork", "alarm:60", out("ready\n"), "pause",
                   "end", "pause"},
                  RunOptions{.grouped = true, .timeLimit = kSafetyLimit, .timers = &timers},
                  [&](std::string_view line) {
                      if (line.starts_with("pid"))
                          child = pidFrom(line);
                      if (line != "ready")
                          return;
                      task->cancel(CancelReason::user);
                      // Within the first 1999 ms after the cancel, only the interrupt has reached
                      // the group; the SIGKILL follows at 2000 ms.
                      timers.advance(std::chrono::milliseconds(1999));
                      EXPECT_THAT(signals.entries(), ElementsAre(SignalLog::Entry{-child, SIGINT}));
                      timers.advance(std::chrono::milliseconds(1));
                  });
    // The signals go to -child, the whole group, and the leader's status is the SIGKILL.
    EXPECT_EQ(result.status, SIGKILL);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timedOut);
    EXPECT_THAT(signals.entries(),
                ElementsAre(SignalLog::Entry{-child, SIGINT}, SignalLog::Entry{-child, SIGKILL}));
}

// The step delays count from the previous step: an interrupt at once, a second 500 ms later, and a
// kill 300 ms after that.
TEST(ProcessTask, StopFollowsTheStepsItIsGiven) {
    using Action = StopStep::Action;
    SignalLog signals;
    TimerQueue timers(TimerQueue::Time::manual);
    pid_t child = 0;
    const auto task = ProcessTask::create();
    const RunResult result =
        task->run(helperPath(), {"pid", "ignore:2", "alarm:60", out("ready\n"), "pause"},
                  RunOptions{.timeLimit = kSafetyLimit,
                             .stopSteps = {{Action::interrupt, std::chrono::milliseconds(0)},
                                           {Action::interrupt, std::chrono::milliseconds(500)},
                                           {Action::kill, std::chrono::milliseconds(300)}},
                             .timers = &timers},
                  [&](std::string_view line) {
                      if (line.starts_with("pid"))
                          child = pidFrom(line);
                      if (line != "ready")
                          return;
                      task->cancel(CancelReason::user);
                      // The first step has no delay, so cancel() sends its interrupt before
                      // returning.
                      EXPECT_THAT(signals.entries(), ElementsAre(SignalLog::Entry{child, SIGINT}));
                      timers.advance(std::chrono::milliseconds(500));
                      EXPECT_THAT(signals.entries(), ElementsAre(SignalLog::Entry{child, SIGINT},
                                                                 SignalLog::Entry{child, SIGINT}));
                      // At 799 ms after the cancel, the kill is still 1 ms away.
                      timers.advance(std::chrono::milliseconds(299));
                      EXPECT_EQ(signals.entries().size(), 2U);
                      timers.advance(std::chrono::milliseconds(1));
                  });
    // The child is not grouped, so every signal goes to its own pid, not to a group.
    EXPECT_EQ(result.status, SIGKILL);
    EXPECT_TRUE(result.cancelled);
    EXPECT_THAT(signals.entries(),
                ElementsAre(SignalLog::Entry{child, SIGINT}, SignalLog::Entry{child, SIGINT},
                            SignalLog::Entry{child, SIGKILL}));
}

TEST(ProcessTask, CancelReachesTheGroupAfterItsLeaderHasExited) {
    SignalLog signals;
    pid_t child = 0;
    const auto task = ProcessTask::create();
    // The leader exits at once; its child keeps the output open and would
    // keep the run waiting for its alarm if the cancel did not reach it.
    const RunResult result = task->run(
        helperPath(),
        {"pid", "fork", "on:2:0", "alarm:60", out("ready\n"), "pause", "end", "exit:0"},
        RunOptions{.grouped = true, .timeLimit = kSafetyLimit}, [&](std::string_view line) {
            if (line.starts_with("pid"))
                child = pidFrom(line);
            if (line == "ready") {
                // Ensures the leader is gone before the cancel, so the signal can only reach the
                // group through the surviving grandchild.
                awaitExit(child);
                task->cancel(CancelReason::user);
            }
        });
    // Status 0 is the leader's own exit. The "signal 2" line shows that the grandchild received
    // the group's SIGINT and then exited with 0, as on:2:0 directs.
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.cancelled);
    EXPECT_THAT(result.lines, ElementsAre(::testing::StartsWith("pid"), "ready", "signal 2"));
    ASSERT_FALSE(signals.entries().empty());
    EXPECT_EQ(signals.entries()[0], (SignalLog::Entry{-child, SIGINT}));
}

TEST(ProcessTask, StopEndsEvenWhenADescendantInASessionOfItsOwnHoldsTheOutput) {
    // The grandchild leaves the group, so the kill cannot reach it, and keeps
    // the output open; the run must not wait for it.
    const struct {
        const char* name;
        CancelReason reason;
    } cases[] = {{"cancel", CancelReason::user}, {"time limit", CancelReason::timeLimit}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimerQueue timers(TimerQueue::Time::manual);
        const auto task = ProcessTask::create();
        pid_t grandchild = 0;
        const RunResult result = task->run(
            helperPath(),
            {"fork", "setsid", "alarm:20", "pid", "pause", "end", "alarm:20", "pause"},
            RunOptions{.grouped = true, .timeLimit = std::chrono::seconds(120), .timers = &timers},
            [&](std::string_view line) {
                // Only the grandchild in its own session prints a line, its pid, so this callback
                // runs once.
                grandchild = pidFrom(line);
                if (c.reason == CancelReason::user)
                    task->cancel(CancelReason::user);
                else
                    timers.advance(std::chrono::seconds(120));
                timers.advance(std::chrono::seconds(2)); // the kill
                timers.advance(std::chrono::seconds(1)); // the wait for the output
            });
        // The leader died of the interrupt; the run returns after the grace period and the output
        // wait while the grandchild is still alive.
        EXPECT_EQ(result.status, SIGINT);
        EXPECT_TRUE(result.cancelled);
        EXPECT_EQ(result.timedOut, c.reason == CancelReason::timeLimit);
        ASSERT_GT(grandchild, 0);
        EXPECT_FALSE(hasEnded(grandchild)) << "the run waited for the grandchild to end";
        ::kill(grandchild, SIGKILL);
    }
}

TEST(ProcessTask, UngroupedChildThatExitedIsNotKilled) {
    SignalLog signals;
    TimerQueue timers(TimerQueue::Time::manual);
    pid_t child = 0;
    const auto task = ProcessTask::create();
    const RunResult result = task->run(helperPath(), {"on:2:7", "pid", "pause"},
                                       RunOptions{.timeLimit = kSafetyLimit, .timers = &timers},
                                       [&](std::string_view line) {
                                           if (!line.starts_with("pid"))
                                               return;
                                           child = pidFrom(line);
                                           // on:2:7 makes the child exit with 7 on SIGINT; the run
                                           // must see that exit and send no SIGKILL.
                                           task->cancel(CancelReason::user);
                                           awaitExit(child);
                                           // The forced stop runs here, with the child exited but
                                           // unreaped: the run cannot collect it while this
                                           // callback runs.
                                           timers.advance(std::chrono::seconds(2));
                                       });
    // Only the SIGINT appears in the log: the kill due at 2 s is not sent to a child that has
    // already exited.
    EXPECT_EQ(result.status, 7);
    EXPECT_THAT(result.lines, ElementsAre(::testing::StartsWith("pid"), "signal 2"));
    EXPECT_THAT(signals.entries(), ElementsAre(SignalLog::Entry{child, SIGINT}));
}

// --- Failures and resources -------------------------------------------------

TEST(ProcessTask, UnstartableProgramThrowsWithTheSystemsText) {
    // plain.path() names a file that the test expects to fail with EACCES when launched.
    const NotAProgram plain;
    const struct {
        std::string path;
        int error;
    } cases[] = {{"/nonexistent/program", ENOENT}, {plain.path(), EACCES}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto task = ProcessTask::create();
        int calls = 0;
        try {
            task->run(c.path, {}, RunOptions{.grouped = true, .timeLimit = kSafetyLimit},
                      [&](std::string_view) { ++calls; });
            ADD_FAILURE() << "no LaunchError";
        } catch (const LaunchError& error) {
            // The exception text equals the system's message for the launch error, e.g. the ENOENT
            // text for the missing program.
            EXPECT_EQ(error.what(), std::generic_category().message(c.error));
        }
        EXPECT_EQ(calls, 0);
    }
    // Neither failed launch leaves a child to reap.
    EXPECT_TRUE(hasNoChildren());
}

TEST(ProcessTask, FailingLineHandlerStopsAndReapsTheChild) {
    const auto task = ProcessTask::create();
    // The handler throws on the first line; the exception leaves run(), and the pausing child must
    // still be stopped and reaped.
    EXPECT_THROW(task->run(helperPath(), {out("first\n"), "pause"},
                           RunOptions{.grouped = true, .timeLimit = kSafetyLimit},
                           [](std::string_view) { throw std::runtime_error("handler failed"); }),
                 std::runtime_error);
    EXPECT_TRUE(hasNoChildren());
}

TEST(ProcessTask, ManyRunsLeaveNoChildAndNoDescriptorBehind) {
    const int before = openDescriptorCount();
    // 200 runs cycle through four kinds: a plain exit, grouped or not; a cancel before launch; a
    // failed launch; and a cancel from inside the handler.
    for (int i = 0; i < 200; ++i) {
        const auto task = ProcessTask::create();
        switch (i % 4) {
        case 0:
            EXPECT_EQ(task->run("/bin/true", {},
                                RunOptions{.grouped = i % 8 == 0, .timeLimit = kSafetyLimit},
                                [](std::string_view) {})
                          .status,
                      0);
            break;
        case 1:
            task->cancel(CancelReason::user);
            EXPECT_EQ(task->run("/bin/true", {},
                                RunOptions{.grouped = true, .timeLimit = kSafetyLimit},
                                [](std::string_view) {})
                          .status,
                      -1);
            break;
        case 2:
            EXPECT_THROW(task->run("/nonexistent/program", {},
                                   RunOptions{.grouped = true, .timeLimit = kSafetyLimit},
                                   [](std::string_view) {}),
                         LaunchError);
            break;
        default:
            // The handler cancels on the "go" line, so the pausing helper ends with status SIGINT.
            EXPECT_EQ(task->run(helperPath(), {out("go\n"), "pause"},
                                RunOptions{.grouped = true, .timeLimit = kSafetyLimit},
                                [&](std::string_view) { task->cancel(CancelReason::user); })
                          .status,
                      SIGINT);
        }
    }
    // Every kind of run must close all its descriptors and reap every child it started.
    EXPECT_EQ(openDescriptorCount(), before);
    EXPECT_TRUE(hasNoChildren());
}

} // namespace
} // namespace lumenkite::test
