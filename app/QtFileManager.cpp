#include "app/QtFileManager.h"

#include "app/PathText.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QUrl>

namespace lumenkite::app {

void QtFileManager::showSelected(const std::filesystem::path& file) {
    const QUrl folder = QUrl::fromLocalFile(toQString(file.parent_path()));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // A URI, fully percent-encoded: the readable form keeps blanks and
    // Chinese as they are, which file managers do not take as a URI.
    call << QStringList{QUrl::fromLocalFile(toQString(file)).toString(QUrl::FullyEncoded)}
         << QString();
    // Asynchronous, so a slow or absent file manager never blocks the window.
    // The application owns the watcher until the answer comes, so a quit
    // before it does not leak it.
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
        if (watcher->isError()) {
            QDesktopServices::openUrl(folder);
        }
        watcher->deleteLater();
    });
}

void QtFileManager::open(const std::filesystem::path& location) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(toQString(location)));
}

} // namespace lumenkite::app
