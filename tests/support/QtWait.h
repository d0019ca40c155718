#pragma once

// Waiting on Qt's event loop, for everything that drives a window from
// outside: the tests, the screenshot driver and the benchmarks.
// Header-only, since the rest of the test support links no Qt.

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace lumenkite::testing {

// Runs Qt's event loop until `done` holds or `deadline` has passed, and
// returns the moment `done` was first seen to hold; nothing when it never
// did. `done` is tested at once, then after every turn of the event loop
// (which runs all that is pending, or waits for the next event) and at
// least every 10 ms, for what no event announces (a process that ends, a
// file that appears). A change that a turn brings about is therefore seen,
// and timed, right after that turn.
inline std::optional<std::chrono::steady_clock::time_point>
waitUntil(const std::function<bool()>& done,
          std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    const QDeadlineTimer end(deadline, Qt::PreciseTimer);
    QTimer poll;
    poll.start(std::chrono::milliseconds(10));
    for (;;) {
        if (done()) {
            return std::chrono::steady_clock::now();
        }
        if (end.hasExpired()) {
            return std::nullopt;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // What was deleted later goes now, as in a running event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Runs what the event loop has pending, and what that posts in turn: a
// window shows a change of its model on its next pass, not at once.
inline void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Calls `look` once, with the first modal dialog of type `Dialog` that the
// event loop shows while the watch lives: a modal dialog runs a loop of its
// own, so whoever opened it can only look at it from there.
template <typename Dialog> class ModalWatch {
public:
    explicit ModalWatch(std::function<void(Dialog&)> look) : look_(std::move(look)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) {
                return;
            }
            timer_.stop();
            look_(*dialog);
        });
        timer_.start(std::chrono::milliseconds(20));
    }

private:
    std::function<void(Dialog&)> look_;
    QTimer timer_;
};

} // namespace lumenkite::testing
