// The subtitle text over the player's picture: its size and place for
// pictures of the card's and of a screen's size, and, over real players in a
// real PlayerView, when it shows: in the card and in full screen, not for a
// file without subtitles, not while they are off, and over a sound-only
// file's cover.

#include "app/SubtitleOverlay.h"
#include "app/CoverView.h"
#include "app/PlayerView.h"
#include "app/SubtitleControls.h"
#include "app/Theme.h"
#include "tests/app/SubtitleFiles.h"
#include "tests/support/Loopback.h"
#include "tests/support/QtWait.h"

#include <QAudioOutput>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QMediaPlayer>
#include <QScreen>
#include <QToolButton>
#include <QVideoWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace lumenkite::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// max(1.2 × the body text, 5 % of the picture's height).
int expectedPixels(int pictureHeight) {
    const int body = font(TextStyle::body).pixelSize();
    return std::max(static_cast<int>(std::ceil(body * 1.2)),
                    static_cast<int>(std::lround(pictureHeight * 0.05)));
}

// The box lies inside the picture, centred across it, its lower edge a
// little above the picture's.
void expectBottomCentred(const QRect& box, const QRect& picture, int pixels) {
    EXPECT_TRUE(picture.contains(box)) << "box inside the picture";
    EXPECT_LE(std::abs(box.center().x() - picture.center().x()), 1) << "centred across";
    const int below = picture.bottom() - box.bottom();
    EXPECT_GE(below, pixels / 2) << "off the picture's edge";
    EXPECT_LE(below, std::max(pixels, picture.height() / 20)) << "near the picture's bottom";
}

TEST(SubtitleOverlayLayout, SizedToThePictureNeverBelowTheBodyTextAndBottomCentred) {
    const QFont body = font(TextStyle::body);
    ASSERT_EQ(body.pixelSize(), 14);
    const QString line = QStringLiteral("明亮画面上的字幕");
    const QString longLine = QStringLiteral(
        "A subtitle long enough that it cannot stand on one line over a small picture");
    struct Case {
        const char* name;
        QRect picture;
        QString text;
        int pixels;
        int lines;
    } cases[] = {
        // 5 % of these would be 9 and 11 pixels: the body text's 1.2 holds.
        {"small_video_in_the_card", QRect(0, 0, 640, 180), line, 17, 1},
        {"card_at_its_tallest", QRect(12, 40, 900, 220), line, 17, 1},
        {"large_window", QRect(0, 0, 1280, 640), line, 32, 1},
        {"full_screen", QRect(0, 0, 1920, 1040), line, 52, 1},
        {"full_screen_at_4k", QRect(0, 0, 3840, 2100), line, 105, 1},
        {"two_lines_of_a_cue", QRect(0, 0, 640, 360), QStringLiteral("第一行\nsecond line"), 18, 2},
        {"wrapped_within_the_picture", QRect(0, 0, 320, 180), longLine, 17, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SubtitleOverlay::Layout layout = SubtitleOverlay::layoutFor(c.picture, c.text, body);
        EXPECT_EQ(layout.font.pixelSize(), c.pixels);
        EXPECT_EQ(layout.font.pixelSize(), expectedPixels(c.picture.height()));
        expectBottomCentred(layout.box, c.picture, c.pixels);
        const int lineHeight = QFontMetrics(layout.font).lineSpacing();
        EXPECT_GE(layout.box.height(), c.lines * lineHeight);
        EXPECT_LT(layout.box.height(), (c.lines + 1) * lineHeight);
        EXPECT_LE(layout.box.width(), c.picture.width() * 9 / 10);
    }
}

struct ViewCase {
    const char* name;
    bool soundOnly;
    bool subtitles;
    bool toggledOff;
    bool fullScreen;
    // What shows over the picture at 2.5 s; nothing: no text, and no
    // overlay made at all when the file has no subtitles.
    QString text;
};

std::ostream& operator<<(std::ostream& out, const ViewCase& c) {
    return out << c.name;
}

const ViewCase kViewCases[] = {
    {"video_in_the_card", false, true, false, false, QStringLiteral("简体二")},
    {"video_in_full_screen", false, true, false, true, QStringLiteral("简体二")},
    {"file_without_subtitles", false, false, false, false, {}},
    {"toggled_off", false, true, true, false, {}},
    {"over_the_cover_of_sound_alone", true, true, false, false, QStringLiteral("简体二")},
    {"over_the_cover_in_full_screen", true, true, false, true, QStringLiteral("简体二")},
};

class SubtitleOverlayInPlayer : public ::testing::TestWithParam<ViewCase> {
protected:
    void SetUp() override {
        const ViewCase& c = GetParam();
        if (c.soundOnly) {
            const fs::path poster = dir.path() / "poster.jpg";
            ffmpeg(
                {"-f", "lavfi", "-i", "testsrc2=size=320x180", "-frames:v", "1", poster.string()});
            ffmpeg({"-f", "lavfi", "-i", "sine=duration=4", "-i", poster.string(), "-map", "0",
                    "-map", "1", "-c:a", "aac", "-c:v", "copy", "-disposition:v", "attached_pic",
                    "-metadata", "title=一首歌", file.string()});
        } else {
            fs::copy_file(testing::Media::root() / testing::Media::mp4(), file);
        }
        if (c.subtitles) {
            testing::writeFile(dir.path(), "片段 [x].zh-Hans.srt", srt("简体一", "简体二"));
            testing::writeFile(dir.path(), "片段 [x].en.srt", srt("one", "two"));
        }
        audio.setMuted(true);
        player.setAudioOutput(&audio);
        // In a card of a window, as in the application, so that it can
        // leave full screen for its place.
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(12, 12, 12, 12);
        column->addWidget(&view);
    }

    void TearDown() override {
        player.stop();
        view.setPlayer(nullptr, nullptr);
        player.setSource(QUrl());
        player.setAudioOutput(nullptr);
        QCoreApplication::processEvents();
    }

    testing::TempDir dir;
    const fs::path file = dir.path() / (GetParam().soundOnly ? "片段 [x].m4a" : "片段 [x].mp4");
    QMediaPlayer player;
    QAudioOutput audio;
    QWidget window;
    PlayerView view;
};

TEST_P(SubtitleOverlayInPlayer, ShowsTheTextOverThePictureWhenThereIsSome) {
    const ViewCase& c = GetParam();
    window.resize(664, 264);
    window.show();
    player.setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    view.setPlayer(&player, &audio);
    player.play();
    ASSERT_TRUE(testing::waitUntil(
        [&] { return player.mediaStatus() == QMediaPlayer::BufferedMedia; }, 20s));
    player.pause();
    player.setPosition(2500);
    ASSERT_TRUE(testing::waitUntil([&] { return player.position() >= 2500; }, 10s));
    auto* cover = view.findChild<CoverView*>();
    auto* video = view.findChild<QVideoWidget*>();
    QWidget* picture = c.soundOnly ? static_cast<QWidget*>(cover) : video;
    ASSERT_TRUE(testing::waitUntil([&] { return picture->isVisible(); }, 20s));
    auto* controls = view.findChild<SubtitleControls*>();
    if (c.subtitles) {
        ASSERT_TRUE(testing::waitUntil([&] { return controls->text() == "简体二"; }, 10s))
            << controls->text().toStdString();
    }
    if (c.toggledOff) {
        controls->toggleButton()->click();
    }
    if (c.fullScreen) {
        view.toggleFullScreen();
        ASSERT_TRUE(testing::waitUntil([&] { return view.isFullScreen(); }, 10s));
    }
    testing::settle();

    auto* overlay = view.findChild<SubtitleOverlay*>();
    if (!c.subtitles) {
        EXPECT_EQ(overlay, nullptr) << "nothing made for a file without subtitles";
        return;
    }
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->text(), c.text);
    EXPECT_EQ(overlay->isVisible(), !c.text.isEmpty());
    if (c.text.isEmpty()) {
        return;
    }
    // Over the cover, the text leaves its title line free.
    const QRect area =
        c.soundOnly ? cover->areaAboveTitle().translated(cover->pos()) : picture->geometry();
    if (c.fullScreen) {
        EXPECT_EQ(view.geometry(), view.screen()->geometry());
        EXPECT_GT(overlay->textFont().pixelSize(), expectedPixels(180)) << "grown with the view";
    }
    const int pixels = overlay->textFont().pixelSize();
    EXPECT_EQ(pixels, expectedPixels(area.height()));
    expectBottomCentred(overlay->geometry(), area, pixels);
    // Above the picture: a window of its own, stacked over the picture's.
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_NativeWindow));
    EXPECT_EQ(view.childAt(overlay->geometry().center()), overlay);
    // White on an opaque dark box.
    const QImage drawn = overlay->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(1, 1), QColor(0x14, 0x14, 0x14));
    bool white = false;
    for (int y = 0; y < drawn.height() && !white; ++y) {
        for (int x = 0; x < drawn.width() && !white; ++x) {
            white = drawn.pixelColor(x, y) == QColor(Qt::white);
        }
    }
    EXPECT_TRUE(white) << "the text drawn in white";

    // Back in the card, the text takes its small size again.
    if (c.fullScreen) {
        view.toggleFullScreen();
        ASSERT_TRUE(testing::waitUntil([&] { return !view.isWindow(); }, 10s));
        testing::settle();
        const QRect back =
            c.soundOnly ? cover->areaAboveTitle().translated(cover->pos()) : picture->geometry();
        EXPECT_EQ(overlay->textFont().pixelSize(), expectedPixels(back.height()));
        expectBottomCentred(overlay->geometry(), back, overlay->textFont().pixelSize());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SubtitleOverlayInPlayer, ::testing::ValuesIn(kViewCases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace lumenkite::app
