/*
 * Installs the style, icon fallback theme, font and accented palette on the application, then
 * leaves later palette changes to a follower that the application owns.
 */
#include "app/Look.h"

#include "app/LookStyle.h"
#include "app/MainThread.h"
#include "app/PaletteFollower.h"

#include <QApplication>
#include <QIcon>

namespace lumenkite::app {

void applyLook(QApplication& application) {
    assertMainThread();
    QApplication::setStyle(new LookStyle);
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    QApplication::setFont(applicationFont());
    QApplication::setPalette(accentedPalette(QApplication::palette()));
    application.installEventFilter(new PaletteFollower(&application));
}

} // namespace lumenkite::app
