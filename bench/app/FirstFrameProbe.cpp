// Linked into a program, this makes it report its start for the start-up
// benchmark: once its first frame has been painted it prints on standard
// output
//   first-frame-ns <steady clock, ns>
// and, after half a second of idling with that window shown,
//   rss-kib <resident set, KiB>
//   rss-anon-kib <anonymous part of it, KiB>
// and then quits. It installs itself when the QApplication is made, so the
// program's own main() stays as it ships: lumenkite_probed is the
// application's main.cpp with this file, and the bare window the baseline
// carries the very same probe.

#include "bench/app/FirstFrame.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int kIdleMilliseconds = 500;

long residentKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == field) {
            status >> value;
            break;
        }
        status.ignore(4096, '\n');
    }
    return value;
}

void installFirstFrameProbe() {
    lumenkite::bench::afterFirstFrame([] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::printf("first-frame-ns %lld\n",
                    static_cast<long long>(std::chrono::nanoseconds(now).count()));
        std::fflush(stdout);
        QTimer::singleShot(kIdleMilliseconds, QCoreApplication::instance(), [] {
            const long resident = residentKiB("VmRSS:");
            std::printf("rss-kib %ld\nrss-anon-kib %ld\n", resident, residentKiB("RssAnon:"));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installFirstFrameProbe)
