// The player's subtitle controls over a real QMediaPlayer playing a video
// that ffmpeg makes here, with SRT files beside it as a download leaves
// them; and the cover an audio file carries, as the player reads it back.

#include "app/SubtitleControls.h"
#include "app/CoverView.h"
#include "tests/app/SubtitleFiles.h"
#include "tests/support/Loopback.h"
#include "tests/support/QtWait.h"

#include <QApplication>
#include <QAudioOutput>
#include <QComboBox>
#include <QCoreApplication>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QToolButton>
#include <QVideoSink>
#include <gtest/gtest.h>

#include <filesystem>

namespace lumenkite::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The 4 s clip of the loopback media with the subtitles a download of it
// in Chinese and English leaves beside it.
class SubtitleControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(testing::Media::root() / testing::Media::mp4(), video);
        testing::writeFile(dir.path(), "片段 [x].zh-Hans.srt", srt("简体一", "简体二"));
        testing::writeFile(dir.path(), "片段 [x].zh-TW.srt", srt("繁體一", "繁體二"));
        testing::writeFile(dir.path(), "片段 [x].en.srt", srt("one", "two"));
        // Not of this file, or holding no cue: not tracks.
        testing::writeFile(dir.path(), "片段 [x].ja.vtt", "WEBVTT\n");
        testing::writeFile(dir.path(), "片段 [x].de.srt", "\n");
        testing::writeFile(dir.path(), "别的 [y].en.srt", srt("x", "y"));
    }

    // Plays the clip paused at `at`, with the controls attached.
    void playAt(std::chrono::milliseconds at) {
        player.setVideoSink(&sink);
        player.setSource(QUrl::fromLocalFile(QString::fromStdString(video.string())));
        controls.attach(&player);
        player.play();
        ASSERT_TRUE(testing::waitUntil(
            [&] { return player.mediaStatus() == QMediaPlayer::BufferedMedia; }, 20s));
        player.pause();
        player.setPosition(at.count());
        ASSERT_TRUE(testing::waitUntil([&] { return player.position() >= at.count(); }, 10s));
        testing::settle();
    }

    testing::TempDir dir;
    const fs::path video = dir.path() / "片段 [x].mp4";
    QMediaPlayer player;
    QVideoSink sink;
    SubtitleControls controls;
};

TEST_F(SubtitleControlsTest, TracksAreTheSubtitleFilesBesideNamedInChinese) {
    const std::vector<SubtitleControls::Track> tracks = SubtitleControls::tracksBeside(video);
    std::vector<QString> names;
    for (const auto& track : tracks) {
        names.push_back(track.name);
        EXPECT_EQ(track.cues.size(), 2u);
    }
    EXPECT_EQ(names, (std::vector<QString>{"简体中文", "繁体中文", "英文"}));

    // Two tracks of one name are told apart by their tags.
    testing::writeFile(dir.path(), "片段 [x].en-GB.srt", srt("one", "two"));
    names.clear();
    for (const auto& track : SubtitleControls::tracksBeside(video)) {
        names.push_back(track.name);
    }
    EXPECT_EQ(names, (std::vector<QString>{"简体中文", "繁体中文", "英文（en-GB）", "英文（en）"}));
}

TEST_F(SubtitleControlsTest, ShowTheChosenTrackAtThePositionAndToggleOnAndOff) {
    playAt(2500ms);
    EXPECT_FALSE(controls.isHidden());
    EXPECT_TRUE(controls.isOn());
    EXPECT_EQ(controls.text(), "简体二");
    QToolButton* button = controls.toggleButton();
    EXPECT_TRUE(button->isCheckable());
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(button->accessibleName(), "字幕");
    EXPECT_EQ(button->accessibleDescription(), "简体中文");
    EXPECT_FALSE(controls.trackPicker()->isHidden()) << "three tracks to choose from";
    EXPECT_EQ(controls.trackPicker()->accessibleName(), "字幕语言");

    controls.toggle();
    EXPECT_FALSE(controls.isOn());
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(button->accessibleDescription(), "字幕：关");
    EXPECT_EQ(controls.text(), "");

    // Choosing a track turns them on again, in that language.
    controls.trackPicker()->activated(2);
    EXPECT_TRUE(controls.isOn());
    EXPECT_EQ(controls.text(), "two");
    EXPECT_EQ(button->accessibleDescription(), "英文");

    button->click();
    EXPECT_EQ(controls.text(), "");
    button->click();
    EXPECT_EQ(controls.text(), "two");

    player.setPosition(500);
    ASSERT_TRUE(testing::waitUntil([&] { return controls.text() == "one"; }, 10s))
        << controls.text().toStdString();
}

TEST_F(SubtitleControlsTest, AFileWithoutSubtitlesHidesThemAndTheKeyDoesNothing) {
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().extension() == ".srt") {
            fs::remove(entry.path());
        }
    }
    playAt(2500ms);
    EXPECT_TRUE(controls.isHidden());
    controls.toggle();
    EXPECT_EQ(controls.text(), "");
    EXPECT_FALSE(controls.toggleButton()->isChecked());
}

// An M4A with the cover yt-dlp embeds (an attached picture) and a title tag,
// made here as it makes them.
TEST(CoverArt, IsReadBackFromTheFileAndShownWithTheTitle) {
    testing::TempDir dir;
    const fs::path sound = dir.path() / "一首歌.m4a";
    const fs::path poster = dir.path() / "poster.jpg";
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180", "-frames:v", "1", poster.string()});
    ffmpeg({"-f", "lavfi", "-i", "sine=duration=2", "-i", poster.string(), "-map", "0", "-map", "1",
            "-c:a", "aac", "-c:v", "copy", "-disposition:v", "attached_pic", "-metadata",
            "title=一首歌", sound.string()});
    // Sound alone plays only into an audio output (without one GStreamer
    // stops with an internal data stream error); the tags come as the
    // stream is read.
    QMediaPlayer player;
    QAudioOutput audio;
    audio.setMuted(true);
    player.setAudioOutput(&audio);
    player.setSource(QUrl::fromLocalFile(QString::fromStdString(sound.string())));
    player.play();
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            return !player.metaData().value(QMediaMetaData::CoverArtImage).value<QImage>().isNull();
        },
        20s));
    EXPECT_FALSE(player.hasVideo());
    const QMediaMetaData meta = player.metaData();
    CoverView view;
    view.resize(480, 320);
    view.setCover(meta.value(QMediaMetaData::CoverArtImage).value<QImage>(),
                  meta.stringValue(QMediaMetaData::Title));
    EXPECT_EQ(view.cover().size(), QSize(320, 180));
    EXPECT_EQ(view.title(), "一首歌");
    EXPECT_EQ(view.accessibleDescription(), "一首歌");
    // The cover is drawn: the middle of the view is not the dark ground.
    const QImage shot = view.grab().toImage();
    EXPECT_NE(shot.pixelColor(240, 140), QColor(Qt::black));
    // Stopped and let go of its output before either goes, as the
    // application's players are.
    player.stop();
    EXPECT_TRUE(testing::waitUntil(
        [&] { return player.playbackState() == QMediaPlayer::StoppedState; }, 5s));
    // The pipeline is taken down here, while the test still runs, rather
    // than by its threads as the process exits.
    player.setSource(QUrl());
    player.setAudioOutput(nullptr);
    QCoreApplication::processEvents();
}

} // namespace
} // namespace lumenkite::app

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
