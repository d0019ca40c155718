#pragma once

// The end of a download told through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), for the user who is
// looking at another window. Main thread only (checked: MainThread.h).

#include "model/Desktop.h"

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>

namespace lumenkite::app {

class QtDownloadNotices : public QObject, public DownloadNotices {
    Q_OBJECT
public:
    explicit QtDownloadNotices(QDBusConnection bus = QDBusConnection::sessionBus());

    // "下载完成" with the file's name, or "下载失败" with the error. Nothing
    // while a window of the application is active, nor when the bus has no
    // notification service and cannot start one. Clicking the notice raises
    // and activates the application's main window.
    void downloadFinished(const std::filesystem::path& file) override;
    void downloadFailed(const std::string& message) override;

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

    // The slots above are for moc; what follows is not.
    // NOLINTNEXTLINE(readability-redundant-access-specifiers)
private:
    void notify(const QString& summary, const QString& body, const QString& category);
    void send(const QString& summary, const QString& body, const QString& category, bool markup);

    QDBusConnection bus_;
    // Ours that are still on screen; the service sends every client's
    // clicks to everyone listening.
    QSet<uint> shown_;
    // The last one shown, replaced by the next so that notices do not pile up.
    uint last_ = 0;
};

} // namespace lumenkite::app
