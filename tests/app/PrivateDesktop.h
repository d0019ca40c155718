#pragma once

// A desktop of the test process's own, set up before the QApplication: an X
// display (Xvfb) with the screens of kScreens for the xcb platform, with
// accessibility switched on, a session bus (dbus-daemon) and a recording
// xdg-open first on PATH. The servers are children that end with this
// object, or with the process if it dies first.

#include "tests/support/Loopback.h"

#include <QSize>

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lumenkite::app::testing {

// The display's screens, in Qt's pixels: the first, on which windows open
// unless told otherwise, and the small laptop screens a window must fit.
inline constexpr QSize kScreens[] = {{1280, 1024}, {1366, 768}, {1280, 720}};

class PrivateDesktop {
public:
    // Without `sessionBus`, DBUS_SESSION_BUS_ADDRESS names a bus that does
    // not exist, so the process sees no bus at all.
    explicit PrivateDesktop(bool sessionBus);
    ~PrivateDesktop();
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    // The one PrivateDesktop of the process (made by the test's main).
    static PrivateDesktop& current();

    bool hasSessionBus() const { return busPid_ > 0; }

    // The argument lists xdg-open was started with, oldest first. Qt keeps
    // the launcher it found for the whole process, so one xdg-open serves
    // every test of the run.
    std::vector<std::vector<std::string>> xdgOpenCalls() const;
    void forgetXdgOpenCalls() const;

private:
    lumenkite::testing::TempDir dir_;
    pid_t xvfbPid_ = -1;
    pid_t busPid_ = -1;
};

} // namespace lumenkite::app::testing
