#include "process/TimerQueue.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace lumenkite {
namespace {

// A century keeps the time point far from overflow and is "never" for a
// desktop session.
constexpr std::chrono::milliseconds kLongest = std::chrono::hours(24 * 365 * 100);

std::chrono::milliseconds bounded(std::chrono::milliseconds delay) {
    return std::clamp(delay, std::chrono::milliseconds(0), kLongest);
}

} // namespace

TimerQueue::TimerQueue(Time time) : manual_(time == Time::manual) {
    if (!manual_)
        thread_ = std::jthread([this](const std::stop_token& stop) { serve(stop); });
}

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

TimerQueue::Clock::time_point TimerQueue::time() {
    std::lock_guard guard(mutex_);
    return now();
}

TimerQueue::Clock::time_point TimerQueue::now() const {
    return manual_ ? manualNow_ : Clock::now();
}

TimerQueue::Ticket TimerQueue::schedule(std::chrono::milliseconds delay, Work work) {
    std::lock_guard guard(mutex_);
    const Ticket ticket{now() + bounded(delay), nextId_++};
    const Key key{ticket.deadline, ticket.id};
    const bool first = items_.empty() || key < items_.begin()->first;
    items_.emplace(key, std::move(work));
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

void TimerQueue::advance(std::chrono::milliseconds delay) {
    assert(manual_ && "a queue on steady time follows the clock by itself");
    std::unique_lock lock(mutex_);
    const auto until = manualNow_ + bounded(delay);
    while (runNextDue(lock, until)) {
    }
    manualNow_ = until;
}

// Runs the earliest item if it is due by `until`, with the lock released
// meanwhile. Returns whether there was one.
bool TimerQueue::runNextDue(std::unique_lock<std::mutex>& lock, Clock::time_point until) {
    if (items_.empty() || items_.begin()->first.first > until)
        return false;
    auto node = items_.extract(items_.begin());
    if (manual_)
        manualNow_ = std::max(manualNow_, node.key().first);
    lock.unlock();
    try {
        node.mapped()();
    } catch (...) {
        // An item's failure is its own; the queue keeps serving the others.
    }
    node = {};
    lock.lock();
    return true;
}

void TimerQueue::serve(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (runNextDue(lock, Clock::now()))
            continue;
        if (items_.empty()) {
            wake_.wait(lock, stop, [this] { return !items_.empty(); });
            continue;
        }
        // Wakes early when an earlier item arrives or at stop; the loop then
        // looks at the front again.
        const auto deadline = items_.begin()->first.first;
        wake_.wait_until(lock, stop, deadline, [this, deadline] {
            return items_.empty() || items_.begin()->first.first < deadline;
        });
    }
}

} // namespace lumenkite
