#pragma once

// A D-Bus service of a test's own on the private session bus
// (tests/app/PrivateDesktop): an object under a well-known name, on a
// connection of its own, so that the application's calls really cross the
// bus. It keeps every call; a subclass answers them and describes itself.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace lumenkite::app::testing {

class StandInService : public QDBusVirtualObject {
public:
    struct Call {
        QString member;
        QString signature;
        QVariantList arguments;
    };

    StandInService(QString connectionName, QString service, QString path)
        : connectionName_(std::move(connectionName)), service_(std::move(service)),
          path_(std::move(path)),
          connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)) {
        EXPECT_TRUE(connection_.registerVirtualObject(path_, this));
        EXPECT_TRUE(connection_.registerService(service_));
    }

    ~StandInService() override {
        connection_.unregisterService(service_);
        connection_.unregisterObject(path_);
        QDBusConnection::disconnectFromBus(connectionName_);
    }

    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back({message.member(), message.signature(), message.arguments()});
        }
        answer(message, connection);
        return true;
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // Returns once every message this service sent before has reached the
    // application's own session-bus connection: the bus keeps the order of
    // one sender's messages, and libdbus answers Ping itself.
    void flushAnswers() const {
        const QDBusMessage reply =
            QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
                connection_.baseService(), QStringLiteral("/"),
                QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

protected:
    // Called on the connection's thread, once the call is kept.
    virtual void answer(const QDBusMessage& message, const QDBusConnection& connection) = 0;

    const QString& path() const { return path_; }
    QDBusConnection& connection() { return connection_; }

private:
    QString connectionName_;
    QString service_;
    QString path_;
    QDBusConnection connection_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

} // namespace lumenkite::app::testing
