/*
 * Tests for TimerQueue covering deadline order, scheduling from inside a running item,
 * cancellation and destruction. A manual-time queue only moves when the test calls advance(), so
 * each step is exact. A steady-time queue runs items without the test's help, so those tests wait
 * on promises. Journal records what items did under a mutex, so items and the test thread can both
 * note entries.
 */
#include "process/TimerQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumenkite {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// What the items did, in order; safe from any thread.
class Journal {
public:
    void note(std::string entry) {
        std::lock_guard guard(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const {
        std::lock_guard guard(mutex_);
        return entries_;
    }
    // Work that notes `entry` when it runs.
    TimerQueue::Work noting(std::string entry) {
        // Moves the entry into the capture so the Work holds its own copy. The journal must
        // outlive every queue that may still run it.
        return [this, entry = std::move(entry)] { note(entry); };
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

TEST(TimerQueue, RunsItemsInDeadlineOrderEachAtItsOwnTime) {
    TimerQueue queue(TimerQueue::Time::manual);
    Journal journal;
    queue.schedule(30ms, journal.noting("30"));
    queue.schedule(10ms, [&] {
        journal.note("10");
        // Counts from this item's deadline, not from where advance() ends.
        queue.schedule(15ms, journal.noting("10+15"));
    });
    queue.schedule(20ms, journal.noting("20"));
    queue.schedule(10ms, journal.noting("10 again"));
    // A negative delay is due at once: advance(0ms) runs this item and no other.
    queue.schedule(-5ms, journal.noting("now"));

    queue.advance(0ms);
    EXPECT_THAT(journal.entries(), ElementsAre("now"));
    // Trace: "10" runs at 10ms and schedules "10+15" for 25ms, which places it between "20" and
    // "30". Items with equal deadlines keep their scheduling order, so "10" comes before "10
    // again".
    queue.advance(1h);
    EXPECT_THAT(journal.entries(), ElementsAre("now", "10", "10 again", "20", "10+15", "30"));
}

TEST(TimerQueue, CancelRemovesOnlyAnItemThatHasNotRun) {
    TimerQueue queue(TimerQueue::Time::manual);
    Journal journal;
    const auto early = queue.schedule(1s, journal.noting("early"));
    const auto late = queue.schedule(2s, journal.noting("late"));
    // 999ms is one short of the 1s deadline. The next 1ms reaches it exactly, so an item is due
    // when time equals its deadline.
    queue.advance(999ms);
    EXPECT_THAT(journal.entries(), IsEmpty());
    queue.advance(1ms);
    EXPECT_THAT(journal.entries(), ElementsAre("early"));
    // cancel returns false for an item that has already run or was already cancelled.
    EXPECT_FALSE(queue.cancel(early));
    EXPECT_TRUE(queue.cancel(late));
    EXPECT_FALSE(queue.cancel(late));
    queue.advance(1h);
    EXPECT_THAT(journal.entries(), ElementsAre("early"));
}

TEST(TimerQueue, OnSteadyTimeAnEarlierItemOvertakesAWaitingOne) {
    TimerQueue queue;
    Journal journal;
    const auto later = queue.schedule(1h, journal.noting("in an hour"));
    std::promise<void> ran;
    // If the queue kept waiting on the hour-long item, this one would never run and the wait below
    // would hang.
    queue.schedule(0ms, [&] { ran.set_value(); });
    ran.get_future().wait();
    EXPECT_TRUE(queue.cancel(later));
    EXPECT_THAT(journal.entries(), IsEmpty());
}

TEST(TimerQueue, DestructionWaitsForTheRunningItemAndDropsThePending) {
    Journal journal;
    // Notes when the pending item's captures are destroyed.
    struct Capture {
        explicit Capture(Journal& j) : journal(j) {}
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;
        ~Capture() { journal.note("pending dropped"); }
        Journal& journal;
    };
    auto queue = std::make_unique<TimerQueue>();
    std::promise<void> started;
    std::promise<void> release;
    queue->schedule(0ms, [&] {
        started.set_value();
        release.get_future().wait();
        journal.note("running item done");
    });
    // The shared_ptr keeps the lambda copyable even though Capture is not. Its destructor marks
    // the moment the queue drops the pending item.
    queue->schedule(1h, [&journal, capture = std::make_shared<Capture>(journal)] {
        journal.note("pending ran");
    });
    started.get_future().wait();

    std::thread destroyer([&] {
        queue.reset();
        journal.note("destroyed");
    });
    // Gives the destructor time to reach the wait; were it not to wait, it
    // would finish now, before the item.
    std::this_thread::sleep_for(50ms);
    release.set_value();
    destroyer.join();
    // The reset must wait for the running item, then drop the pending one without running it, and
    // only then return.
    EXPECT_THAT(journal.entries(),
                ElementsAre("running item done", "pending dropped", "destroyed"));
}

} // namespace
} // namespace lumenkite
