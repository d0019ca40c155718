#pragma once

// Who the application is to the desktop: the name of its desktop entry, its
// icon and its version, all set by the build (see the root CMakeLists.txt).

#include <QIcon>
#include <QString>

namespace lumenkite::app {

// The application's id, the desktop entry's name without ".desktop"
// ("org.lumenkite.Lumenkite"). Given to QGuiApplication::setDesktopFileName,
// so that a shell pairs the window with its entry.
QString desktopFileName();

// The icon of the installed icon theme under the application's id, else the
// same drawing as built into the program, so it is never missing.
QIcon applicationIcon();

// The release ("0.1.0").
QString applicationVersion();

} // namespace lumenkite::app
