// Runs whose standard input the task keeps: the child says when it is ready,
// gets its arguments later, or is ended by the close of its input.

#include "process/ProcessTask.h"
#include "process/TimerQueue.h"
#include "tests/process/Support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace lumenkite::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Says it is ready, then prints its arguments, one a line.
constexpr const char* kEcho = "printf R >&0; tr '\\000' '\\n'";
// Says it is ready and reads nothing: only a kill ends it.
constexpr const char* kDeaf = "trap '' INT; printf R >&0; exec sleep 600";

// A /bin/sh script run with held input on a thread of its own.
class HeldRun {
public:
    // Null `timers`: the shared queue, on the steady clock.
    HeldRun(const std::string& script, TimerQueue* timers) {
        // The thread starts only in the constructor body, after every member is built. It writes
        // result_ and lines_, so read them only after finish() has joined it. Each line also goes
        // to the callback.
        thread_ = std::thread([this, script, timers] {
            // grouped puts the child in a process group of its own, so a kill reaches the whole
            // group. heldInput keeps the child's standard input with the task; the scripts write
            // their ready or failed letter to that same descriptor.
            result_ = task->run("/bin/sh", {"-c", script},
                                RunOptions{.grouped = true, .timers = timers, .heldInput = true},
                                [this](std::string_view line) { lines_.emplace_back(line); });
        });
    }
    // A test that never reaches finish() would otherwise wait here on a child such as kDeaf, which
    // sleeps ten minutes. Killing it at once lets join return.
    ~HeldRun() {
        if (thread_.joinable()) {
            task->closeInput(ProcessTask::InputEnd::killNow);
            thread_.join();
        }
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    // Waits (at most a minute) for the launch, then for the state to leave
    // `preparing`. On the steady clock only: a manual one starts at zero.
    Preparation::State awaitAnswer() const {
        const auto until = std::chrono::steady_clock::now() + 1min;
        while (task->preparation().startedAt == Preparation{}.startedAt &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
        Preparation::State state = task->preparation().state;
        // Polls every 5 ms. At the deadline it returns whatever state it last saw, so a child
        // stuck in preparing gives preparing back.
        while (state == Preparation::State::preparing && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(5ms);
            state = task->preparation().state;
        }
        return state;
    }
    bool awaitReady() const {
        const auto until = std::chrono::steady_clock::now() + 1min;
        // Gives false after a minute if the child never says it is ready, for example when it
        // answers F or exits.
        while (task->preparation().state != Preparation::State::ready &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
        return task->preparation().state == Preparation::State::ready;
    }
    const RunResult& finish() {
        thread_.join();
        return result_;
    }
    const std::vector<std::string>& lines() const { return lines_; }

    const std::shared_ptr<ProcessTask> task = ProcessTask::create();

private:
    std::thread thread_;
    RunResult result_;
    std::vector<std::string> lines_;
};

// With the manual queue, the one-minute limit passed to handOver cannot run out by wall time. The
// script turns NUL bytes into newlines, so each argument should come back as its own line. That
// includes the empty one and the one with a space.
TEST(HeldInput, TheArgumentsHandedOverReachTheChildWholeAndInOrder) {
    TimerQueue timers(TimerQueue::Time::manual);
    HeldRun run(kEcho, &timers);
    ASSERT_TRUE(run.awaitReady());
    const std::vector<std::string> arguments = {"--first", "two words", "", "末尾"};
    ASSERT_TRUE(run.task->handOver(arguments, 1min));
    const RunResult& result = run.finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.lines, arguments);
    EXPECT_EQ(run.lines(), arguments);
    // Once over, nothing more can be handed over.
    EXPECT_FALSE(run.task->handOver({"again"}, 1min));
    // Once the child has ended, the task reports unusable rather than ready.
    EXPECT_EQ(run.task->preparation().state, Preparation::State::unusable);
}

TEST(HeldInput, ReadinessIsWhatTheChildSays) {
    struct Case {
        const char* name;
        const char* script;
        Preparation::State state;
    };
    const Case cases[] = {
        {"says ready", "printf R >&0; exec cat >/dev/null", Preparation::State::ready},
        {"says it failed", "printf F >&0; exec cat >/dev/null", Preparation::State::unusable},
        {"ends without a word", "exit 0", Preparation::State::unusable},
    };
    // Uses the steady clock (null timers) because awaitAnswer waits for startedAt to change. Each
    // iteration's HeldRun kills its child on leaving scope, since cat would wait forever.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldRun run(c.script, nullptr);
        EXPECT_EQ(run.awaitAnswer(), c.state);
        if (c.state != Preparation::State::ready) {
            EXPECT_FALSE(run.task->handOver({"x"}, 1min));
        }
    }
}

TEST(HeldInput, TheTimeLimitStartsAtTheHandOver) {
    TimerQueue timers(TimerQueue::Time::manual);
    HeldRun run("printf R >&0; cat >/dev/null; exec sleep 600", &timers);
    ASSERT_TRUE(run.awaitReady());
    // A day passing before the hand-over changes nothing: the limit has not started yet.
    timers.advance(24h);
    ASSERT_EQ(run.task->preparation().state, Preparation::State::ready);
    ASSERT_TRUE(run.task->handOver({}, 10s));
    // Exactly 10 s after the hand-over the limit expires. Nothing else ends the script, because it
    // sleeps afterwards. A timeout is reported as both cancelled and timedOut.
    timers.advance(10s);
    const RunResult& result = run.finish();
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.timedOut);
}

TEST(HeldInput, AClosedInputEndsTheChildWithoutAnInterrupt) {
    SignalLog signals;
    TimerQueue timers(TimerQueue::Time::manual);
    HeldRun run("printf R >&0; exec cat >/dev/null", &timers);
    ASSERT_TRUE(run.awaitReady());
    // cat sees the end of its input and exits 0 on its own. The run still counts as cancelled, but
    // not as timed out.
    run.task->closeInput(ProcessTask::InputEnd::afterItsGrace);
    const RunResult& result = run.finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timedOut);
    // Advancing past any grace after the exit still sends no signal, so the pending kill is
    // dropped once the child is gone.
    timers.advance(1min);
    EXPECT_THAT(signals.entries(), IsEmpty());
}

TEST(HeldInput, AChildThatKeepsWaitingIsKilledAfterTheGrace) {
    SignalLog signals;
    TimerQueue timers(TimerQueue::Time::manual);
    // kDeaf ignores SIGINT and never reads, so only the kill after the two-second grace ends it.
    HeldRun run(kDeaf, &timers);
    ASSERT_TRUE(run.awaitReady());
    run.task->closeInput(ProcessTask::InputEnd::afterItsGrace);
    // At 1999 ms nothing has been sent; the last millisecond triggers the kill. A killed child's
    // status is the signal number.
    timers.advance(1999ms);
    EXPECT_THAT(signals.entries(), IsEmpty());
    timers.advance(1ms);
    const RunResult& result = run.finish();
    EXPECT_EQ(result.status, SIGKILL);
    EXPECT_TRUE(result.cancelled);
    ASSERT_EQ(signals.entries().size(), 1U);
    EXPECT_EQ(signals.entries().front().second, SIGKILL);
    EXPECT_LT(signals.entries().front().first, 0) << "to the group";
}

TEST(HeldInput, KillNowNeedsNoTimer) {
    TimerQueue timers(TimerQueue::Time::manual);
    HeldRun run(kDeaf, &timers);
    ASSERT_TRUE(run.awaitReady());
    // The kill goes out at once, with no timer advance.
    run.task->closeInput(ProcessTask::InputEnd::killNow);
    EXPECT_EQ(run.finish().status, SIGKILL);
}

TEST(HeldInput, ClosedBeforeTheLaunchStartsNothing) {
    TimerQueue timers(TimerQueue::Time::manual);
    const auto task = ProcessTask::create();
    // Closing first means run launches nothing. It returns status -1, marked cancelled.
    task->closeInput(ProcessTask::InputEnd::killNow);
    const RunResult result =
        task->run("/bin/sh", {"-c", kDeaf}, RunOptions{.timers = &timers, .heldInput = true},
                  [](std::string_view) {});
    EXPECT_EQ(result.status, -1);
    EXPECT_TRUE(result.cancelled);
}

TEST(HeldInput, ARunWithoutHeldInputTakesNoHandOver) {
    TimerQueue timers(TimerQueue::Time::manual);
    const auto task = ProcessTask::create();
    // Runs while the child may still be alive. handOver must fail on a run without held input.
    // cancel ends the child if it has not already exited.
    std::thread later([&task] {
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(task->handOver({"x"}, 1min));
        EXPECT_EQ(task->preparation().state, Preparation::State::unusable);
        task->cancel(CancelReason::user);
    });
    const RunResult result = task->run("/bin/sh", {"-c", "read line; echo \"[$line]\""},
                                       RunOptions{.timers = &timers}, [](std::string_view) {});
    later.join();
    // Its input is the null device: nothing to read, nothing handed over.
    EXPECT_THAT(result.lines, ElementsAre("[]"));
}

} // namespace
} // namespace lumenkite::test
