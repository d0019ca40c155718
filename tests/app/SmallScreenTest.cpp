// The window on small screens whose top is taken by a desktop panel: the
// work area the window manager announces (_NET_WORKAREA on the screen's
// root window, which Qt reports as the available geometry) is all the
// window may use. On a private display without a window manager, so the
// title bar a desktop would add is counted by the test.

#include "tests/app/AppTestSupport.h"
#include "tests/app/PrivateDesktop.h"

#include "app/LumenkiteApp.h"

#include <QAbstractSlider>
#include <QGuiApplication>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace lumenkite::app::testing {
namespace {

// GNOME's title bar, the tallest of the common desktops'.
constexpr int kTitleBar = 37;

QScreen* screenOfSize(QSize size) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().size() == size) {
            return screen;
        }
    }
    return nullptr;
}

// Announces `area` as the work area of the X screen `number` of the test's
// display, as a window manager does for a panel, and waits until Qt has it.
bool announceWorkArea(int number, QScreen* screen, QRect area) {
    const QString display =
        qEnvironmentVariable("DISPLAY") + QLatin1Char('.') + QString::number(number);
    const QString value = QStringLiteral("%1, %2, %3, %4")
                              .arg(area.x())
                              .arg(area.y())
                              .arg(area.width())
                              .arg(area.height());
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("-display"), display, QStringLiteral("-root"),
                      QStringLiteral("-f"), QStringLiteral("_NET_SUPPORTED"), QStringLiteral("32a"),
                      QStringLiteral("-set"), QStringLiteral("_NET_SUPPORTED"),
                      QStringLiteral("_NET_WORKAREA")},
          QStringList{QStringLiteral("-display"), display, QStringLiteral("-root"),
                      QStringLiteral("-f"), QStringLiteral("_NET_WORKAREA"), QStringLiteral("32c"),
                      QStringLiteral("-set"), QStringLiteral("_NET_WORKAREA"), value}}) {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), arguments);
        if (!xprop.waitForFinished() || xprop.exitCode() != 0) {
            ADD_FAILURE() << "xprop: " << xprop.readAllStandardError().toStdString();
            return false;
        }
    }
    return waitUntil([&] { return screen->availableGeometry() == area; }).has_value();
}

// The window as a desktop draws it: a title bar above what Qt shows.
QRect withTitleBar(const QMainWindow& window) {
    QRect frame = window.frameGeometry();
    if (frame == window.geometry()) {
        frame.setTop(frame.top() - kTitleBar);
    }
    return frame;
}

QRect onScreen(const QWidget& widget) {
    return {widget.mapToGlobal(QPoint(0, 0)), widget.size()};
}

class SmallScreenTest : public ModelFixture {
protected:
    ~SmallScreenTest() override {
        app.reset();
        // The next test finds the whole screen again.
        if (screen != nullptr) {
            announceWorkArea(screenNumber, screen, screen->geometry());
        }
    }

    void open(int number, QRect workArea) {
        screenNumber = number;
        screen = screenOfSize(kScreens[number]);
        ASSERT_NE(screen, nullptr) << "no such screen on the private display";
        ASSERT_TRUE(announceWorkArea(number, screen, workArea)) << "Qt did not see the panel";
        LumenkiteApp::Options options;
        options.ask = [] { return QuitAnswer::keepDownloading; };
        options.endApplication = [] {};
        app = std::make_unique<LumenkiteApp>(dependencies(), std::move(options));
        app->window()->setScreen(screen);
        app->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window()));
        settle();
    }

    void showPlayingVideo(const std::string& file) {
        VideoModel& shown = *app->model();
        VideoInfo info;
        info.title = "山间小路";
        info.extractor = "generic";
        VideoModelTesting::setInfo(shown, info);
        VideoModelTesting::setSavedFile(shown,
                                        std::filesystem::path(kDownloads) / "Lumenkite-1" / file);
        VideoModelTesting::setStatus(shown, "已保存：" + file);
        VideoModelTesting::setPlayer(shown, std::make_shared<FakePlayer>());
        settle();
    }

    std::unique_ptr<LumenkiteApp> app;
    QScreen* screen = nullptr;
    int screenNumber = 0;
};

TEST_F(SmallScreenTest, ThePlayersControlsStayInReachAtTheSmallestSizeUnderAPanel) {
#if defined(__SANITIZE_ADDRESS__)
    // The video draws through the system's GL stack on xcb, which keeps a
    // few blocks when its context cannot be made: what it keeps is not ours
    // to find.
    const __lsan::ScopedDisabler systemRenderer;
#endif
    const QRect workArea(0, 32, 1280, 688);
    open(2, workArea);
    QMainWindow& window = *app->window();
    EXPECT_TRUE(workArea.contains(withTitleBar(window)));
    window.resize(1, 1); // the smallest the window can be made
    settle();
    ASSERT_TRUE(workArea.contains(withTitleBar(window)))
        << "the smallest window does not fit the work area";

    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"short name", "山间小路.mp4"},
        {"name of two lines", std::string(90 * 3, 'x') + ".mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showPlayingVideo(c.file);
        const ContentView& view = *app->contentView();
        const QRect visible = onScreen(*view.viewport()) & workArea;
        EXPECT_EQ(view.verticalScrollBar()->value(), 0);
        // The player's own controls; the file actions below them may need a
        // scroll at this size, as the task log does.
        for (const char* name : {"header", "statusLabel", "playPauseButton", "seekSlider",
                                 "muteButton", "volumeSlider", "fullScreenButton"}) {
            const auto* control = view.findChild<QWidget*>(QLatin1String(name));
            ASSERT_NE(control, nullptr) << name;
            const QRect rect = onScreen(*control);
            EXPECT_TRUE(visible.contains(rect))
                << name << " at y " << rect.top() << "–" << rect.bottom() << ", visible to y "
                << visible.bottom();
        }
        EXPECT_GE(view.findChild<QWidget*>(QStringLiteral("videoWidget"))->height(), 60)
            << "room for a picture";
    }
}

TEST_F(SmallScreenTest, TheEmptyWindowNeedsNoScrollingOnALaptopScreen) {
    const QSize size = kScreens[1];
    open(1, QRect(QPoint(0, 0), size));
    const ContentView& view = *app->contentView();
    EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(withTitleBar(*app->window())));
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0) << "the empty window scrolls";
}

} // namespace
} // namespace lumenkite::app::testing
