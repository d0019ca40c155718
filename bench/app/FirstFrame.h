#pragma once

// afterFirstFrame(work) runs `work` once on the main thread, after the first
// frame of any window has been painted and handed to the windowing system.
// Call it once the QApplication exists. Header-only: it needs nothing of the
// application but Qt.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

namespace lumenkite::bench {

class FirstFrameWatch : public QObject {
public:
    explicit FirstFrameWatch(std::function<void()> work)
        : QObject(QCoreApplication::instance()), work_(std::move(work)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() != QEvent::Paint || painted_) {
            return false;
        }
        painted_ = true;
        QCoreApplication::instance()->removeEventFilter(this);
        // The paint event opens the frame; the zero timer runs once the whole
        // frame has been painted and handed to the windowing system.
        QTimer::singleShot(0, this, [this] {
            work_();
            deleteLater();
        });
        return false;
    }

private:
    std::function<void()> work_;
    bool painted_ = false;
};

inline void afterFirstFrame(std::function<void()> work) {
    new FirstFrameWatch(std::move(work));
}

} // namespace lumenkite::bench
