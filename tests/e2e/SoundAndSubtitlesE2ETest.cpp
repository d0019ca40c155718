// Sound only and subtitles through the real window: the choices of the
// options row, what the parse says, the saved files read back with ffprobe,
// and the player showing the cover or the subtitles.

#include "model/Model.h"
#include "tests/e2e/E2ESupport.h"

#include <QComboBox>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMediaPlayer>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QVideoSink>
#include <gmock/gmock.h>

#include <cstdlib>

namespace lumenkite::e2e {
namespace {

namespace fs = std::filesystem;
using lumenkite::testing::LoopbackServer;
using lumenkite::testing::Media;
using ::testing::ElementsAre;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string s(const QString& text) {
    return text.toStdString();
}

// With LUMENKITE_SHOTS naming a folder (and the test on xcb under Xvfb, where
// the screen holds the picture), a screenshot of the screen goes there.
void screenshot(const char* name) {
    const QString folder = qEnvironmentVariable("LUMENKITE_SHOTS");
    if (folder.isEmpty()) {
        return;
    }
    settle();
    waitUntil([] { return false; }, std::chrono::milliseconds(700)); // frames reach the screen
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/" + name + ".png");
}

class SoundAndSubtitles : public WindowTest {
protected:
    // The text over the picture while it shows; empty when none does. The
    // overlay lives in the media library: read through its properties.
    QWidget* overlay() const {
        return app->window()->findChild<QWidget*>(QStringLiteral("subtitleOverlay"));
    }
    QString shownText() const {
        QWidget* box = overlay();
        return box != nullptr && box->isVisible() ? box->property("text").toString() : QString();
    }

    // The text is drawn over `picture` (the video, or the cover above its
    // title line): a box centred across it near its bottom, its letters at
    // least 1.2 times the body text (14 pixels) and about 5 % of the
    // picture's height; on xcb, the screen shows the box's dark ground
    // there, above the picture.
    void expectTextOver(const QWidget* picture) {
        QWidget* box = overlay();
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isVisible());
        const QVariant aboveTitle = picture->property("areaAboveTitle");
        const QRect inPicture = aboveTitle.isValid() ? aboveTitle.toRect() : picture->rect();
        const QRect area(
            box->parentWidget()->mapFromGlobal(picture->mapToGlobal(inPicture.topLeft())),
            inPicture.size());
        const QRect at = box->geometry();
        EXPECT_TRUE(area.contains(at)) << "inside the picture";
        EXPECT_LE(std::abs(at.center().x() - area.center().x()), 1) << "centred across it";
        EXPECT_LT(area.bottom() - at.bottom(), area.height() / 8) << "near its bottom";
        const int pixels = box->property("textFont").value<QFont>().pixelSize();
        EXPECT_GE(pixels, 17);
        EXPECT_GE(pixels, area.height() / 20);
        EXPECT_LE(pixels, area.height() / 20 + 17);
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            settle();
            waitUntil([] { return false; }, std::chrono::milliseconds(300)); // to the screen
            const QPoint corner = box->mapToGlobal(QPoint(2, 2));
            const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            EXPECT_EQ(screen.pixelColor(corner), QColor(0x14, 0x14, 0x14))
                << "the box drawn above the picture";
        }
    }

    void pickSubtitles(const QString& label) {
        auto* picker = find<QComboBox>("subtitlePicker");
        ASSERT_NE(picker, nullptr);
        picker->setFocus();
        const int wanted = picker->findText(label);
        ASSERT_GE(wanted, 0) << s(label);
        while (picker->currentIndex() < wanted) {
            QTest::keyClick(picker, Qt::Key_Down);
        }
        ASSERT_EQ(picker->currentText(), label);
    }

    // Downloads and plays the parsed video; the saved file.
    fs::path downloadAndPlay() {
        click("downloadAndPlayButton");
        EXPECT_TRUE(busy());
        waitForIdle();
        const auto& model = *app->model();
        EXPECT_TRUE(model.savedFile()) << s(text("statusLabel")) << "\n"
                                       << s(text("errorLabel")) << "\n"
                                       << model.log();
        return model.savedFile().value_or(fs::path());
    }

    LoopbackServer server{Media::root()};
};

TEST_F(SoundAndSubtitles, SoundOnlyIsSavedAsM4aAndPlaysWithItsCoverAndTitle) {
    pickQuality(QStringLiteral("仅音频"));
    parse(q(server.url(Media::withPoster())));
    const fs::path file = downloadAndPlay();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.extension(), ".m4a");
    EXPECT_EQ(text("statusLabel"), q("已保存：" + file.filename().string()));
    EXPECT_THAT(probedStreams(file), ElementsAre("audio,", "video,180"))
        << "the sound and its cover picture";

    QMediaPlayer* player = mediaPlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(waitUntil([&] { return player->position() > 0; }, std::chrono::seconds(60)))
        << player->errorString().toStdString() << " / " << s(text("playbackErrorLabel"));
    EXPECT_FALSE(shown("playbackErrorLabel"));
    // The cover view lives in the media library: read through its properties.
    auto* cover = find<QWidget>("coverView");
    ASSERT_NE(cover, nullptr);
    const auto picture = [cover] { return cover->property("cover").value<QImage>(); };
    ASSERT_TRUE(waitUntil([&] { return !picture().isNull(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(shown("coverView"));
    EXPECT_FALSE(shown("videoWidget"));
    EXPECT_EQ(picture().size(), QSize(320, 180));
    // The title yt-dlp gave, read back from the file's tags.
    EXPECT_EQ(cover->property("title").toString(), q(app->model()->info().value().title));
    EXPECT_TRUE(cover->property("title").toString().startsWith("一首歌"));
    EXPECT_TRUE(find<QWidget>("seekSlider")->isEnabled());
    EXPECT_FALSE(shown("subtitleButton")) << "no subtitles beside this file";
    screenshot("sound-only");
}

TEST_F(SoundAndSubtitles, ChosenSubtitlesAreEmbeddedBesideShownAndToggledWithC) {
    pickSubtitles(QStringLiteral("中文和英文"));
    parse(q(server.url(Media::subtitled())));
    EXPECT_EQ(text("subtitleAvailabilityLabel"), "有中文字幕，有英文字幕");
    const fs::path file = downloadAndPlay();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.extension(), ".mp4");
    EXPECT_THAT(probedStreams(file),
                ElementsAre("video,240", "audio,", "subtitle,N/A", "subtitle,N/A", "subtitle,N/A"));
    std::vector<std::string> beside;
    for (const auto& saved : subtitles::sidecarsBeside(file)) {
        beside.push_back(saved.file.filename().string());
    }
    const std::string stem = file.stem().string();
    EXPECT_THAT(beside, ElementsAre(stem + ".en.srt", stem + ".zh-Hans.srt", stem + ".zh-TW.srt"));

    QVideoSink* sink = videoSink();
    ASSERT_NE(sink, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !shownText().isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_THAT(s(shownText()), ::testing::AnyOf("明亮画面上的字幕", "黑暗画面上的字幕"));
    // Drawn by the window alone: Qt's own text on the video stays empty.
    EXPECT_EQ(sink->subtitleText(), "");
    auto* button = find<QToolButton>("subtitleButton");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(shown("subtitleButton"));
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(button->accessibleName(), "字幕");
    EXPECT_EQ(button->accessibleDescription(), "简体中文");
    auto* tracks = find<QComboBox>("subtitleTrackPicker");
    ASSERT_NE(tracks, nullptr);
    EXPECT_EQ(tracks->count(), 3);
    EXPECT_EQ(tracks->itemText(0), "简体中文");
    EXPECT_EQ(tracks->itemText(1), "繁体中文");
    EXPECT_EQ(tracks->itemText(2), "英文");

    // C, from wherever the keyboard is in the player, turns them off and on.
    auto* view = find<QWidget>("playerView");
    auto* inside = find<QWidget>("playPauseButton");
    app->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->window()));
    inside->setFocus();
    QTest::keyClick(inside, Qt::Key_C);
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(shownText(), "");
    EXPECT_FALSE(overlay()->isVisible());
    QTest::keyClick(inside, Qt::Key_C);
    EXPECT_TRUE(button->isChecked());
    ASSERT_TRUE(waitUntil([&] { return !shownText().isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(view->isAncestorOf(button));

    // The text of the bright half, then of the dark half, as playback
    // reaches each (paused there for a look), and in full screen.
    QMediaPlayer* player = mediaPlayer();
    auto* video = find<QWidget>("videoWidget");
    const auto pauseOn = [&](const char* expected, const char* name) {
        player->play();
        EXPECT_TRUE(waitUntil([&] { return shownText() == expected; }, std::chrono::seconds(20)))
            << s(shownText());
        player->pause();
        expectTextOver(video);
        screenshot(name);
    };
    player->setPosition(0);
    pauseOn("明亮画面上的字幕", "subtitles-light");
    const int inCard = overlay()->property("textFont").value<QFont>().pixelSize();
    pauseOn("黑暗画面上的字幕", "subtitles-dark");
    // The full-screen button (F is the keyboard walk's).
    auto* fullScreen = find<QToolButton>("fullScreenButton");
    fullScreen->click();
    ASSERT_TRUE(waitUntil([&] { return view->isFullScreen(); }, std::chrono::seconds(10)));
    // On a desktop the window manager sizes a full-screen window to the
    // screen; Xvfb runs none, so there the test does it in its place.
    const QRect screen = view->screen()->geometry();
    if (!waitUntil([&] { return view->geometry() == screen; }, std::chrono::seconds(2))) {
        view->setGeometry(screen);
        ASSERT_TRUE(
            waitUntil([&] { return view->geometry() == screen; }, std::chrono::seconds(10)));
    }
    settle();
    EXPECT_EQ(shownText(), "黑暗画面上的字幕");
    expectTextOver(video);
    EXPECT_GT(overlay()->property("textFont").value<QFont>().pixelSize(), inCard)
        << "grown with the picture";
    screenshot("subtitles-full-screen");
    fullScreen->click();
    ASSERT_TRUE(waitUntil([&] { return !view->isWindow(); }, std::chrono::seconds(10)));
    settle();
    EXPECT_EQ(overlay()->property("textFont").value<QFont>().pixelSize(), inCard);
}

TEST_F(SoundAndSubtitles, SoundOnlyKeepsItsSubtitlesInTheM4aAndShowsThemOverTheCover) {
    pickQuality(QStringLiteral("仅音频"));
    pickSubtitles(QStringLiteral("中文"));
    parse(q(server.url(Media::subtitled())));
    const fs::path file = downloadAndPlay();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.extension(), ".m4a");
    EXPECT_EQ(text("statusLabel"), q("已保存：" + file.filename().string()));
    EXPECT_THAT(probedStreams(file),
                ElementsAre("audio,", "subtitle,N/A", "subtitle,N/A", "video,180"))
        << "the sound, its two Chinese text tracks and its cover";
    EXPECT_EQ(subtitles::sidecarsBeside(file).size(), 2u);

    auto* cover = find<QWidget>("coverView");
    ASSERT_NE(cover, nullptr);
    ASSERT_TRUE(waitUntil([&] { return shown("coverView"); }, std::chrono::seconds(60)));
    ASSERT_TRUE(waitUntil([&] { return !shownText().isEmpty(); }, std::chrono::seconds(20)));
    mediaPlayer()->pause();
    EXPECT_THAT(s(shownText()), ::testing::AnyOf("明亮画面上的字幕", "黑暗画面上的字幕"));
    EXPECT_TRUE(find<QToolButton>("subtitleButton")->isChecked());
    expectTextOver(cover);
    screenshot("subtitles-sound-only");
}

TEST_F(SoundAndSubtitles, NoSubtitlesInTheLanguageIsSaidPlainlyAndTheVideoIsStillSaved) {
    pickSubtitles(QStringLiteral("中文"));
    parse(q(server.url(Media::mp4())));
    EXPECT_EQ(text("subtitleAvailabilityLabel"), "没有中文字幕");
    const fs::path file = downloadAndPlay();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(text("statusLabel"), q("已保存：" + file.filename().string() + "（未找到中文字幕）"));
    EXPECT_FALSE(shown("errorLabel"));
    EXPECT_TRUE(subtitles::sidecarsBeside(file).empty());
    expectPlaying(file);
    EXPECT_FALSE(shown("subtitleButton"));
}

} // namespace
} // namespace lumenkite::e2e
