#include "app/QtFileManager.h"

#include "app/PathText.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QUrl>

#include <memory>
#include <utility>

namespace lumenkite::app {

namespace {

// Opens `url` with the desktop's opener (xdg-open) and tells `unanswered`,
// on the main thread, when there is none or it could not open the location
// (its exit status says so). The opener runs for as long as the program it
// starts where no desktop hands the location on, so it is watched rather
// than waited for.
void openWithDesktop(const QUrl& url, FileManager::Unanswered unanswered) {
    auto* opener = new QProcess(QCoreApplication::instance());
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({url.toString(QUrl::FullyEncoded)});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    auto tell = std::make_shared<FileManager::Unanswered>(std::move(unanswered));
    QObject::connect(opener, &QProcess::errorOccurred, opener,
                     [opener, tell](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) {
                             return; // an end comes with finished()
                         }
                         if (auto call = std::exchange(*tell, nullptr)) {
                             call();
                         }
                         opener->deleteLater();
                     });
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, tell](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0) {
                             if (auto call = std::exchange(*tell, nullptr)) {
                                 call();
                             }
                         }
                         opener->deleteLater();
                     });
    opener->start();
}

} // namespace

void QtFileManager::showSelected(const std::filesystem::path& file, Unanswered unanswered) {
    const QUrl folder = QUrl::fromLocalFile(toQString(file.parent_path()));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openWithDesktop(folder, std::move(unanswered));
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
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, folder, unanswered = std::move(unanswered)]() mutable {
                         if (watcher->isError()) {
                             openWithDesktop(folder, std::move(unanswered));
                         }
                         watcher->deleteLater();
                     });
}

void QtFileManager::open(const std::filesystem::path& location, Unanswered unanswered) {
    openWithDesktop(QUrl::fromLocalFile(toQString(location)), std::move(unanswered));
}

} // namespace lumenkite::app
