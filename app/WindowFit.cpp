/*
 * Sizes and centres a main window on its screen. frameOf() measures the window manager's frame or
 * falls back to kFrameAllowance, and fitToScreen() subtracts that frame and the menu bar from the
 * available area before cutting the content's sizes to it.
 */
#include "app/WindowFit.h"

#include "app/MainThread.h"

#include <QMainWindow>
#include <QScreen>

namespace lumenkite::app {

namespace {

// The frame the window manager draws: the measured one once the window has
// been shown with a frame, else the allowance.
QMargins frameOf(const QMainWindow& window) {
    const QRect frame = window.frameGeometry();
    const QRect inside = window.geometry();
    if (frame == inside) {
        return kFrameAllowance;
    }
    return {inside.left() - frame.left(), inside.top() - frame.top(),
            frame.right() - inside.right(), frame.bottom() - inside.bottom()};
}

QSize marginsSize(const QMargins& margins) {
    return {margins.left() + margins.right(), margins.top() + margins.bottom()};
}

} // namespace

void fitToScreen(QMainWindow& window, QWidget& content, QSize preferred, QSize minimum) {
    assertMainThread();
    const QScreen* screen = window.screen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QMargins frame = frameOf(window);
    // The menu bar above the content.
    const QWidget* menu = window.menuWidget();
    const QSize chrome(0, menu != nullptr ? menu->sizeHint().height() : 0);
    // With a 1920x1080 area, the allowance and a 30-pixel menu, room is 1912x1006; a preferred
    // 1200x800 then makes the window 1208x874 outside, at 356,103, with its client corner at
    // 360,143.
    const QSize room = area.size() - marginsSize(frame) - chrome;

    content.setMinimumSize(minimum.boundedTo(room));
    const QSize inside = preferred.boundedTo(room) + chrome;
    const QSize outside = inside + marginsSize(frame);
    const QPoint corner =
        area.topLeft() +
        QPoint((area.width() - outside.width()) / 2, (area.height() - outside.height()) / 2) +
        QPoint(frame.left(), frame.top());
    window.setGeometry(QRect(corner, inside));
}

} // namespace lumenkite::app
