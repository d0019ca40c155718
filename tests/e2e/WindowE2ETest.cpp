// The application end to end: the window driven by its controls over the
// real model, Qt services, task-host, yt-dlp and ffmpeg, fetching media
// served on 127.0.0.1. Each case has its own server and save location, so
// CTest runs them side by side.

#include "tests/e2e/E2ESupport.h"
#include "tests/support/BrowserProfiles.h"
#include "tests/support/ScopedEnvironment.h"

#include "commands/InputError.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gmock/gmock.h>

namespace lumenkite::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumenkite::testing::LoopbackServer;
using lumenkite::testing::Media;
using lumenkite::testing::TempDir;
using ::testing::ElementsAre;

// The status shown once a parse succeeds; most tests compare it before pressing a download button,
// and print the error label when it differs.
constexpr const char* kParsed = "解析完成，选择下载或播放。";

// Shorthands between std::string and QString, so model strings can be compared with labels and
// labels streamed into gtest messages.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}
std::string s(const QString& text) {
    return text.toStdString();
}

// The last line of `log` that holds "ERROR:".
QString lastErrorLine(const QString& log) {
    // Splitting on newlines leaves an empty last element when the log ends with one; it holds no
    // "ERROR:" and is skipped. Walking backwards returns the latest match, so "ERROR: a\nx\nERROR:
    // b\n" gives "ERROR: b".
    const QStringList lines = log.split(QLatin1Char('\n'));
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->contains(QLatin1String("ERROR:"))) {
            return *it;
        }
    }
    // No such line gives an empty string, which fails the startsWith check in ToolFailures so the
    // whole log gets printed.
    return {};
}

// Sums only regular files directly inside `folder`, without descending. Callers check that the
// folder exists first, because directory_iterator throws on a missing path.
std::uintmax_t bytesIn(const fs::path& folder) {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            total += entry.file_size();
        }
    }
    return total;
}

// Adds the checks shared by every case that saves a file or quits.
class EndToEnd : public WindowTest {
protected:
    // Saved after a download: the status names the file, which lies in a
    // fresh run folder directly inside the save location.
    fs::path expectSaved() {
        const auto& model = *app->model();
        EXPECT_TRUE(model.savedFile()) << s(text("statusLabel")) << "\n"
                                       << s(text("errorLabel")) << "\n"
                                       << model.log();
        // Returns an empty path after a failed check, so callers can stop with
        // ASSERT_FALSE(file.empty()).
        if (!model.savedFile()) {
            return {};
        }
        const fs::path file = *model.savedFile();
        EXPECT_EQ(text("statusLabel"), q("已保存：" + file.filename().string()));
        EXPECT_FALSE(shown("errorLabel"));
        EXPECT_FALSE(shown("progressBar"));
        EXPECT_TRUE(shown("fileActions"));
        // An absent run folder becomes an empty path, whose parent never equals the save location,
        // so the check below fails instead of throwing.
        const fs::path run = model.runFolder().value_or(fs::path());
        EXPECT_EQ(run.parent_path(), saveLocation());
        // The file's folder is compared with the resolved form of the run folder, so a symlinked
        // or unnormalised save location does not cause a mismatch.
        EXPECT_EQ(file.parent_path(), fs::canonical(run));
        EXPECT_TRUE(fs::is_regular_file(file));
        return file;
    }

    // Quit through the File menu's only command.
    void quitFromMenu() {
        // The first menu-bar entry is taken as the File menu. Its single command is triggered
        // directly, as a click on it would be.
        const QList<QAction*> menus = app->window()->menuBar()->actions();
        ASSERT_FALSE(menus.isEmpty());
        const QList<QAction*> commands = menus.front()->menu()->actions();
        ASSERT_EQ(commands.size(), 1);
        ASSERT_EQ(commands.front()->text(), "退出");
        commands.front()->trigger();
    }
};

TEST_F(EndToEnd, APastedLinkIsParsedAndDownloadAndPlayEndsPlayingInTheWindow) {
    LoopbackServer server(Media::root());
    const QString address = q(server.url(Media::hls()));
    pasteAddress(QStringLiteral("  ") + address + QStringLiteral("   "));
    pressReturnInAddressField();
    // Read straight after Return, because the parsing status and the disabled field last only
    // until the job ends.
    ASSERT_TRUE(busy()) << s(text("errorLabel"));
    EXPECT_EQ(text("statusLabel"), "正在解析视频链接…");
    EXPECT_FALSE(find<QLineEdit>("addressField")->isEnabled());
    waitForIdle();

    EXPECT_EQ(text("statusLabel"), kParsed) << s(text("errorLabel"));
    EXPECT_FALSE(shown("errorLabel"));
    EXPECT_TRUE(shown("videoRow"));
    EXPECT_EQ(text("titleLabel"), "index");
    EXPECT_EQ(text("sourceLabel"), "generic · 0:04");
    EXPECT_EQ(app->model()->parsedURL(), s(address)) << "the blanks are not part of the address";

    click("downloadAndPlayButton");
    ASSERT_TRUE(busy());
    // The run folder is made when the download starts, before any file appears in it.
    EXPECT_EQ(app->model()->runFolder().value_or(fs::path()).parent_path(), saveLocation());
    waitForIdle();
    const fs::path file = expectSaved();
    ASSERT_FALSE(file.empty());
    expectPlaying(file);
    expectOnlyToolOutput(shownLog());
}

// --- Downloads and the quality cap ---------------------------------------------

struct DownloadCase {
    const char* name;
    // Returns the clip's path relative to Media::root(); it is a function pointer, so each case is
    // a plain aggregate.
    std::string (*media)();
    // The picker's label to choose, or null to keep the initial 1080p.
    const char* quality;
    // Each entry is a stream's kind and, for video, its height; audio has nothing after the comma,
    // e.g. "video,720" then "audio,".
    std::vector<std::string> streams; // what ffprobe reads in the saved file
};

// gtest prints the parameter with this in failure messages, showing the case name instead of the
// struct's bytes.
void PrintTo(const DownloadCase& c, std::ostream* os) {
    *os << c.name;
}

class Downloads : public EndToEnd, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(Downloads, DownloadVideoSavesTheChosenRendition) {
    const DownloadCase& c = GetParam();
    LoopbackServer server(Media::root());
    parse(q(server.url(c.media())));
    ASSERT_EQ(text("statusLabel"), kParsed) << s(text("errorLabel"));
    // The picker is left alone for the HLS case, so the initial 1080p choice stays in force.
    if (c.quality != nullptr) {
        pickQuality(QString::fromUtf8(c.quality));
    }

    click("downloadButton");
    ASSERT_TRUE(busy());
    waitForIdle();
    const fs::path file = expectSaved();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(probedStreams(file), c.streams) << file;
    // "下载视频" only saves: the card shows the check mark, no player.
    EXPECT_TRUE(shown("placeholder"));
    EXPECT_EQ(text("placeholderTitle"), "视频已保存到本机");
    // No player object exists, because "下载视频" never starts playback.
    EXPECT_EQ(mediaPlayer(), nullptr);
    expectOnlyToolOutput(shownLog());
}

// The last argument names each instance after its case, e.g.
// EndToEnd/Downloads.DownloadVideoSavesTheChosenRendition/MergedCappedAt720; gtest accepts only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, Downloads,
    ::testing::Values(
        DownloadCase{"HlsStream", &Media::hls, nullptr, {"video,240", "audio,"}},
        // Separate video and audio, merged; the 1080-line rendition is
        // offered too.
        DownloadCase{"MergedCappedAt720", &Media::dash, "720p", {"video,720", "audio,"}},
        DownloadCase{"MergedCappedAt1080", &Media::dash, "1080p", {"video,1080", "audio,"}},
        DownloadCase{"MergedBestQuality", &Media::dash, "最佳画质", {"video,1080", "audio,"}}),
    [](const auto& param) { return std::string(param.param.name); });

// --- Refused links ---------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    // The address to parse, with a server of the test's site.
    std::string (*address)(const LoopbackServer& server);
    // The exact text expected in the error label; the status label must show `status` beside it.
    std::string error;
    const char* status;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class Refusals : public EndToEnd, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, AreReportedAndNothingCanBeDownloaded) {
    const RefusalCase& c = GetParam();
    TempDir site;
    // A page with two videos, which yt-dlp reads as a list.
    fs::copy_file(Media::root() / Media::mp4(), site.path() / "a.mp4");
    fs::copy_file(Media::root() / Media::mp4(), site.path() / "b.mp4");
    testing::writeFile(site.path(), "two.html",
                       "<html><head><title>两个视频</title></head><body>"
                       "<video src=\"a.mp4\"></video><video src=\"b.mp4\"></video>"
                       "</body></html>");
    // The live stream of the shared media, reached from the site.
    const std::string live = Media::liveHls();
    // The live stream's folder is linked into the site under its own relative path, so one server
    // rooted at the site serves both the page and the stream.
    fs::create_directory_symlink(Media::root() / fs::path(live).parent_path(),
                                 site.path() / fs::path(live).parent_path());
    LoopbackServer server(site.path());

    parse(q(c.address(server)));
    EXPECT_EQ(text("errorLabel"), q(c.error));
    EXPECT_TRUE(shown("errorLabel"));
    EXPECT_EQ(text("statusLabel"), QString::fromUtf8(c.status));
    EXPECT_FALSE(shown("videoRow"));
    // Both download buttons must stay disabled after a refusal, so nothing can be fetched from a
    // refused address.
    EXPECT_FALSE(find<QPushButton>("downloadButton")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("downloadAndPlayButton")->isEnabled());
    expectOnlyToolOutput(shownLog());
}

// The live-stream message comes from the application's own errorDescription table, while the
// playlist message is spelled out, so a change to either is caught.
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, Refusals,
    ::testing::Values(
        RefusalCase{"LiveStream",
                    [](const LoopbackServer& server) { return server.url(Media::liveHls()); },
                    std::string(errorDescription(InputError::live)), "正在直播的视频暂不支持"},
        RefusalCase{"PageWithTwoVideos",
                    [](const LoopbackServer& server) { return server.url("two.html"); },
                    "请输入单个视频的页面链接，暂不支持播放列表。", "请使用单个视频链接"}),
    [](const auto& param) { return std::string(param.param.name); });

// --- Failures of the tool ----------------------------------------------------------------

struct FailureCase {
    const char* name;
    std::string (*address)(const LoopbackServer& server);
    // The sentence for the cause the tool's line shows, between the line and
    // the hint.
    const char* cause;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ToolFailures : public EndToEnd, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ToolFailures, ShowTheToolsErrorLineAndTheHint) {
    LoopbackServer server(Media::root());
    const std::string address = GetParam().address(server);
    // ClosedPort's lambda returns an empty address when closedPort() gives 0; the test stops here
    // instead of parsing nothing.
    ASSERT_FALSE(address.empty());
    parse(q(address));

    EXPECT_EQ(text("statusLabel"), "处理未完成");
    const QString log = shownLog();
    const QString line = lastErrorLine(log);
    EXPECT_TRUE(line.startsWith(QLatin1String("ERROR:"))) << s(log);
    // The label is the tool's last error line, then the cause, then the shared hint. Each cause
    // starts with "\n", so for MissingPage the sentence about HTTP 404 sits on a line of its own
    // under the "ERROR:" line.
    EXPECT_EQ(text("errorLabel"),
              line + QString::fromUtf8(GetParam().cause) + QString::fromUtf8(kFailureHint));
    // "[generic]" comes from yt-dlp's own output, showing that the log holds what the tool
    // printed, not only the application's summary.
    EXPECT_TRUE(log.contains(QLatin1String("[generic]"))) << "the tool's own output: " << s(log);
    expectOnlyToolOutput(log);
    EXPECT_FALSE(shown("videoRow"));
    EXPECT_FALSE(find<QPushButton>("downloadButton")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, ToolFailures,
    ::testing::Values(
        FailureCase{"MissingPage",
                    [](const LoopbackServer& server) { return server.url("no-such-video.mp4"); },
                    "\n站点上没有这个地址的内容（HTTP 404）。请检查链接"
                    "是否完整，视频是否仍在。"},
        FailureCase{"ClosedPort",
                    [](const LoopbackServer&) {
                        // A zero port is passed on as an empty address, which the test body
                        // rejects.
                        const std::uint16_t port = closedPort();
                        return port == 0 ? std::string()
                                         : "http://127.0.0.1:" + std::to_string(port) + "/clip.mp4";
                    },
                    "\n无法连接到站点：请检查网络连接和代理设置后重试。"}),
    [](const auto& param) { return std::string(param.param.name); });

// --- Stopping a download -------------------------------------------------------------------

class StoppingADownload : public EndToEnd {
protected:
    // Starts "下载视频" of the large clip from a slow server and returns the
    // job's process group once the download is under way.
    pid_t startSlowDownload() {
        parse(q(slow.url(Media::large())));
        EXPECT_EQ(text("statusLabel"), kParsed) << s(text("errorLabel"));
        click("downloadButton");
        EXPECT_TRUE(busy());
        // Filled on each poll, so the value from the last poll is what gets returned.
        std::vector<pid_t> groups;
        const bool running =
            waitUntil(
                [&] {
                    groups = runningJobGroups();
                    // Stops early if the model went idle (the download ended or failed), so a
                    // failure does not take the full 120 s. Otherwise it waits for exactly one job
                    // group and a first progress report.
                    return !app->model()->busy() ||
                           (groups.size() == 1 && app->model()->progress().value_or(0) > 0);
                },
                120s)
                .has_value();
        // Reaching the wait's end through the idle branch still fails here, because the model must
        // be busy.
        EXPECT_TRUE(running && app->model()->busy())
            << "the download did not get under way: " << s(text("statusLabel"));
        // Anything other than exactly one group returns 0, which the callers reject with
        // ASSERT_GT.
        return groups.size() == 1 ? groups.front() : 0;
    }

    // The slow option keeps the download running long enough to cancel it or quit during it.
    LoopbackServer slow{Media::root(), {.slow = true}};
};

TEST_F(StoppingADownload, CancelLeavesTheRunFolderAndNoProcessOfTheJob) {
    const pid_t group = startSlowDownload();
    ASSERT_GT(group, 0);
    const fs::path run = app->model()->runFolder().value_or(fs::path());
    ASSERT_EQ(run.parent_path(), saveLocation());

    // The processes must be visible before the cancel, or the empty result after it would prove
    // nothing.
    ASSERT_FALSE(leftOverJobProcesses(group).empty()) << "the job's processes are seen";
    click("cancelButton");
    // Read before the event loop runs again: output lines already on their
    // way may still report progress until the job's end.
    EXPECT_EQ(app->model()->status(), "正在取消…");
    waitForIdle(30s);

    EXPECT_EQ(text("statusLabel"), "已取消，未完成文件保留在本次下载目录。");
    EXPECT_FALSE(shown("errorLabel"));
    EXPECT_FALSE(shown("progressBar"));
    EXPECT_FALSE(shown("fileActions"));
    const QString log = shownLog();
    // The log may or may not end with a newline after the folder line; both forms are accepted.
    EXPECT_TRUE(log.endsWith(q("未完成目录：" + run.string() + "\n")) ||
                log.endsWith(q("未完成目录：" + run.string())))
        << s(log.right(300));
    expectOnlyToolOutput(log);
    ASSERT_TRUE(fs::is_directory(run));
    // A non-zero size shows the partial download was left in the run folder, not deleted.
    EXPECT_GT(bytesIn(run), 0u) << "the unfinished file stays";
    const auto left = leftOverJobProcesses(group);
    EXPECT_TRUE(left.empty()) << describe(left);
}

TEST_F(StoppingADownload, EndAndQuitEndsTheApplicationThreeSecondsLaterWithNoProcessLeft) {
    const pid_t group = startSlowDownload();
    ASSERT_GT(group, 0);
    const fs::path run = app->model()->runFolder().value_or(fs::path());

    ASSERT_FALSE(leftOverJobProcesses(group).empty()) << "the job's processes are seen";
    // Set before quitting, so the quit question is answered with "end and quit" without a dialog.
    answer = app::QuitAnswer::endAndQuit;
    QElapsedTimer clock;
    clock.start();
    quitFromMenu();
    // Exactly one question is asked, and the cancel begins at once.
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(app->model()->status(), "正在取消…");

    ASSERT_TRUE(waitUntil([&] { return terminations > 0; }, 15s));
    const qint64 elapsed = clock.elapsed();
    // Termination is expected about three seconds after the quit: at least 2.9 s, and under 7 s to
    // allow for a slow machine.
    EXPECT_GE(elapsed, 2900);
    EXPECT_LT(elapsed, 7000);
    EXPECT_EQ(terminations, 1);
    const auto left = leftOverJobProcesses(group);
    EXPECT_TRUE(left.empty()) << describe(left);

    app.reset(); // what follows the end of the event loop in main()
    EXPECT_TRUE(fs::is_directory(run)) << "the unfinished files stay";
    EXPECT_TRUE(leftOverJobProcesses(group).empty());
}

TEST_F(StoppingADownload, KeepDownloadingLetsTheDownloadComplete) {
    parse(q(slow.url(Media::mp4())));
    ASSERT_EQ(text("statusLabel"), kParsed) << s(text("errorLabel"));
    click("downloadButton");
    // Waits until the job's processes appear, or until the model is idle if the small clip
    // finished first.
    ASSERT_TRUE(
        waitUntil([&] { return !app->model()->busy() || !runningJobGroups().empty(); }, 120s));
    // If the download already ended, the quit question would not be asked, so the test stops here.
    ASSERT_TRUE(busy()) << "finished before the question: " << s(text("statusLabel"));
    const QString status = text("statusLabel");

    answer = app::QuitAnswer::keepDownloading;
    // close() returns false because the window refused to close, and no termination is scheduled.
    EXPECT_FALSE(app->window()->close());
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(app->window()->isVisible());
    EXPECT_FALSE(app->delegate().terminationPending());
    EXPECT_TRUE(busy());

    // The download that was kept finishes normally and saves its file, and the application never
    // terminates.
    waitForIdle();
    const fs::path file = expectSaved();
    EXPECT_FALSE(file.empty());
    EXPECT_EQ(terminations, 0);
}

// --- Signing in through a browser's cookies -----------------------------------------------

// A site that shows its video only to a signed-in visitor, and the visitor's
// Firefox profile in a home folder of the test's own.
TEST_F(EndToEnd, AVideoBehindASignInIsSavedWithTheFirefoxCookiesChosen) {
    const lumenkite::testing::SignInCookie cookie{"127.0.0.1", "lk_session", "window-7d21"};
    TempDir home;
    lumenkite::testing::ScopedEnvironment environment;
    // HOME and XDG_CONFIG_HOME point into the temporary home, so the Firefox profile written below
    // is the one a lookup under HOME finds.
    environment.set("HOME", home.path().string());
    environment.set("XDG_CONFIG_HOME", (home.path() / ".config").string());
    lumenkite::testing::writeFirefoxProfile(home.path() / ".mozilla/firefox", cookie);
    TempDir site;
    // The server serves the members page only to requests carrying "lk_session=window-7d21".
    LoopbackServer server(lumenkite::testing::writeMembersSite(site.path()),
                          {.cookie = cookie.name + "=" + cookie.value});
    const QString address = q(server.url(lumenkite::testing::kMembersSitePage));

    EXPECT_EQ(find<QComboBox>("browserPicker")->currentText(), "不读取登录状态");
    // The first parse is made without cookies, so the site answers 403 and the failure shows in
    // the error label.
    parse(address);
    EXPECT_EQ(text("statusLabel"), "处理未完成");
    EXPECT_THAT(s(text("errorLabel")), ::testing::HasSubstr("HTTP Error 403: Forbidden"));

    pickBrowser(QStringLiteral("Firefox"));
    // Return re-parses the address still in the field, this time with Firefox's cookies.
    pressReturnInAddressField();
    waitForIdle();
    ASSERT_EQ(text("statusLabel"), kParsed) << s(text("errorLabel"));
    EXPECT_TRUE(text("titleLabel").startsWith(q(lumenkite::testing::kMembersSiteTitle)));

    click("downloadButton");
    ASSERT_TRUE(busy());
    waitForIdle();
    const fs::path file = expectSaved();
    ASSERT_FALSE(file.empty());
    // An equal size shows the served clip arrived whole rather than as an error page.
    EXPECT_EQ(fs::file_size(file), fs::file_size(Media::root() / Media::mp4()));
}

// --- File names and the save location -----------------------------------------------------

TEST_F(EndToEnd, ALongChineseTitleWithASlashBecomesAFileNameThatPlays) {
    // yt-dlp's generic extractor takes the title from the address's last
    // segment, decoded, so an encoded slash ends up inside the title.
    std::string name;
    // Each repetition is 14 Chinese characters, 42 bytes in UTF-8, so 5 give 210 bytes. With
    // "长标题甲乙/" (16 bytes) the title is 226 bytes.
    for (int i = 0; i < 5; ++i) {
        name += "这是一个非常长的中文视频标题";
    }
    const std::string title = "长标题甲乙/" + name;
    ASSERT_GT(title.size(), 150u);
    TempDir site;
    // The file lies where the decoded address points, in a folder named by the part before the
    // slash.
    fs::create_directories(site.path() / "长标题甲乙");
    fs::copy_file(Media::root() / Media::mp4(), site.path() / "长标题甲乙" / (name + ".mp4"));
    LoopbackServer server(site.path());
    // The whole title is percent-encoded, the slash included as %2F, so the address keeps a single
    // last segment.
    const QByteArray encoded = QUrl::toPercentEncoding(q(title + ".mp4"));
    parse(q(server.url(encoded.toStdString())));
    ASSERT_EQ(text("statusLabel"), kParsed) << s(text("errorLabel"));
    EXPECT_EQ(text("titleLabel"), q(title));

    click("downloadAndPlayButton");
    ASSERT_TRUE(busy());
    waitForIdle();
    const fs::path file = expectSaved();
    ASSERT_FALSE(file.empty());
    const std::string fileName = file.filename().string();
    // A file name of at most 255 bytes keeps within the usual per-name limit of filesystems.
    EXPECT_LE(fileName.size(), 255u);
    // Invalid UTF-8 turns into replacement characters on the way through QString, so the round
    // trip differs from the original.
    EXPECT_EQ(QString::fromUtf8(fileName.c_str()).toUtf8().toStdString(), fileName)
        << "not valid UTF-8";
    // The text before the slash must survive into the file name.
    EXPECT_NE(fileName.find("长标题甲乙"), std::string::npos) << fileName;
    expectPlaying(file);
}

TEST_F(EndToEnd, ASaveLocationDeletedAfterItWasChosenIsNamedInTheMessage) {
    LoopbackServer server(Media::root());
    parse(q(server.url(Media::mp4())));
    ASSERT_EQ(text("statusLabel"), kParsed) << s(text("errorLabel"));

    // Choose the folder in the real folder dialog: type its path, confirm.
    const fs::path chosen = saveLocation() / "选好的位置";
    fs::create_directory(chosen);
    bool answered = false;
    // Clicking the folder button blocks in the modal dialog, so this timer runs inside the
    // dialog's event loop and answers it from there.
    QTimer dialogWatch;
    dialogWatch.setInterval(50);
    QObject::connect(&dialogWatch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        // Stopped at once so the dialog is answered only once.
        dialogWatch.stop();
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QPushButton* confirm = nullptr;
        // The confirm button is found by its label; the loop keeps the last match.
        for (auto* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("保存到这里")) {
                confirm = button;
            }
        }
        if (name == nullptr || confirm == nullptr) {
            dialog->reject();
            return;
        }
        // QTest types ASCII only; the path comes as an input method commits it.
        name->setFocus();
        QInputMethodEvent typing;
        typing.setCommitString(q(chosen.string()));
        QCoreApplication::sendEvent(name, &typing);
        QTest::mouseClick(confirm, Qt::LeftButton);
        answered = true;
    });
    dialogWatch.start();
    click("folderButton"); // returns when the modal dialog has closed
    dialogWatch.stop();
    ASSERT_TRUE(answered) << "no folder dialog with a \"保存到这里\" button";
    settle();
    auto* folderButton = find<QPushButton>("folderButton");
    // The button shows the folder's own name, and its tooltip shows the full path.
    EXPECT_EQ(folderButton->text(), "选好的位置");
    EXPECT_EQ(folderButton->toolTip(), q(chosen.string()));

    // The chosen folder is empty, so fs::remove deletes it.
    fs::remove(chosen);
    const QString log = shownLog();
    click("downloadButton");

    // The missing location is caught before any job starts.
    EXPECT_FALSE(busy());
    EXPECT_EQ(text("errorLabel"),
              q("保存位置“" + chosen.string() + "”不存在，请重新选择保存位置。"));
    EXPECT_EQ(text("statusLabel"), "下载未开始") << "not the parse's status beside the error";
    // Nothing is added to the log when the download is refused.
    EXPECT_EQ(shownLog(), log);
    settle();
    EXPECT_EQ(folderButton->text(), "选好的位置");
    EXPECT_TRUE(shown("videoRow"));
    EXPECT_TRUE(find<QPushButton>("downloadButton")->isEnabled());
    EXPECT_FALSE(app->model()->runFolder());
    EXPECT_FALSE(fs::exists(chosen)) << "the save location is not made again";
    // Still empty: the chosen folder is gone and no run folder was made.
    EXPECT_TRUE(fs::is_empty(saveLocation()));
}

} // namespace
} // namespace lumenkite::e2e
