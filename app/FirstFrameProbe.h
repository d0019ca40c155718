#pragma once

// What runs once the first frame is on the screen.
//
// afterFirstFrame(work) runs `work` once on the main thread, after the first
// frame of any window has been painted and handed to the platform.
//
// FirstFrameProbe is a measuring aid for the start-up benchmark (bench/app).
// With the environment variable LUMENKITE_FIRST_FRAME_PROBE set, the program
// prints on standard output, once the first frame has been painted,
//   first-frame-ns <steady clock, ns>
// and, after half a second of idling with that window shown,
//   rss-kib <resident set, KiB>
// and then quits. Without the variable nothing is installed: a normal start
// pays one environment lookup. Header-only, so that the bare Qt window the
// benchmark compares against uses the very same probe without linking the
// application.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

namespace lumenkite::app {

class FirstFrameWatch : public QObject {
public:
    explicit FirstFrameWatch(std::function<void()> work)
        : QObject(QCoreApplication::instance()), work_(std::move(work)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint || painted_) {
            return false;
        }
        painted_ = true;
        QCoreApplication::instance()->removeEventFilter(this);
        // The paint event opens the frame; the zero timer runs once the whole
        // frame has been painted and handed to the platform.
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

inline void afterFirstFrame(std::function<void()> work) { new FirstFrameWatch(std::move(work)); }

class FirstFrameProbe {
public:
    static void installIfAsked() {
        if (!qEnvironmentVariableIsSet("LUMENKITE_FIRST_FRAME_PROBE")) {
            return;
        }
        afterFirstFrame([] {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            std::printf("first-frame-ns %lld\n",
                        static_cast<long long>(std::chrono::nanoseconds(now).count()));
            std::fflush(stdout);
            QTimer::singleShot(kIdleMilliseconds, QCoreApplication::instance(), [] {
                std::printf("rss-kib %ld\n", residentKiB());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        });
    }

private:
    static constexpr int kIdleMilliseconds = 500;

    static long residentKiB() {
        std::ifstream status("/proc/self/status");
        std::string key;
        long value = -1;
        while (status >> key) {
            if (key == "VmRSS:") {
                status >> value;
                break;
            }
            status.ignore(4096, '\n');
        }
        return value;
    }
};

} // namespace lumenkite::app
