#pragma once

// The offscreen platform's one screen is 800x600, smaller than any desktop
// the window is made for, so the window would open cut to it. A process that
// runs on the offscreen platform gives it a screen of a common laptop size
// instead. Header-only, like the rest of the Qt test support.

#include <QByteArray>
#include <QTemporaryFile>
#include <QtGlobal>

#include <memory>

namespace lumenkite::testing {

// When QT_QPA_PLATFORM asks for the offscreen platform, points it at a
// configuration with one 1920x1200 screen. Call before the QApplication
// exists, and keep the result until it does: the platform reads the file
// when it starts.
inline std::unique_ptr<QTemporaryFile> useLaptopSizedOffscreenScreen() {
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen") {
        return nullptr;
    }
    auto config = std::make_unique<QTemporaryFile>();
    if (!config->open()) {
        return nullptr;
    }
    config->write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1920,
                      "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config->flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config->fileName().toLocal8Bit());
    return config;
}

} // namespace lumenkite::testing
