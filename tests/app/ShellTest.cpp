// The shell: one window with its title, sizes and menu, and the quit
// confirmation's three paths, by closing the window and by the Quit command.
// The deferred end of a confirmed quit is kept by the test and run when the
// test chooses, instead of three seconds of waiting.

#include "tests/app/AppTestSupport.h"

#include "app/AboutBox.h"
#include "app/AppDelegate.h"
#include "app/LumenkiteApp.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <csignal>
#include <functional>
#include <thread>
#include <vector>

namespace lumenkite::app::testing {
namespace {

class ShellTest : public ModelFixture {
protected:
    // The shell makes its own model; the fixture's one stays idle.
    std::unique_ptr<LumenkiteApp> makeApp() {
        LumenkiteApp::Options options;
        options.ask = [this] {
            ++questions;
            return answer;
        };
        options.endApplication = [this] { ++terminations; };
        options.defer = [this](std::chrono::milliseconds delay, std::function<void()> work) {
            deferred.push_back({delay, std::move(work)});
        };
        auto app = std::make_unique<LumenkiteApp>(dependencies(), std::move(options));
        app->show();
        settle();
        return app;
    }

    void startJob(LumenkiteApp& app) {
        useRunningTool();
        app.model()->setInput("https://video.example/watch?v=1");
        app.model()->parse();
        ASSERT_TRUE(app.model()->busy()) << app.model()->error().value_or("");
    }

    struct Deferred {
        std::chrono::milliseconds delay;
        std::function<void()> work;
    };

    QuitAnswer answer = QuitAnswer::keepDownloading;
    int questions = 0;
    int terminations = 0;
    std::vector<Deferred> deferred;
};

QStringList menuTitles(QMainWindow& window) {
    QStringList titles;
    for (const QAction* menu : window.menuBar()->actions()) {
        titles << menu->text();
    }
    return titles;
}

// The only command of the menu titled `title`; null when the menu is missing
// or holds more than one.
QAction* onlyCommand(QMainWindow& window, const QString& title) {
    for (const QAction* menu : window.menuBar()->actions()) {
        if (menu->text() == title && menu->menu() != nullptr) {
            const QList<QAction*> actions = menu->menu()->actions();
            return actions.size() == 1 ? actions.front() : nullptr;
        }
    }
    return nullptr;
}

// The commands of the menu titled `title`, in order; empty when it is missing.
QList<QAction*> commands(QMainWindow& window, const QString& title) {
    for (const QAction* menu : window.menuBar()->actions()) {
        if (menu->text() == title && menu->menu() != nullptr) {
            return menu->menu()->actions();
        }
    }
    return {};
}

QAction* quitAction(QMainWindow& window) {
    return onlyCommand(window, QStringLiteral("文件(&F)"));
}

TEST_F(ShellTest, OneWindowWithTitleSizesAndOnlyAQuitCommand) {
    auto app = makeApp();
    QMainWindow& window = *app->window();
    EXPECT_EQ(window.windowTitle(), "岚舟 · Lumenkite");
    EXPECT_EQ(window.windowTitle().toUtf8().size(), 19);
    EXPECT_EQ(window.centralWidget()->size(), QSize(980, 780));

    window.resize(400, 300);
    settle();
    EXPECT_GE(window.centralWidget()->width(), 840);
    EXPECT_GE(window.centralWidget()->height(), 600);

    // The File menu holds Quit and nothing that opens a window; Help holds
    // the About box.
    EXPECT_EQ(menuTitles(window),
              QStringList({QStringLiteral("文件(&F)"), QStringLiteral("帮助(&H)")}));
    QAction* quit = quitAction(window);
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(QKeySequence::Quit));
}

TEST_F(ShellTest, NamesItsDesktopEntryAndShowsItsIcon) {
    auto app = makeApp();
    // The shell pairs windows and entries by this name: it must be the file
    // the build installs.
    EXPECT_EQ(QGuiApplication::desktopFileName() + QStringLiteral(".desktop"),
              QFileInfo(QStringLiteral(LUMENKITE_DESKTOP_ENTRY)).fileName());
    const QIcon icon = app->window()->windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int size : {16, 256}) {
        const QImage picture = icon.pixmap(size, size).toImage();
        EXPECT_EQ(picture.width(), size);
        // The tile's middle is the accent's green, not empty.
        EXPECT_GT(qAlpha(picture.pixel(size / 2, size * 7 / 8 - 1)), 200) << size;
    }
}

TEST_F(ShellTest, AboutOpensOneBoxWithTheVersionAndStopsItsToolsOnClose) {
    auto app = makeApp();
    // Help holds the update of yt-dlp, then the About box.
    const QList<QAction*> help = commands(*app->window(), QStringLiteral("帮助(&H)"));
    ASSERT_EQ(help.size(), 2);
    EXPECT_EQ(help.front()->text(), "更新 yt-dlp…");
    QAction* about = help.back();
    EXPECT_EQ(about->text(), "关于岚舟");

    about->trigger();
    about->trigger();
    settle();
    const QList<AboutBox*> boxes = app->window()->findChildren<AboutBox*>();
    ASSERT_EQ(boxes.size(), 1) << "asking twice brings the open box forward";
    AboutBox* box = boxes.front();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), "关于岚舟");
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("version-lumenkite"))->text(),
              LUMENKITE_EXPECTED_VERSION);

    // The fixture's yt-dlp never answers; closing the box ends it.
    std::vector<qint64> pids;
    for (const QProcess* process : box->findChildren<QProcess*>()) {
        if (process->state() == QProcess::Running) {
            pids.push_back(process->processId());
        }
    }
    ASSERT_FALSE(pids.empty());
    QPointer<AboutBox> closing = box;
    box->close();
    ASSERT_TRUE(waitUntil([&closing] { return closing.isNull(); }));
    for (const qint64 pid : pids) {
        EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0)
            << "process " << pid << " outlived the box";
    }
}

TEST_F(ShellTest, QuittingWhileIdleEndsAtOnceWithoutAsking) {
    auto app = makeApp();
    EXPECT_TRUE(app->window()->close());
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(terminations, 1);
}

TEST_F(ShellTest, KeepDownloadingLeavesTheJobRunning) {
    auto app = makeApp();
    startJob(*app);
    settle();
    const std::string status = app->model()->status();
    answer = QuitAnswer::keepDownloading;

    quitAction(*app->window())->trigger();
    EXPECT_FALSE(app->window()->close());
    EXPECT_EQ(questions, 2) << "the Quit command and the window's close ask alike";
    EXPECT_TRUE(app->window()->isVisible());
    EXPECT_FALSE(app->delegate().terminationPending());
    EXPECT_TRUE(deferred.empty());
    // The job goes on: still busy, status untouched, no cancel reported.
    QTest::qWait(300);
    EXPECT_TRUE(app->model()->busy());
    EXPECT_EQ(app->model()->status(), status);
    EXPECT_EQ(terminations, 0);
}

TEST_F(ShellTest, EndAndQuitCancelsTheJobAndEndsThreeSecondsLater) {
    auto app = makeApp();
    startJob(*app);
    answer = QuitAnswer::endAndQuit;

    EXPECT_FALSE(app->window()->close());
    EXPECT_EQ(app->model()->status(), "正在取消…");
    ASSERT_EQ(deferred.size(), 1u);
    EXPECT_EQ(deferred.front().delay, std::chrono::milliseconds(3000));
    EXPECT_TRUE(app->delegate().terminationPending());

    // The job ends as cancelled, and nothing ends the application before
    // the deferred end runs.
    ASSERT_TRUE(waitUntil([&] { return !app->model()->busy(); }, std::chrono::seconds(3)));
    EXPECT_EQ(app->model()->status(), "已取消");
    settle();
    EXPECT_EQ(terminations, 0);

    // A second request while ending asks nothing and defers nothing more.
    EXPECT_FALSE(app->window()->close());
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(deferred.size(), 1u);
    EXPECT_EQ(terminations, 0);

    deferred.front().work();
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(app->delegate().terminationPending());
}

TEST_F(ShellTest, EndAndQuitAfterTheJobEndedOnlySetsTheStatus) {
    auto app = makeApp();
    startJob(*app);
    // The job ends while the question is open.
    AppDelegate delegate(
        [&] {
            app->model()->cancel();
            EXPECT_TRUE(waitUntil([&] { return !app->model()->busy(); }));
            return QuitAnswer::endAndQuit;
        },
        [this] { ++terminations; },
        [this](std::chrono::milliseconds delay, std::function<void()> work) {
            deferred.push_back({delay, std::move(work)});
        });
    delegate.setModel(app->model());
    EXPECT_EQ(delegate.requestQuit(), QuitDecision::quitAfterJob);
    EXPECT_EQ(app->model()->status(), "正在取消…");
    EXPECT_TRUE(delegate.terminationPending());
    // The application still ends after the delay.
    ASSERT_EQ(deferred.size(), 1u);
    EXPECT_EQ(deferred.front().delay, std::chrono::milliseconds(3000));
    deferred.front().work();
    EXPECT_EQ(terminations, 1);
}

TEST_F(ShellTest, AnEndFromOutsideWhileIdleEndsAtOnceWithoutAsking) {
    auto app = makeApp();
    app->delegate().terminateWithoutAsking();
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(deferred.empty());
}

TEST_F(ShellTest, AnEndFromOutsideCancelsTheJobAndEndsWhenTheJobHas) {
    auto app = makeApp();
    startJob(*app);
    app->delegate().terminateWithoutAsking();
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(app->model()->status(), "正在取消…");
    EXPECT_TRUE(app->delegate().terminationPending());
    ASSERT_EQ(deferred.size(), 1u);
    EXPECT_EQ(deferred.front().delay, std::chrono::milliseconds(3000));
    EXPECT_EQ(terminations, 0) << "not before the job has ended";

    // The job ends at its interrupt, and the application with it, well
    // before the delay would have run out.
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }, std::chrono::seconds(3)));
    EXPECT_FALSE(app->model()->busy());
    EXPECT_EQ(app->model()->status(), "已取消");
    EXPECT_FALSE(app->delegate().terminationPending());
    deferred.front().work();
    EXPECT_EQ(terminations, 1) << "the delay's end ends nothing more";
}

TEST_F(ShellTest, AnEndFromOutsideWaitsNoLongerThanTheDelay) {
    auto app = makeApp();
    startJob(*app);
    app->delegate().terminateWithoutAsking();
    ASSERT_EQ(deferred.size(), 1u);
    deferred.front().work(); // the job has not reported its end yet
    EXPECT_EQ(terminations, 1);
    ASSERT_TRUE(waitUntil([&] { return !app->model()->busy(); }, std::chrono::seconds(3)));
    settle();
    EXPECT_EQ(terminations, 1);
}

TEST_F(ShellTest, AnEndFromOutsideDuringAConfirmedQuitEndsWhenTheJobHas) {
    auto app = makeApp();
    startJob(*app);
    answer = QuitAnswer::endAndQuit;
    EXPECT_FALSE(app->window()->close());
    ASSERT_EQ(deferred.size(), 1u);

    app->delegate().terminateWithoutAsking();
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(deferred.size(), 1u) << "the quit's own delay still stands";
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }, std::chrono::seconds(3)));
    deferred.front().work();
    EXPECT_EQ(terminations, 1);
}

TEST_F(ShellTest, DelegateWithoutModelQuitsAtOnce) {
    AppDelegate delegate(
        [this] {
            ++questions;
            return QuitAnswer::keepDownloading;
        },
        [] {});
    EXPECT_EQ(delegate.requestQuit(), QuitDecision::quitNow);

    // The delegate's reference does not keep the model: once the owner lets
    // go, quitting asks nothing, even though the model was busy.
    std::weak_ptr<VideoModel> gone;
    {
        auto app = makeApp();
        startJob(*app);
        delegate.setModel(app->model());
        gone = app->model();
    }
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(delegate.requestQuit(), QuitDecision::quitNow);
    EXPECT_EQ(questions, 0);
}

// The quit flow belongs to the main thread: in a debug build a call from any
// other thread stops the program there, rather than racing the window.
TEST(MainThreadTest, TheQuitFlowStopsWhenCalledOffTheMainThread) {
#ifdef QT_NO_DEBUG
    GTEST_SKIP() << "checked in debug builds only";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AppDelegate delegate([] { return QuitAnswer::keepDownloading; }, [] {});
    const auto offMainThread = [](const std::function<void()>& call) { std::thread(call).join(); };
    EXPECT_DEATH(offMainThread([&] { (void)delegate.requestQuit(); }), "off the main thread");
    EXPECT_DEATH(offMainThread([&] { delegate.terminateWithoutAsking(); }), "off the main thread");
    EXPECT_EQ(delegate.requestQuit(), QuitDecision::quitNow);
#endif
}

TEST(QuitAlertTest, AsksWithItsTextsAndKeepDownloadingFirst) {
    std::unique_ptr<QMessageBox> alert = makeQuitAlert(nullptr);
    EXPECT_EQ(alert->text(), "结束当前任务并退出？");
    EXPECT_EQ(alert->informativeText(), "尚未下载完成的文件会保留在本次下载目录。");
    auto* keep = alert->findChild<QPushButton*>("keepDownloadingButton");
    auto* end = alert->findChild<QPushButton*>("endAndQuitButton");
    ASSERT_NE(keep, nullptr);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(keep->text(), "继续下载");
    EXPECT_EQ(end->text(), "结束并退出");
    alert->show();
    settle();
    EXPECT_LT(keep->mapTo(alert.get(), QPoint()).x(), end->mapTo(alert.get(), QPoint()).x());
    EXPECT_EQ(alert->defaultButton(), keep);
    EXPECT_EQ(alert->escapeButton(), keep);
    alert->hide();
}

} // namespace
} // namespace lumenkite::app::testing
