/*
 * Provides helpers for end-to-end tests that drive the real application window and inspect the
 * processes and files a job leaves behind. Process helpers read snapshots of the process table to
 * find the groups of running jobs and to check that nothing survives a job. probedStreams runs the
 * built ffprobe on a saved file, and closedPort finds a loopback port with no listener. WindowTest
 * builds the application in SetUp, then works its controls only through widgets found by object
 * name, letting the event loop settle before it reads what is shown.
 */
#include "tests/e2e/E2ESupport.h"

#include "app/MediaSide.h"
#include "process/ProcessTask.h"
#include "process/ToolDirectory.h"
#include "tests/support/RequireTools.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMediaPlayer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace lumenkite::e2e {

namespace fs = std::filesystem;

const char* const kFailureHint = "\n请检查视频是否公开、网络是否可达；若站点要求登录，可手动选择读"
                                 "取本机浏览器登录状态后重新解析。"
                                 "地区或 DRM 限制仍可能导致失败。";

// Reads the process table once; the pid of each live direct child whose command line mentions
// yt-dlp is taken as a group id.
std::vector<pid_t> runningJobGroups() {
    std::vector<pid_t> groups;
    for (const auto& entry : processTable()) {
        // The launcher: its process id names the group it made for the job
        // (it leaves that group itself once yt-dlp is in it).
        if (entry.parent == ::getpid() && entry.state != 'Z' &&
            entry.commandLine.find("yt-dlp") != std::string::npos) {
            groups.push_back(entry.pid);
        }
    }
    return groups;
}

// Takes a single snapshot so that the ancestry walk below sees the same processes as the loop.
std::vector<ProcessEntry> leftOverJobProcesses(pid_t group) {
    const std::vector<ProcessEntry> table = processTable();
    std::vector<ProcessEntry> left;
    for (const auto& entry : table) {
        // A zombie has already ended, so it is not counted even if it is still in the group.
        if (entry.state == 'Z') {
            continue;
        }
        const bool inGroup = entry.group == group;
        // Also catches yt-dlp or ffmpeg processes that left the job's group but still descend from
        // this test process.
        const bool toolBelowUs = (entry.commandLine.find("yt-dlp") != std::string::npos ||
                                  entry.commandLine.find("ffmpeg") != std::string::npos) &&
                                 testing::isDescendantOf(entry.pid, ::getpid(), table);
        if (inGroup || toolBelowUs) {
            left.push_back(entry);
        }
    }
    return left;
}

// Writes one line per process and cuts each command line to 200 characters; an empty list gives an
// empty string.
std::string describe(const std::vector<ProcessEntry>& processes) {
    std::string text;
    for (const auto& entry : processes) {
        text += std::to_string(entry.pid) + " (parent " + std::to_string(entry.parent) +
                ", group " + std::to_string(entry.group) + ", state " + entry.state +
                "): " + entry.commandLine.substr(0, 200) + "\n";
    }
    return text;
}

std::vector<std::string> probedStreams(const fs::path& file) {
    auto task = ProcessTask::create();
    std::vector<std::string> streams;
    // Runs ungrouped with a 60-second limit; csv=p=0 prints each stream's values separated by
    // commas, without a section prefix.
    const RunResult result =
        task->run(testing::builtToolDirectory() / "ffprobe",
                  {"-v", "error", "-show_entries", "stream=codec_type,height", "-of", "csv=p=0",
                   file.string()},
                  RunOptions{.grouped = false, .timeLimit = std::chrono::milliseconds(60000)},
                  [&streams](std::string_view line) {
                      if (!line.empty()) {
                          // A line without a comma gets one appended, so "audio" becomes "audio,",
                          // matching the "<type>,<height>" form of "video,256".
                          streams.push_back(std::string(line) +
                                            (line.find(',') == std::string_view::npos ? "," : ""));
                      }
                  });
    // A nonzero status discards any lines already collected, so callers see only a complete list
    // or none.
    if (result.status != 0) {
        return {};
    }
    return streams;
}

std::uint16_t closedPort() {
    // Socket failure returns 0, which is also the result when bind or getsockname fails below.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back in network byte
    // order.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd); // never listened on: connections are refused
    return port;
}

// --- WindowTest -----------------------------------------------------------------

WindowTest::WindowTest() = default;

WindowTest::~WindowTest() {
    // The reset must be explicit: members are destroyed in reverse order, so saveLocation_ would
    // otherwise be removed before app.
    app.reset(); // cancels a job still running and waits for the model
}

void WindowTest::SetUp() {
    // The desktop services are kept, but resources come from the build and downloads go to the
    // test's own temporary folder.
    ModelDependencies dependencies = app::desktopDependencies();
    dependencies.resourceDirectory = testing::builtResourceDirectory();
    dependencies.downloadsFolder = saveLocation();
    app::LumenkiteApp::Options options;
    // Counts each quit question and returns whatever `answer` holds at that moment, so a test sets
    // `answer` before triggering the question.
    options.ask = [this] {
        ++questions;
        return answer;
    };
    // Only counts the request instead of quitting, so the test process keeps running.
    options.endApplication = [this] { ++terminations; };
    app = std::make_unique<app::LumenkiteApp>(std::move(dependencies), std::move(options));
    app->show();
    // A failed assertion here stops the test before its body runs.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window()));
    LUMENKITE_REQUIRE_TOOLS(app->model()->toolsReady(),
                            "the built Tools folder is incomplete: run scripts/setup");
}

QString WindowTest::text(const char* labelName) const {
    // Settling first lets queued updates reach the label; a missing label gives an empty string
    // plus the failure that find records.
    settle();
    const QLabel* label = find<QLabel>(labelName);
    return label ? label->text() : QString();
}

bool WindowTest::shown(const char* name) const {
    settle();
    // Uses findChild directly instead of find, so a widget that does not exist simply counts as
    // not shown, with no failure.
    const QWidget* widget = app->window()->findChild<QWidget*>(QLatin1String(name));
    return widget != nullptr && widget->isVisibleTo(app->window());
}

void WindowTest::click(const char* name) {
    auto* button = find<QPushButton>(name);
    ASSERT_NE(button, nullptr);
    // Settles after the lookup so the visibility and enabled checks see the window's latest state.
    settle();
    ASSERT_TRUE(button->isVisibleTo(app->window())) << name << " is hidden";
    ASSERT_TRUE(button->isEnabled()) << name << " is disabled";
    QTest::mouseClick(button, Qt::LeftButton);
}

void WindowTest::clearAddressField() {
    auto* field = find<QLineEdit>("addressField");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isEnabled());
    field->setFocus();
    // Select-all then Backspace, so the field's own edit handling runs just as it does for a user.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
}

void WindowTest::typeAddress(const QString& text) {
    ASSERT_NO_FATAL_FAILURE(clearAddressField());
    QTest::keyClicks(find<QLineEdit>("addressField"), text);
}

void WindowTest::pasteAddress(const QString& text) {
    ASSERT_NO_FATAL_FAILURE(clearAddressField());
    auto* field = find<QLineEdit>("addressField");
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    // Confirms the clipboard round trip actually put the text into the field.
    ASSERT_EQ(field->text(), text) << "the paste did not reach the field";
}

void WindowTest::pressReturnInAddressField() {
    auto* field = find<QLineEdit>("addressField");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
}

void WindowTest::pick(const char* pickerName, const QString& label) {
    auto* picker = find<QComboBox>(pickerName);
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->isEnabled());
    picker->setFocus();
    const int wanted = picker->findText(label);
    ASSERT_GE(wanted, 0) << label.toStdString();
    // Each loop is capped at the item count, so a picker that ignores keys cannot loop forever;
    // from index 0 to a wanted index of 2, it presses Down twice.
    for (int step = 0; picker->currentIndex() > wanted && step < picker->count(); ++step) {
        QTest::keyClick(picker, Qt::Key_Up);
    }
    for (int step = 0; picker->currentIndex() < wanted && step < picker->count(); ++step) {
        QTest::keyClick(picker, Qt::Key_Down);
    }
    ASSERT_EQ(picker->currentText(), label);
}

void WindowTest::pickQuality(const QString& label) {
    pick("qualityPicker", label);
}

void WindowTest::pickBrowser(const QString& label) {
    pick("browserPicker", label);
}

QString WindowTest::shownLog() {
    auto* toggle = find<QToolButton>("logToggle");
    // Clicks only when collapsed, so calling this twice does not close the log again.
    if (toggle != nullptr && !toggle->isChecked()) {
        QTest::mouseClick(toggle, Qt::LeftButton);
    }
    settle();
    const auto* view = find<QPlainTextEdit>("logView");
    return view ? view->toPlainText() : QString();
}

bool WindowTest::busy() const {
    // The window counts as busy while the cancel button is shown.
    return shown("cancelButton");
}

void WindowTest::waitForIdle(std::chrono::milliseconds deadline) {
    // The model says when the job has ended; the window follows on its next
    // pass, which the extra turns of the event loop let run.
    ASSERT_TRUE(waitUntil([this] { return !app->model()->busy(); }, deadline))
        << "still " << text("statusLabel").toStdString();
    // The window then gets up to five seconds to hide its busy controls after the model is idle.
    ASSERT_TRUE(waitUntil([this] { return !busy(); }, std::chrono::seconds(5)));
}

void WindowTest::parse(const QString& address) {
    typeAddress(address);
    pressReturnInAddressField();
    // Busy must hold right after Return; if not, the error label's text explains why the parse did
    // not start.
    ASSERT_TRUE(busy()) << text("errorLabel").toStdString();
    EXPECT_EQ(text("statusLabel"), "正在解析视频链接…");
    waitForIdle();
}

QMediaPlayer* WindowTest::mediaPlayer() const {
    auto* view = app->window()->findChild<QWidget*>(QStringLiteral("playerView"));
    app::MediaSide* side = app::mediaSide();
    // Returns null if either the player view or the media side is missing.
    return view && side ? qobject_cast<QMediaPlayer*>(side->mediaObjectIn(view)) : nullptr;
}

QVideoSink* WindowTest::videoSink() const {
    auto* video = app->window()->findChild<QVideoWidget*>(QStringLiteral("videoWidget"));
    return video ? video->videoSink() : nullptr;
}

void WindowTest::expectPlaying(const fs::path& file) {
    ASSERT_TRUE(shown("playerView"));
    EXPECT_FALSE(shown("placeholder"));
    QMediaPlayer* player = mediaPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->source(), QUrl::fromLocalFile(QString::fromStdString(file.string())));
    QVideoSink* sink = videoSink();
    ASSERT_NE(sink, nullptr);
    QImage picture;
    // `picture` keeps the last frame converted while polling; it is valid only if playback state
    // and frame both succeed within 60 seconds.
    const bool playing = waitUntil(
                             [&] {
                                 if (player->playbackState() != QMediaPlayer::PlayingState) {
                                     return false;
                                 }
                                 QVideoFrame frame = sink->videoFrame();
                                 if (!frame.isValid()) {
                                     return false;
                                 }
                                 picture = frame.toImage();
                                 return !picture.isNull();
                             },
                             std::chrono::seconds(60))
                             .has_value();
    ASSERT_TRUE(playing) << "state " << player->playbackState() << ", media status "
                         << player->mediaStatus() << ", error "
                         << player->errorString().toStdString() << ", playback error '"
                         << text("playbackErrorLabel").toStdString() << "'";
    EXPECT_FALSE(shown("playbackErrorLabel"));
    // A real picture of the test pattern, not a blank frame.
    const QRgb first = picture.pixel(0, 0);
    bool varied = false;
    // Samples every seventh pixel along both axes and stops at the first that differs from the
    // corner; a frame 256 pixels high is checked on 37 rows.
    for (int y = 0; y < picture.height() && !varied; y += 7) {
        for (int x = 0; x < picture.width() && !varied; x += 7) {
            varied = picture.pixel(x, y) != first;
        }
    }
    EXPECT_TRUE(varied) << "the frame is of one colour";
}

void WindowTest::expectOnlyToolOutput(const QString& log) {
    // Each log line must not start like a JSON document or like one of the LK_PROGRESS or LK_FILE
    // marker lines.
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        EXPECT_FALSE(line.startsWith(QLatin1Char('{'))) << line.left(200).toStdString();
        EXPECT_FALSE(line.startsWith(QLatin1String("LK_PROGRESS:"))) << line.toStdString();
        EXPECT_FALSE(line.startsWith(QLatin1String("LK_FILE:"))) << line.toStdString();
    }
}

} // namespace lumenkite::e2e
