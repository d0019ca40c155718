#include "process/TimerQueue.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumenkite {

TimerQueue::TimerQueue()
    : thread_([this](const std::stop_token& stop) { serve(stop); }) {}

TimerQueue::~TimerQueue() {
    thread_.request_stop();
    if (thread_.joinable())
        thread_.join();
    // Dropped items are destroyed here, after the thread has gone.
}

TimerQueue& TimerQueue::shared() {
    static TimerQueue queue;
    return queue;
}

TimerQueue::Ticket TimerQueue::schedule(std::chrono::duration<double> delay, Work work) {
    // A century keeps the time point far from overflow and is "never" for a
    // desktop session; NaN is treated like a negative delay.
    constexpr double kLongest = 100.0 * 365.0 * 24.0 * 3600.0;
    double seconds = delay.count();
    seconds = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, kLongest);
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));

    std::lock_guard guard(mutex_);
    const Ticket ticket{deadline, nextId_++};
    const bool first = items_.empty() || Key{deadline, ticket.id} < items_.begin()->first;
    items_.emplace(Key{deadline, ticket.id}, std::move(work));
    if (first)
        wake_.notify_one();
    return ticket;
}

bool TimerQueue::cancel(const Ticket& ticket) {
    Work removed;
    {
        std::lock_guard guard(mutex_);
        const auto it = items_.find(Key{ticket.deadline, ticket.id});
        if (it == items_.end())
            return false;
        removed = std::move(it->second);
        items_.erase(it);
    }
    // `removed` is destroyed outside the lock: what it captured may have
    // destructors of its own.
    return true;
}

void TimerQueue::serve(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (items_.empty()) {
            wake_.wait(lock, stop, [this] { return !items_.empty(); });
            continue;
        }
        const auto deadline = items_.begin()->first.first;
        if (Clock::now() < deadline) {
            // Wakes early when an earlier item arrives or at stop; the loop
            // then looks at the front again.
            wake_.wait_until(lock, stop, deadline,
                             [this, deadline] { return items_.empty() || items_.begin()->first.first < deadline; });
            continue;
        }
        auto node = items_.extract(items_.begin());
        lock.unlock();
        try {
            node.mapped()();
        } catch (...) {
            // An item's failure is its own; the queue keeps serving the others.
        }
        node = {};
        lock.lock();
    }
}

} // namespace lumenkite
