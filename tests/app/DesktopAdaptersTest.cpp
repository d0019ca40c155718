// The Qt desktop adapters against a private desktop (tests/app/PrivateDesktop):
// the file manager over org.freedesktop.FileManager1 with a stand-in service
// on the private bus and xdg-open as the fallback, the folder dialog driven
// like a user would, and the media player on real files.

#include "app/MediaSide.h"
#include "app/QtFileManager.h"
#include "app/QtFolderChooser.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/PrivateDesktop.h"
#include "tests/app/StandInService.h"
#include "tests/support/Loopback.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QImage>
#include <QMediaPlayer>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace lumenkite::app::testing {
namespace {

namespace fs = std::filesystem;
using lumenkite::testing::Media;
using lumenkite::testing::TempDir;

// "file://" and the path with every byte outside letters, digits, "-._~"
// and "/" percent-encoded: the form a file manager or xdg-open must get for
// the names these tests use.
std::string fileUri(const fs::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : path.string()) {
        if (std::isalnum(c) ||
            std::string_view("-._~/").find(static_cast<char>(c)) != std::string_view::npos) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xF];
        }
    }
    return uri;
}

std::vector<std::vector<std::string>> xdgOpenCalls() {
    return PrivateDesktop::current().xdgOpenCalls();
}

// org.freedesktop.FileManager1 on a connection of its own to the private
// bus: keeps every call and answers it, or fails it as a broken file manager
// would.
class StandInFileManager : public StandInService {
public:
    enum class Answer { success, failure };

    explicit StandInFileManager(Answer answer)
        : StandInService(QStringLiteral("lumenkite-stand-in-file-manager"),
                         QStringLiteral("org.freedesktop.FileManager1"),
                         QStringLiteral("/org/freedesktop/FileManager1")),
          answer_(answer) {}

    QString introspect(const QString&) const override {
        return QStringLiteral(R"(<interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" name="uris" direction="in"/>
    <arg type="s" name="startupId" direction="in"/></method>
</interface>)");
    }

protected:
    void answer(const QDBusMessage& message, const QDBusConnection& connection) override {
        connection.send(
            answer_ == Answer::success
                ? message.createReply()
                : message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                           QStringLiteral("no window")));
    }

private:
    Answer answer_;
};

// Stands in for the launcher while installed, so a test can tell that no
// URL was opened at all.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    Q_INVOKABLE void open(const QUrl& url) { opened << url; }
    QList<QUrl> opened;
};

// A downloaded file whose folder and name hold blanks, Chinese and a '%'.
class FileManagerTest : public ::testing::Test {
protected:
    FileManagerTest() {
        PrivateDesktop::current().forgetXdgOpenCalls();
        fs::create_directories(folder);
        std::ofstream(file) << "video";
    }

    // Waits for the first xdg-open and returns what it was given.
    std::vector<std::string> awaitXdgOpen() {
        EXPECT_TRUE(waitUntil([] { return !xdgOpenCalls().empty(); })) << "xdg-open never ran";
        const auto calls = xdgOpenCalls();
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? std::vector<std::string>{} : calls.front();
    }

    TempDir dir;
    fs::path folder = dir.path() / "岚舟 下载";
    fs::path file = folder / "山间 小路 100%.mp4";
    QtFileManager fileManager;
};

enum class Service { answers, fails, absent };

struct ShowCase {
    const char* name;
    Service service;
};

void PrintTo(const ShowCase& showCase, std::ostream* out) {
    *out << showCase.name;
}

class ShowSelectedTest : public FileManagerTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShowSelectedTest, SelectsTheFileOrElseOpensItsFolder) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    std::optional<StandInFileManager> standIn;
    if (GetParam().service != Service::absent) {
        standIn.emplace(GetParam().service == Service::answers
                            ? StandInFileManager::Answer::success
                            : StandInFileManager::Answer::failure);
    }

    std::optional<UrlRecorder> recorder;
    if (GetParam().service == Service::answers) {
        recorder.emplace(); // nothing may be opened, checked below
    }
    fileManager.showSelected(file, [] {});

    if (standIn) {
        ASSERT_TRUE(waitUntil([&] { return !standIn->calls().empty(); })) << "ShowItems never came";
        const auto calls = standIn->calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].member.toStdString(), "ShowItems");
        EXPECT_EQ(calls[0].signature.toStdString(), "ass") << "the URIs, then a startup id";
        ASSERT_EQ(calls[0].arguments.size(), 2);
        std::vector<std::string> uris;
        for (const QString& uri : calls[0].arguments[0].toStringList()) {
            uris.push_back(uri.toStdString());
        }
        EXPECT_EQ(uris, std::vector<std::string>{fileUri(file)});
    }

    if (GetParam().service == Service::answers) {
        standIn->flushAnswers();
        settle();
        EXPECT_TRUE(recorder->opened.isEmpty())
            << "opened " << recorder->opened.value(0).toString().toStdString()
            << " although the file manager answered";
    } else {
        const auto arguments = awaitXdgOpen();
        EXPECT_EQ(arguments, std::vector<std::string>{fileUri(folder)});
    }
}

INSTANTIATE_TEST_SUITE_P(FileManager1, ShowSelectedTest,
                         ::testing::Values(ShowCase{"Answers", Service::answers},
                                           ShowCase{"FailsTheCall", Service::fails},
                                           ShowCase{"NotOnTheBus", Service::absent}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(FileManagerTest, OpenHandsTheEncodedFileUrlToXdgOpenAsOneArgument) {
    for (const fs::path& location : {file, folder}) {
        SCOPED_TRACE(location.string());
        PrivateDesktop::current().forgetXdgOpenCalls();
        fileManager.open(location, [] {});
        const auto arguments = awaitXdgOpen();
        ASSERT_EQ(arguments, std::vector<std::string>{fileUri(location)});
        EXPECT_EQ(QUrl(QString::fromStdString(arguments[0])).toLocalFile().toStdString(),
                  location.string());
    }
}

// Run by its own CTest entry with LUMENKITE_TEST_SESSION_BUS=none.
using WithoutSessionBusTest = FileManagerTest;

TEST_F(WithoutSessionBusTest, ShowSelectedOpensTheFolder) {
    if (PrivateDesktop::current().hasSessionBus()) {
        GTEST_SKIP() << "this process has a session bus";
    }
    ASSERT_FALSE(QDBusConnection::sessionBus().isConnected());
    fileManager.showSelected(file, [] {});
    EXPECT_EQ(awaitXdgOpen(), std::vector<std::string>{fileUri(folder)});
}

// --- Folder chooser ------------------------------------------------------------------

// Answers the next modal QFileDialog with `act` once it is on screen. The
// timer goes with the test if no dialog ever comes.
class DialogDriver {
public:
    explicit DialogDriver(std::function<void(QFileDialog&)> act) : act_(std::move(act)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog != nullptr && dialog->isVisible()) {
                timer_.stop();
                seen = true;
                act_(*dialog);
            }
        });
        timer_.start(10);
    }
    bool seen = false;

private:
    std::function<void(QFileDialog&)> act_;
    QTimer timer_;
};

QAbstractButton* buttonLabelled(QFileDialog& dialog, const QString& text) {
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (button->text() == text && button->isVisible()) {
            return button;
        }
    }
    return nullptr;
}

class FolderChooserTest : public ::testing::Test {
protected:
    FolderChooserTest() { fs::create_directories(chosen); }
    TempDir dir;
    fs::path start = dir.path();
    fs::path chosen = dir.path() / "中文 目录";
    QtFolderChooser chooser;
};

TEST_F(FolderChooserTest, ConfirmingReturnsTheChosenFolder) {
    DialogDriver driver([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
        EXPECT_FALSE(dialog.testOption(QFileDialog::ReadOnly)) << "new folders must be allowed";
        EXPECT_EQ(dialog.labelText(QFileDialog::Accept), "保存到这里");
        EXPECT_EQ(fs::path(dialog.directory().absolutePath().toStdString()), start);
        auto* newFolder = dialog.findChild<QAbstractButton*>(QStringLiteral("newFolderButton"));
        ASSERT_NE(newFolder, nullptr);
        EXPECT_TRUE(newFolder->isVisible() && newFolder->isEnabled());

        QAbstractButton* confirm = buttonLabelled(dialog, QStringLiteral("保存到这里"));
        ASSERT_NE(confirm, nullptr) << "no button reads 保存到这里";
        dialog.selectFile(QString::fromStdString(chosen.filename().string()));
        confirm->click();
        if (dialog.isVisible()) {
            ADD_FAILURE() << "the dialog did not take the folder";
            dialog.reject();
        }
    });
    const auto answer = chooser.chooseFolder(start);
    EXPECT_TRUE(driver.seen);
    EXPECT_EQ(answer, std::optional<fs::path>(chosen));
}

TEST_F(FolderChooserTest, CancellingReturnsNothing) {
    DialogDriver driver([](QFileDialog& dialog) {
        QAbstractButton* cancel = buttonLabelled(dialog, dialog.labelText(QFileDialog::Reject));
        ASSERT_NE(cancel, nullptr);
        cancel->click();
        if (dialog.isVisible()) {
            ADD_FAILURE() << "the cancel button did not close the dialog";
            dialog.reject();
        }
    });
    EXPECT_EQ(chooser.chooseFolder(start), std::nullopt);
    EXPECT_TRUE(driver.seen);
}

// --- Media player ----------------------------------------------------------------------

// One player and the reports of its failure observation.
class MediaPlayerTest : public ::testing::Test {
protected:
    // The players of the media library in the build's resource directory,
    // the library the application opens.
    void open(const fs::path& file) {
        MediaSide* side = mediaSide();
        ASSERT_NE(side, nullptr) << "the media library did not load";
        player = side->makePlayer(file);
        mediaPlayer = qobject_cast<QMediaPlayer*>(side->mediaObject(player.get()));
        ASSERT_NE(mediaPlayer, nullptr);
        observation = player->observeFailure([this] { ++failures; });
    }
    QMediaPlayer& media() { return *mediaPlayer; }
    // Both ways the player tells of a failed file have been taken.
    bool failed() {
        return media().error() != QMediaPlayer::NoError &&
               media().mediaStatus() == QMediaPlayer::InvalidMedia;
    }

    TempDir dir;
    std::shared_ptr<MediaPlayer> player;
    QMediaPlayer* mediaPlayer = nullptr;
    std::unique_ptr<PlaybackObservation> observation;
    int failures = 0;
};

TEST_F(MediaPlayerTest, PlaysARealMp4) {
    ASSERT_NO_FATAL_FAILURE(open(Media::root() / Media::mp4()));
    player->play();
    ASSERT_TRUE(waitUntil([&] {
        return media().playbackState() == QMediaPlayer::PlayingState && media().position() > 0;
    })) << "state "
        << media().playbackState() << ", status " << media().mediaStatus() << ", error "
        << media().errorString().toStdString();
    EXPECT_EQ(failures, 0);
    player->pause();
    EXPECT_TRUE(waitUntil([&] { return media().playbackState() == QMediaPlayer::PausedState; }));
}

// The subtitle text over a playing video, as the screen shows it: on xcb
// the video is a native window of its own, and the text must be drawn above
// it, not into the window's backing store below it.
TEST_F(MediaPlayerTest, SubtitlesShowOnScreenAboveThePlayingVideo) {
#if defined(__SANITIZE_ADDRESS__)
    // The video draws through the system's software GL renderer, which is
    // unloaded at exit with a few of its blocks still held: what it keeps
    // is not ours to find.
    const __lsan::ScopedDisabler systemRenderer;
#endif
    // Two seconds of a white picture, then two of a black one.
    const fs::path clip = dir.path() / "字幕 [x].mp4";
    fs::copy_file(Media::root() / fs::path(Media::subtitled()).parent_path() / "video.mp4", clip);
    lumenkite::testing::writeFile(dir.path(), "字幕 [x].zh-Hans.srt",
                                  "1\n00:00:00,000 --> 00:00:04,000\n明亮画面上的字幕\n");
    ASSERT_NO_FATAL_FAILURE(open(clip));
    QWidget window;
    window.resize(640, 420);
    QWidget* view = mediaSide()->makePlayerView(&window);
    view->setGeometry(window.rect());
    window.show();
    mediaSide()->attach(view, player.get());
    player->play();
    ASSERT_TRUE(waitUntil([&] { return media().position() > 300; }));
    player->pause();
    QWidget* box = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        box = view->findChild<QWidget*>(QStringLiteral("subtitleOverlay"));
        return box != nullptr && box->isVisible();
    }));
    EXPECT_EQ(box->property("text").toString(), QStringLiteral("明亮画面上的字幕"));
    // Frames and the box reach the screen.
    waitUntil([] { return false; }, std::chrono::milliseconds(700));
    settle();
    const QImage screen = window.screen()->grabWindow(0).toImage();
    const QRect onScreen(box->mapToGlobal(QPoint(0, 0)), box->size());
    EXPECT_EQ(screen.pixelColor(onScreen.topLeft() + QPoint(2, 2)), QColor(0x14, 0x14, 0x14))
        << "the box's ground, above the video";
    int white = 0;
    for (int x = onScreen.left(); x <= onScreen.right(); ++x) {
        for (int y = onScreen.top(); y <= onScreen.bottom(); ++y) {
            white += screen.pixelColor(x, y) == QColor(Qt::white) ? 1 : 0;
        }
    }
    EXPECT_GT(white, 20) << "white letters in it";
    const QColor above = screen.pixelColor(onScreen.center().x(), onScreen.top() - 4);
    EXPECT_GT(above.lightness(), 230) << "the white frame of the video just above it";
    mediaSide()->attach(view, nullptr);
}

struct BrokenFile {
    const char* name;
    const char* contents; // nullptr: the file does not exist
};

void PrintTo(const BrokenFile& file, std::ostream* out) {
    *out << file.name;
}

class BrokenFileTest : public MediaPlayerTest, public ::testing::WithParamInterface<BrokenFile> {
protected:
    fs::path brokenFile() {
        const fs::path file = dir.path() / "坏 文件.mp4";
        if (GetParam().contents != nullptr) {
            std::ofstream(file) << GetParam().contents;
        }
        return file;
    }
};

TEST_P(BrokenFileTest, FailureIsReportedExactlyOnce) {
    ASSERT_NO_FATAL_FAILURE(open(brokenFile()));
    player->play();
    ASSERT_TRUE(waitUntil([&] { return failures > 0 && failed(); }))
        << "failures " << failures << ", status " << media().mediaStatus();
    settle();
    EXPECT_EQ(failures, 1);
}

TEST_P(BrokenFileTest, NoReportAfterTheObservationIsReleased) {
    ASSERT_NO_FATAL_FAILURE(open(brokenFile()));
    player->play();
    const int reportedInPlay = failures; // before any event of the player ran
    observation.reset();
    ASSERT_TRUE(waitUntil([&] { return failed(); }));
    settle();
    EXPECT_EQ(failures, reportedInPlay);
}

INSTANTIATE_TEST_SUITE_P(QtMediaPlayer, BrokenFileTest,
                         ::testing::Values(BrokenFile{"Missing", nullptr},
                                           BrokenFile{"TextNamedMp4", "这不是视频，只是文字。\n"}),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace lumenkite::app::testing

#include "DesktopAdaptersTest.moc"
