#pragma once

#include "model/Desktop.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace lumenkite::app {

// Runs posted work on Qt's event loop of the main thread, in posting order,
// a few milliseconds of it in one turn of the event loop.
//
// Threads: post() from any thread; everything else on the main thread (checked:
// MainThread.h). Work
// is kept here, not in Qt's event queue, so that work never run is destroyed
// with the queue, which the model releases on the main thread. Events posted
// to the application only wake the queue and hold it weakly.
class QtMainQueue : public MainQueue, public std::enable_shared_from_this<QtMainQueue> {
public:
    static std::shared_ptr<QtMainQueue> create();
    void post(std::function<void()> work) override;

private:
    // How long one turn of the event loop runs posted work before it lets
    // the window have its own turn.
    static constexpr std::chrono::milliseconds kTurn{4};

    QtMainQueue() = default;
    void wakeUp();
    void drain();

    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    bool wakeUpPosted_ = false;
};

} // namespace lumenkite::app
