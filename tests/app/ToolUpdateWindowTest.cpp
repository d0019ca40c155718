// One update of yt-dlp through the real window on xcb: the Help menu's
// entry, the progress and the outcome in the window, the version in the
// About box, and the way back to the bundled copy, against a release served
// on 127.0.0.1 (see tests/model/TestRelease.h). With
// LUMENKITE_SCREENSHOT_DIR set, the window is saved there at each state
// (checking, updated, refused, the About box).

#include "app/AboutBox.h"
#include "app/App.h"
#include "app/QtDesktop.h"
#include "app/ToolUpdateSide.h"
#include "process/ToolDirectory.h"
#include "tests/model/TestRelease.h"
#include "tests/support/Loopback.h"
#include "tests/support/QtWait.h"
#include "tests/support/RequireTools.h"
#include "tests/support/ScopedEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace lumenkite::app::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumenkite::testing::LoopbackServer;
using lumenkite::testing::TestRelease;

// Runs the event loop for `time`.
void pause(std::chrono::milliseconds time) {
    (void)lumenkite::testing::waitUntil([] { return false; }, time);
}

// Saves what the screen shows of `widget` when screenshots are asked for.
void screenshot(QWidget* widget, const char* name) {
    // With the variable unset the function returns at once, so a normal run spends no time on
    // screenshots.
    const QString folder = qEnvironmentVariable("LUMENKITE_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        return;
    }
    // Runs the event loop for 300 ms first, so pending repaints reach the widget and the image
    // shows the state just reached.
    pause(300ms);
    widget->grab().save(folder + QStringLiteral("/") + QLatin1String(name) +
                        QStringLiteral(".png"));
}

// Each test calls start() once before using any helper, since they all go through app_. Members
// are destroyed in reverse order: the app, then the server, then the temporary folder, and the
// environment is restored last.
class ToolUpdateWindow : public ::testing::Test {
protected:
    void SetUp() override {
        LUMENKITE_REQUIRE_TOOLS(toolsReady(lumenkite::testing::builtToolDirectory()) &&
                                    !lumenkite::testing::bundledVersion().empty(),
                                "the built Tools folder is incomplete: run scripts/setup");
        environment_.set("https_proxy", "http://127.0.0.1:9");
        environment_.unset("http_proxy");
        environment_.set("no_proxy", "127.0.0.1");
    }

    // signedByAnother swaps the served SHA2-256SUMS.sig for this version with one from another
    // key, so the release no longer matches release.keyring().
    void start(const TestRelease& release, bool signedByAnother = false) {
        // The release is copied into the temporary folder so that its signature can be replaced
        // without touching the TestRelease's own files.
        fs::copy(release.served(), served(), fs::copy_options::recursive);
        if (signedByAnother) {
            const fs::path signature = served() / "download" / release.version / "SHA2-256SUMS.sig";
            fs::remove(signature);
            fs::copy_file(release.otherSignature(), signature);
        }
        // Created only after the files are in place; every URL of the release channel points at
        // this server.
        server_ = std::make_unique<LoopbackServer>(served());
        ModelDependencies dependencies = desktopDependencies();
        dependencies.resourceDirectory = lumenkite::testing::builtResourceDirectory();
        // A data folder inside the temporary folder keeps any updated copy out of the user's own
        // data.
        dependencies.dataFolder = dir_.path() / "data";
        dependencies.releaseChannel =
            ReleaseChannel{.latestURL = server_->url("repos/yt-dlp/yt-dlp/releases/latest"),
                           .downloadBase = server_->url("download/"),
                           .repository = "yt-dlp/yt-dlp",
                           .keyring = release.keyring()};
        dependencies.releaseFetcher = std::make_shared<QtReleaseFetcher>(true);
        LumenkiteApp::Options options;
        // The quit question is answered without showing anything, and endApplication does nothing.
        options.ask = [] { return QuitAnswer::endAndQuit; };
        options.endApplication = [] {};
        app_ = std::make_unique<LumenkiteApp>(std::move(dependencies), std::move(options));
        app_->show();
        pause(200ms);
    }

    QString status() const {
        // The window must hold a QLabel named statusLabel: the lookup is used as it is.
        return app_->window()->findChild<QLabel*>(QStringLiteral("statusLabel"))->text();
    }
    QAction* updateAction() const {
        return app_->window()->findChild<QAction*>(QStringLiteral("updateYtDlpAction"));
    }
    bool waitForStatus(const QString& text, std::chrono::milliseconds limit) {
        // Succeeds only on an exact match with the label's text before the limit, as waitUntil's
        // optional then holds a value.
        return lumenkite::testing::waitUntil([&] { return status() == text; }, limit).has_value();
    }
    AboutBox* openAbout() {
        // Gives the box 100 ms of event loop to appear; the lookup returns the window's first
        // AboutBox child, or null.
        app_->showAbout();
        pause(100ms);
        return app_->window()->findChild<AboutBox*>();
    }
    static QString shown(AboutBox* box, const char* name) {
        auto* label = box->findChild<QLabel*>(QLatin1String(name));
        // A missing label yields a placeholder text, so a failing check prints it rather than
        // dereferencing null.
        return label ? label->text() : QStringLiteral("<no label>");
    }

    fs::path served() const { return dir_.path() / "served"; }

    lumenkite::testing::ScopedEnvironment environment_;
    lumenkite::testing::TempDir dir_;
    std::unique_ptr<LoopbackServer> server_;
    std::unique_ptr<LumenkiteApp> app_;
};

TEST_F(ToolUpdateWindow, UpdatesFromTheHelpMenuShowsItAndReturnsToTheBundledCopy) {
    const std::string version = lumenkite::testing::newerVersion();
    start(TestRelease::of(version));
    QAction* update = updateAction();
    ASSERT_NE(update, nullptr);
    ASSERT_TRUE(update->isEnabled());
    update->trigger();
    EXPECT_TRUE(waitForStatus(QStringLiteral("正在检查 yt-dlp 的新版本…"), 10s))
        << status().toStdString();
    // The Help menu entry is disabled while an update is running.
    EXPECT_FALSE(update->isEnabled()) << "no second update while one runs";
    screenshot(app_->window(), "update-checking");
    // The generous limit covers download and signature check; a failure prints the status and the
    // model's log.
    ASSERT_TRUE(waitForStatus(QString::fromStdString("yt-dlp 已更新到 " + version + "。"), 240s))
        << status().toStdString() << "\n"
        << app_->model()->log();
    pause(100ms);
    EXPECT_TRUE(update->isEnabled());
    screenshot(app_->window(), "update-updated");

    AboutBox* about = openAbout();
    ASSERT_NE(about, nullptr);
    // The version label may be filled in after the box opens, so the test polls for up to 60 s.
    ASSERT_TRUE(lumenkite::testing::waitUntil(
        [&] { return shown(about, "version-yt-dlp") == QString::fromStdString(version); }, 60s))
        << shown(about, "version-yt-dlp").toStdString();
    EXPECT_TRUE(shown(about, "source-yt-dlp").startsWith(QStringLiteral("已更新的副本：")));
    screenshot(about, "update-about");
    auto* restore = about->findChild<QPushButton*>(QStringLiteral("restoreYtDlpButton"));
    ASSERT_NE(restore, nullptr);
    ASSERT_TRUE(restore->isEnabled());
    restore->click();
    EXPECT_TRUE(waitForStatus(QString::fromStdString("已恢复内置的 yt-dlp（" +
                                                     lumenkite::testing::bundledVersion() + "）。"),
                              10s))
        << status().toStdString();
    // After the restore, the model reports the bundled copy as the one in use.
    EXPECT_FALSE(app_->model()->ytDlpInUse().updated);

    // Opened again to see the restored state; the restore button is disabled once the bundled copy
    // is in use.
    about = openAbout();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(shown(about, "source-yt-dlp"), QStringLiteral("内置"));
    EXPECT_FALSE(about->findChild<QPushButton*>(QStringLiteral("restoreYtDlpButton"))->isEnabled());
    about->close();
}

TEST_F(ToolUpdateWindow, RefusedReleaseSaysWhyAndChangesNothing) {
    start(TestRelease::of(lumenkite::testing::newerVersion()), true);
    updateAction()->trigger();
    const QString refused = QStringLiteral("yt-dlp 发布文件的签名无效，未作任何更改。");
    // The status shows only that yt-dlp was not updated; the reason for the refusal is checked on
    // the model's error.
    ASSERT_TRUE(waitForStatus(QStringLiteral("yt-dlp 未更新"), 120s)) << status().toStdString();
    EXPECT_EQ(app_->model()->error(), refused.toStdString());
    EXPECT_FALSE(app_->model()->ytDlpInUse().updated);
    screenshot(app_->window(), "update-refused");
}

} // namespace
} // namespace lumenkite::app::testing
