#pragma once

// Sizes and places a top-level window for the screen it opens on, so that
// the whole of it, its title bar included, lies inside the screen's
// available area (the screen without its panels and docks).
//
// The window manager draws the title bar and borders, and their size is
// known only once the window is on screen; until then the frame is assumed
// to take kFrameAllowance. Main thread only (checked: MainThread.h).

#include <QMargins>
#include <QSize>

class QMainWindow;
class QWidget;

namespace lumenkite::app {

// Room left for a window manager's frame: a title bar as tall as those of
// the common desktops (GNOME's is 37 pixels, KDE's and Xfce's less) and a
// thin border.
inline constexpr QMargins kFrameAllowance{4, 40, 4, 4};

// Gives `content` (the window's central widget) the size `preferred` and
// the minimum `minimum`, each cut to what the screen's available area
// holds once the window's frame and its bars above and below the content
// are counted, and centres the window in that area.
void fitToScreen(QMainWindow& window, QWidget& content, QSize preferred, QSize minimum);

} // namespace lumenkite::app
