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

// Delayed work on one background thread, run in deadline order.
//
// Threads: schedule() and cancel() may be called from any thread, including
// from inside a running item. Items run one at a time on the queue's own
// thread, never under the queue's lock, so an item may schedule or cancel
// others. Items that have not run when the queue is destroyed are dropped
// without running; an item that is running then is waited for.
//
// Items should hold what they act on weakly: the queue keeps an item (and
// whatever it captured) until it runs or is cancelled.
class TimerQueue {
public:
    using Clock = std::chrono::steady_clock;
    using Work = std::function<void()>;

    // Names one scheduled item; cancelling it after it ran does nothing.
    struct Ticket {
        Clock::time_point deadline;
        std::uint64_t id = 0;
    };

    TimerQueue();
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // The process-wide queue. Its thread is joined when static objects are
    // destroyed at exit.
    static TimerQueue& shared();

    // Runs `work` once, no earlier than `delay` from now (monotonic clock).
    // A negative delay means now; a huge one is capped at about a century.
    Ticket schedule(std::chrono::duration<double> delay, Work work);

    // Removes the item if it has not started. Returns true when it was removed,
    // false when it already ran, is running, or was cancelled before.
    bool cancel(const Ticket& ticket);

private:
    void serve(const std::stop_token& stop);

    using Key = std::pair<Clock::time_point, std::uint64_t>;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::map<Key, Work> items_;
    std::uint64_t nextId_ = 1;
    // Declared last: destroyed (stopped and joined) before the members it uses.
    std::jthread thread_;
};

} // namespace lumenkite
