#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>

namespace lumenkite {

// Delayed work, run in deadline order.
//
// A queue on steady time runs its items on a thread of its own as the
// monotonic clock reaches their deadlines. A queue on manual time has no
// thread and a clock that stands still: advance() moves it on and runs what
// falls due, so a test steps through a two-second delay without waiting it
// out.
//
// Threads: schedule() and cancel() may be called from any thread, including
// from inside a running item. Items run one at a time, never under the
// queue's lock, so an item may schedule or cancel others. Items that have not
// run when the queue is destroyed are dropped without running; on steady
// time, an item that is running then is waited for. advance() may be called
// from any thread, one call at a time, and runs the items on that thread.
//
// Items should hold what they act on weakly: the queue keeps an item (and
// whatever it captured) until it runs or is cancelled.
class TimerQueue {
public:
    using Clock = std::chrono::steady_clock;
    using Work = std::function<void()>;

    // What moves the queue's clock.
    enum class Time {
        steady,
        manual,
    };

    // Names one scheduled item; cancelling it after it ran does nothing.
    struct Ticket {
        Clock::time_point deadline;
        std::uint64_t id = 0;
    };

    explicit TimerQueue(Time time = Time::steady);
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // The process-wide queue, on steady time. Its thread is joined when
    // static objects are destroyed at exit.
    static TimerQueue& shared();

    // Runs `work` once, no earlier than `delay` from now by the queue's clock.
    // A negative delay means now; a huge one is capped at about a century.
    // Items with the same deadline run in the order they were scheduled.
    Ticket schedule(std::chrono::milliseconds delay, Work work);

    // Removes the item if it has not started. Returns true when it was removed,
    // false when it already ran, is running, or was cancelled before.
    bool cancel(const Ticket& ticket);

    // Manual time only: moves the clock on by `delay`, running every item
    // that falls due on the way, in deadline order, each with the clock at
    // its own deadline (so what it schedules counts from there). Returns
    // once they have run.
    void advance(std::chrono::milliseconds delay);

    // The queue's clock: the monotonic clock, or on manual time the clock
    // that advance() moves.
    Clock::time_point time();

private:
    using Key = std::pair<Clock::time_point, std::uint64_t>;

    Clock::time_point now() const;
    bool runNextDue(std::unique_lock<std::mutex>& lock, Clock::time_point until);
    void serve(const std::stop_token& stop);

    const bool manual_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::map<Key, Work> items_;
    std::uint64_t nextId_ = 1;
    // The clock of a queue on manual time.
    Clock::time_point manualNow_{};
    // Declared last: destroyed (stopped and joined) before the members it uses.
    std::jthread thread_;
};

} // namespace lumenkite
