/*
 * Sends download notices over D-Bus in two asynchronous steps: notify asks the service for its
 * capabilities, and on an answer send issues Notify, escaping the body when the service reads
 * markup. Ids the service returns go into shown_ and last_. The ActionInvoked and
 * NotificationClosed signals, subscribed in the constructor, then raise the main window or forget
 * an id. No call waits on the bus, and each reply's watcher deletes itself.
 */
#include "app/QtDownloadNotices.h"

#include "app/Identity.h"
#include "app/MainThread.h"
#include "app/PathText.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMainWindow>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

namespace lumenkite::app {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action a notification server invokes when the notice itself is clicked.
const QString kDefaultAction = QStringLiteral("default");

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

// The first visible main window among the top-level widgets, or null when none is shown.
QMainWindow* mainWindow() {
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* widget : windows) {
        if (auto* window = qobject_cast<QMainWindow*>(widget); window && !window->isHidden()) {
            return window;
        }
    }
    return nullptr;
}

} // namespace

QtDownloadNotices::QtDownloadNotices(QDBusConnection bus) : bus_(std::move(bus)) {
    assertMainThread();
    // Without a connection no signal is subscribed, and notify returns early too, so the object
    // does nothing.
    if (!bus_.isConnected()) {
        return;
    }
    // The string-slot form is the one QDBusConnection::connect takes; the slots' arguments must
    // match the signals' D-Bus types, a uint and a string, and two uints.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
}

void QtDownloadNotices::downloadFinished(const std::filesystem::path& file) {
    assertMainThread();
    notify(QStringLiteral("下载完成"), toQString(file.filename()),
           QStringLiteral("transfer.complete"));
}

void QtDownloadNotices::downloadFailed(const std::string& message) {
    assertMainThread();
    notify(QStringLiteral("下载失败"), QString::fromStdString(message),
           QStringLiteral("transfer.error"));
}

void QtDownloadNotices::notify(const QString& summary, const QString& body,
                               const QString& category) {
    // The user is in the window and has seen it there.
    if (QApplication::activeWindow() != nullptr || !bus_.isConnected()) {
        return;
    }
    // Asked first, without waiting: the answer says whether a service is
    // there (or can be started), and whether it reads the body as markup,
    // in which a file name such as "Tom & Jerry" must be escaped.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call("GetCapabilities")), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, summary, body, category](QDBusPendingCallWatcher* finished) {
                // Deleted later, not at once, because the watcher is still emitting this signal.
                finished->deleteLater();
                const QDBusPendingReply<QStringList> capabilities = *finished;
                // An error reply also covers a bus with no service that can be started.
                if (capabilities.isError()) {
                    return; // no notification service
                }
                send(summary, body, category,
                     capabilities.value().contains(QStringLiteral("body-markup")));
            });
}

void QtDownloadNotices::send(const QString& summary, const QString& body, const QString& category,
                             bool markup) {
    QDBusMessage message = call(QStringLiteral("Notify"));
    // The last notice's id while it is still on screen, so the new one takes its place; 0 asks for
    // a new notice. Example: with notice 7 shown, the next passes 7; after 7 was closed, it passes
    // 0.
    const uint replaces = shown_.contains(last_) ? last_ : 0;
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), category);
    // The server takes the application's name and icon from its entry.
    hints.insert(QStringLiteral("desktop-entry"), desktopFileName());
    // The arguments follow the Notify method of the freedesktop notification spec: application
    // name, id to replace, icon, summary, body, actions as key and label pairs, hints, and a
    // timeout of -1 to leave the duration to the server.
    message << QStringLiteral("岚舟") << replaces << desktopFileName() << summary
            << (markup ? body.toHtmlEscaped() : body)
            << QStringList{kDefaultAction, QStringLiteral("显示窗口")} << hints
            << static_cast<int>(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> id = *finished;
                // A failed call leaves last_ and shown_ as they were.
                if (!id.isError()) {
                    shown_.insert(id.value());
                    last_ = id.value();
                }
            });
}

void QtDownloadNotices::actionInvoked(uint id, const QString& action) {
    // Other actions and other clients' notices, which the service also reports here, are ignored.
    if (action != kDefaultAction || !shown_.contains(id)) {
        return;
    }
    QMainWindow* window = mainWindow();
    if (window == nullptr) {
        return;
    }
    // Clears the minimized state and asks for activation before showing, raising and activating
    // the window.
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

void QtDownloadNotices::notificationClosed(uint id, uint /*reason*/) {
    // Whatever the reason for closing, the id is forgotten, so the next notice is not sent to
    // replace it.
    shown_.remove(id);
}

} // namespace lumenkite::app
