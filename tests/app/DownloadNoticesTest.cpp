// The end of a download told through org.freedesktop.Notifications, with a
// stand-in notification service on the private session bus
// (tests/app/PrivateDesktop): what is sent, when nothing is, and what a click
// on the notice does.

#include "app/QtDownloadNotices.h"
#include "tests/app/PrivateDesktop.h"
#include "tests/app/StandInService.h"
#include "tests/support/QtWait.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMainWindow>
#include <gtest/gtest.h>

#include <atomic>

namespace lumenkite::app::testing {
namespace {

using namespace std::chrono_literals;
using lumenkite::testing::settle;
using lumenkite::testing::waitUntil;

// Name, object path and interface of the freedesktop notification service; the name and the
// interface are the same string.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// A notification server on a connection of its own: announces the
// capabilities it is given, keeps every call, answers Notify with ids from
// 41 on, and sends a click on a notice when the test says so.
class StandInNotificationServer : public StandInService {
public:
    explicit StandInNotificationServer(QStringList capabilities)
        : StandInService(QStringLiteral("lumenkite-stand-in-notifications"), kService, kPath),
          capabilities_(std::move(capabilities)) {}

    // The signature checked in NamesTheFileOrTheFailure, susssasa{sv}i with a u returned, follows
    // these Notify args.
    QString introspect(const QString&) const override {
        return QStringLiteral(R"(<interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify"><arg type="s"/><arg type="u"/><arg type="s"/><arg type="s"/>
    <arg type="s"/><arg type="as"/><arg type="a{sv}"/><arg type="i"/>
    <arg type="u" direction="out"/></method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface>)");
    }

    // Keeps only Notify calls, so GetCapabilities queries do not count as notices.
    std::vector<Call> notifies() const {
        std::vector<Call> result;
        for (const Call& call : calls()) {
            if (call.member == QLatin1String("Notify")) {
                result.push_back(call);
            }
        }
        return result;
    }

    // The ActionInvoked signal carries the notice id and the action key, and is sent on the
    // server's own connection.
    void click(uint id, const QString& action) {
        QDBusMessage signal =
            QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
        signal << id << action;
        EXPECT_TRUE(connection().send(signal));
    }

protected:
    // Every call gets a reply, an empty one for any other member.
    void answer(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QVariant(capabilities_)));
        } else if (message.member() == QLatin1String("Notify")) {
            // Post-increment: the first Notify is answered with 41, the second with 42.
            connection.send(message.createReply(QVariant::fromValue(nextId_++)));
        } else {
            connection.send(message.createReply());
        }
    }

private:
    QStringList capabilities_;
    // Starting at 41 lets the click test tell a notice that was issued (41) from one that never
    // was (7).
    std::atomic<uint> nextId_ = 41;
};

const QStringList kPlainCapabilities = {QStringLiteral("body"), QStringLiteral("actions")};
// Only this set has body-markup, which makes the notices escape the body text.
const QStringList kMarkupCapabilities = {QStringLiteral("body"), QStringLiteral("actions"),
                                         QStringLiteral("body-markup")};

// The application's window, and the user somewhere else: no window of the
// application is active.
class DownloadNoticesTest : public ::testing::Test {
protected:
    // The window is shown and then made inactive, because no notice is sent while a window of the
    // application is active.
    DownloadNoticesTest() {
        window.setWindowTitle(QStringLiteral("岚舟 · Lumenkite"));
        window.resize(400, 300);
        window.show();
        lookElsewhere();
    }

    void lookElsewhere() {
        QApplication::setActiveWindow(nullptr);
        settle();
        EXPECT_EQ(QApplication::activeWindow(), nullptr);
    }

    // The event loop runs for a while; what was on its way has arrived.
    static void pause() {
        // The predicate is never true, so this always runs the event loop for the full 400 ms.
        waitUntil([] { return false; }, 400ms);
    }

    QMainWindow window;
};

struct NoticeCase {
    const char* name;
    QStringList capabilities;
    bool finished; // else failed
    QString told;  // the file's path or the error
    QString summary;
    QString body;
};

// gtest prints the case by its name instead of dumping its bytes.
void PrintTo(const NoticeCase& notice, std::ostream* out) {
    *out << notice.name;
}

class NoticeText : public DownloadNoticesTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(NoticeText, NamesTheFileOrTheFailure) {
    const NoticeCase& notice = GetParam();
    StandInNotificationServer server(notice.capabilities);
    QtDownloadNotices notices;
    if (notice.finished) {
        notices.downloadFinished(notice.told.toStdString());
    } else {
        notices.downloadFailed(notice.told.toStdString());
    }
    // The pause after the first Notify leaves time for a second one to arrive, which would make
    // the size check fail.
    ASSERT_TRUE(waitUntil([&] { return !server.notifies().empty(); })) << "no Notify came";
    pause();
    const auto sent = server.notifies();
    ASSERT_EQ(sent.size(), 1u);
    // Per the notification spec: app name, replaces id, icon, summary, body, action list, hints,
    // expire timeout.
    EXPECT_EQ(sent[0].signature.toStdString(), "susssasa{sv}i");
    ASSERT_EQ(sent[0].arguments.size(), 8);
    EXPECT_EQ(sent[0].arguments[0].toString().toStdString(), "岚舟");
    EXPECT_EQ(sent[0].arguments[1].toUInt(), 0u) << "replaces nothing";
    EXPECT_EQ(sent[0].arguments[2].toString().toStdString(), "org.lumenkite.Lumenkite")
        << "the icon of the desktop entry";
    EXPECT_EQ(sent[0].arguments[3].toString().toStdString(), notice.summary.toStdString());
    EXPECT_EQ(sent[0].arguments[4].toString().toStdString(), notice.body.toStdString());
    const QStringList actions = sent[0].arguments[5].toStringList();
    // The action list is key-label pairs; the key "default" stands for a click on the notice
    // itself, and its label must be non-empty.
    ASSERT_GE(actions.size(), 2);
    EXPECT_EQ(actions[0].toStdString(), "default") << "a click on the notice is an action";
    EXPECT_FALSE(actions[1].isEmpty());
}

// The body is the file name without its folders. A markup server gets & < > escaped, so "Tom &
// Jerry <1>.mp4" is sent as "Tom &amp; Jerry &lt;1&gt;.mp4".
const NoticeCase kNotices[] = {
    {"SavedToAPlainTextServer", kPlainCapabilities, true,
     QStringLiteral("/home/me/下载/Lumenkite-20260101-120000-ABC123/Tom & Jerry <1>.mp4"),
     QStringLiteral("下载完成"), QStringLiteral("Tom & Jerry <1>.mp4")},
    {"SavedToAMarkupServer", kMarkupCapabilities, true,
     QStringLiteral("/home/me/下载/Lumenkite-20260101-120000-ABC123/Tom & Jerry <1>.mp4"),
     QStringLiteral("下载完成"), QStringLiteral("Tom &amp; Jerry &lt;1&gt;.mp4")},
    {"Failed", kPlainCapabilities, false,
     QStringLiteral("ERROR: [generic] HTTP Error 404: Not Found"), QStringLiteral("下载失败"),
     QStringLiteral("ERROR: [generic] HTTP Error 404: Not Found")},
};

INSTANTIATE_TEST_SUITE_P(Notify, NoticeText, ::testing::ValuesIn(kNotices),
                         [](const auto& test) { return std::string(test.param.name); });

// The first Notify is answered with id 41, so the second must name 41 as the notice it replaces.
TEST_F(DownloadNoticesTest, ASecondNoticeReplacesTheFirstStillShown) {
    StandInNotificationServer server(kPlainCapabilities);
    QtDownloadNotices notices;
    notices.downloadFailed("第一次");
    ASSERT_TRUE(waitUntil([&] { return server.notifies().size() == 1; }));
    pause(); // the id has come back
    notices.downloadFinished("/tmp/第二次.mp4");
    ASSERT_TRUE(waitUntil([&] { return server.notifies().size() == 2; }));
    EXPECT_EQ(server.notifies()[1].arguments[1].toUInt(), 41u);
}

TEST_F(DownloadNoticesTest, NothingIsSentWhileTheWindowIsActive) {
    StandInNotificationServer server(kPlainCapabilities);
    QtDownloadNotices notices;
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
    notices.downloadFinished("/tmp/a.mp4");
    notices.downloadFailed("失败");
    pause();
    // The message reads calls()[0] only when the check fails, and then at least one call exists.
    EXPECT_TRUE(server.calls().empty()) << server.calls()[0].member.toStdString();
}

TEST_F(DownloadNoticesTest, NothingIsSentWithoutANotificationService) {
    // This is the private bus, which has no notification service when the notices are sent.
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    {
        // The notices object is destroyed before the server appears, so a Notify sent later could
        // only come from something held back.
        QtDownloadNotices notices;
        notices.downloadFinished("/tmp/a.mp4");
        pause();
    }
    // Nothing was kept back for a service that comes later.
    StandInNotificationServer server(kPlainCapabilities);
    pause();
    EXPECT_TRUE(server.calls().empty());
}

// ours picks id 41, which was issued, or 7, which never was; raises says whether the click should
// activate the window.
struct Click {
    const char* name;
    bool ours;
    const char* action;
    bool raises;
};

void PrintTo(const Click& click, std::ostream* out) {
    *out << click.name;
}

class ClickOnNotice : public DownloadNoticesTest, public ::testing::WithParamInterface<Click> {};

TEST_P(ClickOnNotice, RaisesTheWindowOnlyForOurNotice) {
    const Click& click = GetParam();
    StandInNotificationServer server(kPlainCapabilities);
    QtDownloadNotices notices;
    notices.downloadFinished("/tmp/a.mp4");
    ASSERT_TRUE(waitUntil([&] { return server.notifies().size() == 1; }));
    pause(); // the id has come back
    // The window must be inactive before the click, or activation below would prove nothing.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);

    server.click(click.ours ? 41 : 7, QString::fromLatin1(click.action));
    if (click.raises) {
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }))
            << "the window was not activated";
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.isMinimized());
    } else {
        // Gives a wrongly handled click time to activate the window before the check.
        pause();
        EXPECT_EQ(QApplication::activeWindow(), nullptr);
    }
}

const Click kClicks[] = {
    {"OnOurNotice", true, "default", true},
    {"OnAnotherAction", true, "dismiss", false},
    {"OnAnotherApplicationsNotice", false, "default", false},
};

INSTANTIATE_TEST_SUITE_P(ActionInvoked, ClickOnNotice, ::testing::ValuesIn(kClicks),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace lumenkite::app::testing
