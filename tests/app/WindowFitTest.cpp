// The window on the screens of a private display (tests/app/PrivateDesktop),
// with no window manager: Qt's geometry is then the whole window, and the
// title bar a desktop would add is counted by the test. On a screen with
// room the window has its default size; on the small laptop screens it is
// cut to fit, title bar included; at its smallest it fits a 1280x720 screen
// that a desktop panel shares.

#include "tests/app/AppTestSupport.h"
#include "tests/app/PrivateDesktop.h"

#include "app/LumenkiteApp.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

namespace lumenkite::app::testing {
namespace {

// GNOME's title bar and top bar, the tallest of the common desktops'.
constexpr int kTitleBar = 37;
constexpr int kTopBar = 32;

QScreen* screenOfSize(QSize size) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().size() == size) {
            return screen;
        }
    }
    return nullptr;
}

// The window as a desktop draws it: a title bar above what Qt shows.
QRect withTitleBar(const QMainWindow& window) {
    QRect frame = window.frameGeometry();
    if (frame == window.geometry()) {
        frame.setTop(frame.top() - kTitleBar);
    }
    return frame;
}

class WindowFitTest : public ModelFixture {
protected:
    std::unique_ptr<LumenkiteApp> openOn(QScreen* screen) {
        LumenkiteApp::Options options;
        options.ask = [] { return QuitAnswer::keepDownloading; };
        options.endApplication = [] {};
        auto app = std::make_unique<LumenkiteApp>(dependencies(), std::move(options));
        app->window()->setScreen(screen);
        app->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(app->window()));
        settle();
        return app;
    }
};

struct ScreenCase {
    const char* name;
    QSize screen;
    // The default content size fits as it is.
    bool roomy;
};

void PrintTo(const ScreenCase& c, std::ostream* out) {
    *out << c.name;
}

class OnEachScreen : public WindowFitTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(OnEachScreen, OpensWhollyOnScreenAtTheDefaultSizeOrCutToFit) {
    QScreen* screen = screenOfSize(GetParam().screen);
    ASSERT_NE(screen, nullptr) << "no such screen on the private display";
    auto app = openOn(screen);
    const QMainWindow& window = *app->window();
    ASSERT_EQ(window.screen(), screen);

    const QRect area = screen->availableGeometry();
    const QRect drawn = withTitleBar(window);
    EXPECT_TRUE(area.contains(drawn))
        << "window " << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x"
        << drawn.height() << " on " << area.width() << "x" << area.height();

    const QSize content = window.centralWidget()->size();
    if (GetParam().roomy) {
        EXPECT_EQ(content, QSize(980, 780));
    } else {
        EXPECT_EQ(content.width(), 980);
        EXPECT_LT(content.height(), 780);
        // Not cut more than the screen needs: the bottom is near the
        // bottom of the screen.
        EXPECT_GE(drawn.bottom(), area.bottom() - 60);
    }
}

INSTANTIATE_TEST_SUITE_P(WindowFitTest, OnEachScreen,
                         ::testing::Values(ScreenCase{"Roomy", kScreens[0], true},
                                           ScreenCase{"Laptop1366x768", kScreens[1], false},
                                           ScreenCase{"Laptop1280x720", kScreens[2], false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(WindowFitTest, AtItsSmallestItFitsA1280x720ScreenWithATopBar) {
    QScreen* screen = screenOfSize(kScreens[2]);
    ASSERT_NE(screen, nullptr);
    auto app = openOn(screen);
    QMainWindow& window = *app->window();
    window.resize(1, 1);
    settle();

    const QRect drawn = withTitleBar(window);
    EXPECT_LE(drawn.height() + kTopBar, 720);
    EXPECT_LE(drawn.width(), 1280);
    // The column keeps the width its rows need.
    EXPECT_GE(window.centralWidget()->width(), 840);
}

} // namespace
} // namespace lumenkite::app::testing
