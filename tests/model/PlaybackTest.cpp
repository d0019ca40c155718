// Playback and the file actions, against fake desktop services.

#include "model/Model.h"
#include "tests/model/DesktopFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumenkite {
namespace {

namespace fs = std::filesystem;
using testing::DesktopModel;
using testing::FakeFileManager;

// The exact text playbackError must hold once a failure has been delivered.
constexpr const char* kPlaybackFailed =
    "系统播放器不支持此视频编码，可点击「用其他播放器打开」。文件已下载完成。";

class Playback : public ::testing::Test {
protected:
    VideoModel& model() { return *subject.model; }
    testing::FakePlayerFactory& players() { return *subject.players; }
    // The i-th player the factory made; at() throws if fewer exist.
    testing::FakePlayer& player(std::size_t i) { return *players().made.at(i); }
    // Runs what the failure handlers posted.
    void deliver() { subject.queue->drain(); }

    // The second folder is the save location that the chooser and reveal tests start from.
    DesktopModel subject{"/nonexistent/resources", "/home/someone/Downloads"};
};

// One play() makes one player for the saved file, plays it once without pausing, observes it and
// leaves no playback error.
TEST_F(Playback, PlayMakesAPlayerForTheSavedFileObservedBeforeItStarts) {
    VideoModelTesting::setSavedFile(model(), fs::path("/videos/Lumenkite-1/a.mp4"));
    model().play();

    ASSERT_EQ(players().made.size(), 1u);
    EXPECT_EQ(player(0).file, "/videos/Lumenkite-1/a.mp4");
    EXPECT_EQ(model().player(), players().made[0]);
    EXPECT_EQ(player(0).plays, 1);
    EXPECT_EQ(player(0).pauses, 0);
    EXPECT_TRUE(player(0).observed());
    EXPECT_FALSE(model().playbackError());
}

// A second play() pauses the first player, stops observing it and makes the new one current.
TEST_F(Playback, OnlyTheCurrentPlayersFailureCounts) {
    VideoModelTesting::setSavedFile(model(), fs::path("/videos/a.mp4"));
    model().play();
    model().play();

    ASSERT_EQ(players().made.size(), 2u);
    EXPECT_EQ(player(0).pauses, 1);
    EXPECT_EQ(player(1).pauses, 0);
    EXPECT_EQ(model().player(), players().made[1]);
    // Releasing the first observation ended it.
    EXPECT_FALSE(player(0).observed());
    // fail() returns false for a player no one observes, and delivering then sets no error.
    EXPECT_FALSE(player(0).fail());
    deliver();
    EXPECT_FALSE(model().playbackError());

    ASSERT_TRUE(player(1).fail());
    // The error is set only when the queued work runs on the main thread.
    EXPECT_FALSE(model().playbackError()) << "set off the main thread";
    deliver();
    EXPECT_EQ(model().playbackError(), kPlaybackFailed);
}

// A failure already queued from the old player is dropped on delivery, because that player is no
// longer current.
TEST_F(Playback, AFailureOfTheOldPlayerAlreadyOnItsWayIsDropped) {
    VideoModelTesting::setSavedFile(model(), fs::path("/videos/a.mp4"));
    model().play();
    // Reported on the engine's thread just before the next play() released
    // the observation: the work is already queued.
    ASSERT_TRUE(player(0).fail());
    model().play();
    deliver();
    EXPECT_FALSE(model().playbackError());
    EXPECT_EQ(model().player(), players().made[1]);
}

// The file is removed after being recorded, so play() still makes a player and the error shows
// only once that player fails.
TEST_F(Playback, ADeletedFileGetsAPlayerAndLaterTheFailureMessage) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "gone.mp4";
    testing::writeFile(file, "x");
    VideoModelTesting::setSavedFile(model(), file);
    fs::remove(file);

    model().play();
    EXPECT_EQ(model().player(), players().made.at(0));
    EXPECT_EQ(player(0).plays, 1);
    EXPECT_FALSE(model().playbackError());

    ASSERT_TRUE(player(0).fail());
    deliver();
    EXPECT_EQ(model().playbackError(), kPlaybackFailed);
    EXPECT_EQ(model().player(), players().made[0]) << "the player stays";
}

TEST_F(Playback, TheNextPlayClearsAFailureMessage) {
    VideoModelTesting::setSavedFile(model(), fs::path("/videos/a.mp4"));
    model().play();
    ASSERT_TRUE(player(0).fail());
    deliver();
    ASSERT_EQ(model().playbackError(), kPlaybackFailed);

    model().play();
    EXPECT_FALSE(model().playbackError());
}

// With no saved file, play() returns before doing anything: no notification, no new player, no
// pause, and the earlier error stays.
TEST_F(Playback, PlayWithoutASavedFileChangesNothing) {
    VideoModelTesting::setSavedFile(model(), fs::path("/videos/a.mp4"));
    model().play();
    VideoModelTesting::setPlaybackError(model(), "earlier");
    VideoModelTesting::setSavedFile(model(), std::nullopt);
    int changes = 0;
    auto subscription = model().observe([&changes] { ++changes; });

    model().play();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(players().made.size(), 1u);
    EXPECT_EQ(player(0).pauses, 0);
    EXPECT_EQ(model().player(), players().made[0]);
    EXPECT_EQ(model().playbackError(), "earlier");
}

// A failure queued while the model is alive runs after the model is gone; drain runs exactly that
// one item, and it must do nothing.
TEST_F(Playback, AFailureAfterTheModelIsGoneDoesNothing) {
    VideoModelTesting::setSavedFile(model(), fs::path("/videos/a.mp4"));
    model().play();
    std::shared_ptr<testing::FakePlayer> first = players().made[0];
    ASSERT_TRUE(first->fail()); // queued while the model still exists
    std::weak_ptr<VideoModel> weak = subject.model;
    subject.model.reset();
    // The weak pointer expiring proves the fixture held the only reference, so the model was
    // really destroyed.
    ASSERT_TRUE(weak.expired());
    // The model released its observation with itself.
    EXPECT_FALSE(first->observed());
    EXPECT_EQ(subject.queue->drain(), 1u);
}

// reveal() prefers the saved file (shown selected), then the run folder, then the save location.
// Each case uses a fresh model, so it records exactly one call.
TEST_F(Playback, RevealShowsTheBestLocationKnown) {
    using Call = FakeFileManager::Call;
    const fs::path file = "/videos/Lumenkite-1/a.mp4";
    const fs::path run = "/videos/Lumenkite-1";
    const fs::path folder = "/videos";
    struct Case {
        const char* name;
        bool saved;
        bool runFolder;
        Call expected;
    } cases[] = {
        {"saved file, even with a run folder", true, true, {"showSelected", file}},
        {"run folder only", false, true, {"open", run}},
        {"neither", false, false, {"open", folder}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopModel fresh("/nonexistent/resources", folder);
        if (c.saved) {
            VideoModelTesting::setSavedFile(*fresh.model, file);
        }
        if (c.runFolder) {
            VideoModelTesting::setRunFolder(*fresh.model, run);
        }
        fresh.model->reveal();
        EXPECT_THAT(fresh.files->calls, ::testing::ElementsAre(c.expected));
    }
}

TEST_F(Playback, OpenExternallyHandsOverOnlyASavedFile) {
    // With no saved file, openExternally asks the desktop for nothing.
    model().openExternally();
    EXPECT_TRUE(subject.files->calls.empty());

    VideoModelTesting::setSavedFile(model(), fs::path("/videos/a.mp4"));
    model().openExternally();
    EXPECT_THAT(subject.files->calls,
                ::testing::ElementsAre(FakeFileManager::Call{"open", "/videos/a.mp4"}));
}

// When the desktop answers nothing, the error names the file or folder that could not be shown. It
// arrives only after the queue is drained.
TEST_F(Playback, WhenNothingCanShowOrOpenTheWindowSaysSoAndWhere) {
    const fs::path file = "/videos/Lumenkite-1/山间小路.mp4";
    const fs::path run = "/videos/Lumenkite-1";
    const fs::path folder = "/videos";
    struct Case {
        const char* name;
        bool saved;
        bool runFolder;
        // A member-function pointer, so one loop runs either reveal or openExternally.
        void (VideoModel::*action)();
        std::string error;
    } cases[] = {
        {"showing the saved file", true, true, &VideoModel::reveal,
         "没有可以打开文件夹的程序，无法显示文件。文件位于：" + file.string()},
        {"opening the run folder", false, true, &VideoModel::reveal,
         "没有可以打开文件夹的程序。文件夹位于：" + run.string()},
        {"opening the save location", false, false, &VideoModel::reveal,
         "没有可以打开文件夹的程序。文件夹位于：" + folder.string()},
        {"opening the saved file", true, false, &VideoModel::openExternally,
         "没有可以打开这个视频的程序。文件位于：" + file.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopModel fresh("/nonexistent/resources", folder);
        fresh.files->nothingAnswers = true;
        if (c.saved) {
            VideoModelTesting::setSavedFile(*fresh.model, file);
        }
        if (c.runFolder) {
            VideoModelTesting::setRunFolder(*fresh.model, run);
        }
        (fresh.model.get()->*c.action)();
        // Reported through the main-thread queue, like any other answer
        // from the desktop.
        EXPECT_EQ(fresh.model->error(), std::nullopt);
        fresh.queue->drain();
        EXPECT_EQ(fresh.model->error(), c.error);
    }

    // A desktop that takes the request leaves the window as it was.
    DesktopModel fresh("/nonexistent/resources", folder);
    VideoModelTesting::setSavedFile(*fresh.model, file);
    fresh.model->reveal();
    fresh.model->openExternally();
    fresh.queue->drain();
    EXPECT_EQ(fresh.model->error(), std::nullopt);
}

// Each choice starts at the current folder, and a cancelled choice (no answer) keeps it.
TEST_F(Playback, TheChooserStartsAtTheSaveLocationAndOnlyAnAnswerReplacesIt) {
    subject.chooser->answer = std::nullopt;
    model().chooseFolder();
    EXPECT_EQ(model().folder(), "/home/someone/Downloads");

    subject.chooser->answer = fs::path("/media/disk/视频");
    model().chooseFolder();
    EXPECT_EQ(model().folder(), "/media/disk/视频");

    subject.chooser->answer = std::nullopt;
    model().chooseFolder();
    EXPECT_EQ(model().folder(), "/media/disk/视频");
    EXPECT_THAT(subject.chooser->askedAt,
                ::testing::ElementsAre("/home/someone/Downloads", "/home/someone/Downloads",
                                       "/media/disk/视频"));
}

} // namespace
} // namespace lumenkite
