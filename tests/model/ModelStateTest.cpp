/*
 * Checks a VideoModel's state apart from any job: the values a new model starts with, its
 * per-model token, how observers are signalled and unsubscribed, and when the tools folder counts
 * as ready. Each test builds its own model on a FakeMainQueue with made-up folders. None of them
 * drains the queue, so only what the model does on the calling thread is seen. Fields with no
 * public setter are written through VideoModelTesting.
 */
#include "model/Model.h"
#include "process/ToolDirectory.h"
#include "tests/model/ModelTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace lumenkite {
namespace {

namespace fs = std::filesystem;
using testing::FakeMainQueue;
using testing::ModelUnderTest;

TEST(ModelState, NewModelHasItsInitialValues) {
    auto queue = std::make_shared<FakeMainQueue>();
    auto model =
        VideoModel::create(testing::dependencies(queue, "/res", "/home/someone/Downloads"));

    EXPECT_EQ(model->input(), "");
    EXPECT_FALSE(model->showLog());
    EXPECT_FALSE(model->info());
    EXPECT_EQ(model->quality(), Quality::high);
    EXPECT_EQ(model->browser(), BrowserSession::none);
    // The folder starts as the downloads folder handed to dependencies().
    EXPECT_EQ(model->folder(), fs::path("/home/someone/Downloads"));
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->status(), "粘贴一个视频链接，开始解析。");
    EXPECT_FALSE(model->error());
    EXPECT_FALSE(model->progress());
    EXPECT_EQ(model->transfer(), "");
    EXPECT_EQ(model->log(), "");
    EXPECT_FALSE(model->savedFile());
    EXPECT_FALSE(model->player());
    EXPECT_FALSE(model->playbackError());
    // No job has been started, so the testing accessor finds no task.
    EXPECT_FALSE(VideoModelTesting::task(*model));
    EXPECT_FALSE(model->parsedURL());
    EXPECT_FALSE(model->runFolder());
    EXPECT_FALSE(model->canDownload());
    // The tool directory is the resource directory's Tools subfolder, so "/res" gives
    // "/res/Tools".
    EXPECT_EQ(model->toolDirectory(), fs::path("/res/Tools"));
}

TEST(ModelState, EveryModelGetsItsOwnRandomVersion4Token) {
    auto queue = std::make_shared<FakeMainQueue>();
    auto first = VideoModel::create(testing::dependencies(queue, "/res", "/dl"));
    auto second = VideoModel::create(testing::dependencies(queue, "/res", "/dl"));
    EXPECT_NE(first->token(), second->token());

    // Uppercase hex in 8-4-4-4-12 groups, with the version digit 4 opening the third group and 8,
    // 9, A or B opening the fourth.
    const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    // Several draws, because a shape fault in the random bits could show only for some values.
    for (int i = 0; i < 64; ++i) {
        const std::string text = Uuid::random().text();
        EXPECT_TRUE(std::regex_match(text, shape)) << text;
    }
}

// Each observed field, written with the value it already holds.
struct SameValueWrite {
    // Used by SCOPED_TRACE to name the failing field.
    const char* field;
    // Writes the field with the value it already holds.
    std::function<void(VideoModel&)> write;
};

TEST(ModelState, EveryWriteRaisesTheSignalOnceBeforeStoringEvenWhenUnchanged) {
    using T = VideoModelTesting;
    // Covers the fifteen observed fields of the model.
    const std::vector<SameValueWrite> writes = {
        {"input", [](VideoModel& m) { m.setInput(m.input()); }},
        {"showLog", [](VideoModel& m) { m.setShowLog(m.showLog()); }},
        {"info", [](VideoModel& m) { T::setInfo(m, m.info()); }},
        {"quality", [](VideoModel& m) { m.setQuality(m.quality()); }},
        {"browser", [](VideoModel& m) { m.setBrowser(m.browser()); }},
        {"folder", [](VideoModel& m) { T::setFolder(m, m.folder()); }},
        {"busy", [](VideoModel& m) { T::setBusy(m, m.busy()); }},
        {"status", [](VideoModel& m) { T::setStatus(m, m.status()); }},
        {"error", [](VideoModel& m) { T::setError(m, m.error()); }},
        {"progress", [](VideoModel& m) { T::setProgress(m, m.progress()); }},
        {"transfer", [](VideoModel& m) { T::setTransfer(m, m.transfer()); }},
        {"log", [](VideoModel& m) { T::setLog(m, m.log()); }},
        {"savedFile", [](VideoModel& m) { T::setSavedFile(m, m.savedFile()); }},
        {"player", [](VideoModel& m) { T::setPlayer(m, m.player()); }},
        {"playbackError", [](VideoModel& m) { T::setPlaybackError(m, m.playbackError()); }},
    };
    auto queue = std::make_shared<FakeMainQueue>();
    auto model = VideoModel::create(testing::dependencies(queue, "/res", "/dl"));
    int signals = 0;
    auto subscription = model->observe([&signals] { ++signals; });
    for (const auto& write : writes) {
        SCOPED_TRACE(write.field);
        // Reset before each write, so the expected count of 1 belongs to that write alone.
        signals = 0;
        write.write(*model);
        EXPECT_EQ(signals, 1);
    }
}

TEST(ModelState, ObserversSeeTheOldValueAndStopWithTheirSubscription) {
    auto queue = std::make_shared<FakeMainQueue>();
    auto model = VideoModel::create(testing::dependencies(queue, "/res", "/dl"));
    std::vector<std::string> seen;
    // The observer reads status inside the call, so it records the value about to be replaced.
    auto subscription = model->observe([&] { seen.push_back(model->status()); });

    VideoModelTesting::setStatus(*model, "一");
    VideoModelTesting::setStatus(*model, "二");
    // The signal comes before the store: the first call sees the initial status, and the second
    // sees "一", not "二".
    EXPECT_THAT(seen, ::testing::ElementsAre("粘贴一个视频链接，开始解析。", "一"));

    // With the subscription gone, writing "三" calls nothing.
    subscription.reset();
    VideoModelTesting::setStatus(*model, "三");
    EXPECT_EQ(seen.size(), 2u);
}

TEST(ModelState, AnObserverMayEndItsOwnSubscriptionWhileBeingCalled) {
    auto queue = std::make_shared<FakeMainQueue>();
    auto model = VideoModel::create(testing::dependencies(queue, "/res", "/dl"));
    int firstCalls = 0;
    int secondCalls = 0;
    // Declared before observe() so the callback can capture it by reference and reset it.
    VideoModel::Subscription first;
    first = model->observe([&] {
        ++firstCalls;
        first.reset();
    });
    auto second = model->observe([&] { ++secondCalls; });

    model->setShowLog(true);
    model->setShowLog(false);
    EXPECT_EQ(firstCalls, 1);
    // Both observers run on the first write, and only the second one on the next, which gives 1
    // and 2.
    EXPECT_EQ(secondCalls, 2);
}

TEST(ModelState, ASubscriptionMayOutliveItsModel) {
    auto queue = std::make_shared<FakeMainQueue>();
    auto model = VideoModel::create(testing::dependencies(queue, "/res", "/dl"));
    auto subscription = model->observe([] {});
    model.reset();
    // There is nothing to assert; the test fails only if releasing the subscription misbehaves.
    subscription.reset(); // must not touch the gone model
}

struct ToolsCase {
    const char* name;
    // Spoils one part of an otherwise complete tools folder.
    std::function<void(const fs::path& tools)> damage;
    bool ready;
};

TEST(ModelState, ToolsAreReadyOnlyWhenAllFiveAreExecutable) {
    const std::vector<ToolsCase> cases = {
        {"all five present", [](const fs::path&) {}, true},
        {"deno missing", [](const fs::path& t) { fs::remove(t / "deno"); }, false},
        {"the deno binary behind its launcher not executable",
         [](const fs::path& t) {
             // The launcher in Tools stays, but the binary it reaches through Tools/../deno is
             // made read-only, so readiness also depends on that binary.
             fs::permissions(t / ".." / "deno" / "deno", fs::perms::owner_read);
         },
         false},
        {"yt-dlp missing", [](const fs::path& t) { fs::remove(t / "yt-dlp"); }, false},
        {"task-host missing", [](const fs::path& t) { fs::remove(t / "task-host"); }, false},
        {"ffprobe not executable",
         [](const fs::path& t) { fs::permissions(t / "ffprobe", fs::perms::owner_read); }, false},
        {"ffmpeg is a folder",
         [](const fs::path& t) {
             // A folder in place of ffmpeg does not count, whatever its permissions.
             fs::remove(t / "ffmpeg");
             fs::create_directory(t / "ffmpeg");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, so one case's damage never carries into the next.
        testing::TempDir resources;
        const fs::path tools = resources.path() / "Tools";
        fs::create_directory(tools);
        for (const auto name : kToolNames) {
            // Every name in kToolNames starts out as an executable shell script.
            testing::writeExecutable(tools / std::string(name), "#!/bin/sh\n");
        }
        fs::create_directory(resources.path() / "deno");
        // The deno binary lives beside Tools, under the resource directory's deno folder.
        testing::writeExecutable(resources.path() / "deno" / "deno", "#!/bin/sh\n");
        c.damage(tools);
        auto queue = std::make_shared<FakeMainQueue>();
        auto model = VideoModel::create(testing::dependencies(queue, resources.path(), "/dl"));
        EXPECT_EQ(model->toolsReady(), c.ready);
    }
}

} // namespace
} // namespace lumenkite
