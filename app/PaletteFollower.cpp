/*
 * Watches the application object for palette changes and restyles the widgets after them.
 * eventFilter queues one follow() call however many change events arrive before it runs; follow()
 * either corrects the palette and sets it again, which starts one more round, or reapplies colour
 * roles to widgets that carry one or show an icon.
 */
#include "app/PaletteFollower.h"

#include "app/Icons.h"
#include "app/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace lumenkite::app {

PaletteFollower::PaletteFollower(QObject* parent) : QObject(parent) {}

bool PaletteFollower::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() &&
        event->type() == QEvent::ApplicationPaletteChange && !pending_) {
        pending_ = true;
        QMetaObject::invokeMethod(
            this, [this] { follow(); }, Qt::QueuedConnection);
    }
    // Returning false lets every event, this one included, go on to Qt unchanged.
    return false;
}

void PaletteFollower::follow() {
    pending_ = false;
    QPalette palette = QApplication::palette();
    if (giveDisabledTextItsOwnShade(palette)) {
        QApplication::setPalette(palette); // comes back here, and then changes nothing
        return;
    }
    const auto widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        if (hasColorRole(widget) || showsIcon(widget)) {
            applyColorRole(widget);
        }
    }
}

} // namespace lumenkite::app
