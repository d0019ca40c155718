/*
 * Hands out the application's id, icon and version, taken from macros the build defines.
 */
#include "app/Identity.h"

static void initIdentityResources() {
    Q_INIT_RESOURCE(identity);
}

namespace lumenkite::app {

QString desktopFileName() {
    return QStringLiteral(LUMENKITE_APP_ID);
}

QIcon applicationIcon() {
    // The static registers the bundled icon resource once, on the first call.
    static const bool registered = (initIdentityResources(), true);
    (void)registered;
    return QIcon::fromTheme(desktopFileName(), QIcon(QStringLiteral(":/identity/app-icon.svg")));
}

QString applicationVersion() {
    return QStringLiteral(LUMENKITE_VERSION);
}

} // namespace lumenkite::app
