#include "app/QtMainQueue.h"

#include "app/MainThread.h"

#include <QCoreApplication>

#include <iterator>
#include <utility>

namespace lumenkite::app {

std::shared_ptr<QtMainQueue> QtMainQueue::create() {
    return std::shared_ptr<QtMainQueue>(new QtMainQueue());
}

void QtMainQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
        if (wakeUpPosted_) {
            return;
        }
        wakeUpPosted_ = true;
    }
    wakeUp();
}

void QtMainQueue::wakeUp() {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return; // no event loop any more: the work goes with the queue
    }
    QMetaObject::invokeMethod(
        application,
        [weak = weak_from_this()] {
            if (auto queue = weak.lock()) {
                queue->drain();
            }
        },
        Qt::QueuedConnection);
}

void QtMainQueue::drain() {
    assertMainThread();
    // One batch per wake-up, and at most one turn's worth of it: work posted
    // while the batch runs, and what the batch had no time for, waits for
    // the next turn of the event loop, so that input and painting get in
    // between however much work is waiting.
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(work_);
        wakeUpPosted_ = false;
    }
    const auto until = std::chrono::steady_clock::now() + kTurn;
    while (!batch.empty()) {
        {
            // Released, with what it holds, before the next one runs.
            const std::function<void()> work = std::move(batch.front());
            batch.pop_front();
            work();
        }
        if (!batch.empty() && std::chrono::steady_clock::now() >= until) {
            break;
        }
    }
    if (batch.empty()) {
        return;
    }
    {
        // The rest keeps its place ahead of what was posted meanwhile.
        std::lock_guard lock(mutex_);
        batch.insert(batch.end(), std::make_move_iterator(work_.begin()),
                     std::make_move_iterator(work_.end()));
        work_ = std::move(batch);
        if (wakeUpPosted_) {
            return;
        }
        wakeUpPosted_ = true;
    }
    wakeUp();
}

} // namespace lumenkite::app
