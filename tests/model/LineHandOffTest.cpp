// How a job's output reaches the main thread when the child prints faster
// than the window takes it: a scripted yt-dlp through the real task-host and
// the real ProcessTask, and a main queue the test drains by hand, so that
// each drain stands for one turn of the window's event loop.

#include "model/Model.h"
#include "tests/model/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumenkite {
namespace {

namespace fs = std::filesystem;
using testing::FakeTools;
using testing::ModelUnderTest;

constexpr const char* kDownloading = "正在下载视频…";
constexpr const char* kMerging = "正在合并与整理视频…";

class LineHandOff : public ::testing::Test {
protected:
    LineHandOff() {
        subscription = model().observe([this] { ++signals; });
    }

    // Starts the scenario `name`; the completion notes what the window
    // showed when the result came.
    void start(const std::string& name) {
        model().start({"scenario=" + name}, std::chrono::seconds(60), [this](const RunResult&) {
            ++completions;
            logAtCompletion = model().log();
            transferAtCompletion = model().transfer();
        });
    }
    // Waits, running nothing on the main thread, until the worker has read
    // all of the child's output and handed over its end.
    bool workerFinished() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!VideoModelTesting::allWorkersFinished(model())) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    bool finish() {
        return queue().waitFor([this] { return !model().busy(); });
    }
    static std::size_t lineCount(const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    VideoModel& model() { return *subject.model; }
    testing::FakeMainQueue& queue() { return *subject.queue; }

    FakeTools tools;
    ModelUnderTest subject{tools.resourceDirectory()};
    VideoModel::Subscription subscription;
    std::size_t signals = 0;
    int completions = 0;
    std::string logAtCompletion;
    std::string transferAtCompletion;
};

// However many progress lines pile up while the window is busy, it handles
// only what is still news when it comes to them, and shows what it would
// have shown after handling every one of them.
TEST_F(LineHandOff, ProgressLinesTheWindowHasNotTakenGiveWayToTheNewest) {
    const struct {
        const char* name;
        std::vector<std::string> last; // after 20,000 progress lines
        double progress;
        const char* status;
        const char* transfer;
    } cases[] = {
        {"a whole line last",
         {"LK_PROGRESS: 99.5%|9MiB/s|00:01"},
         0.995,
         kDownloading,
         "9MiB/s · 剩余 00:01"},
        {"a percent that does not read keeps the one before",
         {"LK_PROGRESS:42%|1MiB/s|00:09", "LK_PROGRESS:--|2MiB/s|00:08"},
         0.42,
         kDownloading,
         "2MiB/s · 剩余 00:08"},
        {"a line without speed and time keeps those before",
         {"LK_PROGRESS:42%|1MiB/s|00:09", "LK_PROGRESS:100%|合并中"},
         1.0,
         kMerging,
         "1MiB/s · 剩余 00:09"},
        {"a line that says nothing the window shows",
         {"LK_PROGRESS:42%|1MiB/s|00:09", "LK_PROGRESS:x|y"},
         0.42,
         kDownloading,
         "1MiB/s · 剩余 00:09"},
        {"percent and transfer last said by different lines",
         {"LK_PROGRESS:10%|a", "LK_PROGRESS:?|b|c", "LK_PROGRESS:20%"},
         0.2,
         kDownloading,
         "b · 剩余 c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string last;
        for (const auto& line : c.last) {
            last += line + "\n";
        }
        testing::writeFile(tools.root() / "last.lines", last);
        tools.scenarioScript("flood",
                             "awk 'BEGIN { for (i = 1; i <= 20000; i++) printf "
                             "\"LK_PROGRESS:%.2f%%|%dKiB/s|00:%02d\\n\", i / 1000, i, i % 60 }'\n"
                             "cat \"$here/last.lines\"\n");
        start("flood");
        ASSERT_TRUE(workerFinished());
        signals = 0;
        completions = 0;

        ASSERT_TRUE(finish());

        EXPECT_EQ(completions, 1);
        // Three fields a line, and the end of the job: a handful, not 60,000.
        EXPECT_LE(signals, 10u);
        ASSERT_TRUE(model().progress());
        EXPECT_DOUBLE_EQ(*model().progress(), c.progress);
        EXPECT_EQ(model().status(), c.status);
        EXPECT_EQ(model().transfer(), c.transfer);
        EXPECT_EQ(model().log(), "");
    }
}

TEST_F(LineHandOff, LogLinesArriveCompleteAndInOrderAndTheResultAfterThem) {
    std::vector<std::string> lines{R"({"title": "不进日志"})", "LK_FILE:\"/tmp/不进日志.mp4\""};
    std::string expected;
    std::string longLine;
    for (int i = 0; i < 3000; ++i) {
        longLine += "字";
    }
    for (int i = 1; i <= 1500; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "第%04d行 😀", i);
        lines.emplace_back(line);
        expected += std::string(line) + "\n";
        if (i % 10 == 0) {
            lines.push_back("LK_PROGRESS:" + std::to_string(i / 15) + "%|" + std::to_string(i) +
                            "KiB/s|00:01");
        }
        if (i == 700) {
            lines.push_back(longLine);
            expected += longLine.substr(0, 2000 * std::string("字").size()) + "\n";
        }
    }
    tools.scenario("lines", lines, 0);

    start("lines");
    ASSERT_TRUE(finish());

    EXPECT_EQ(completions, 1);
    EXPECT_EQ(logAtCompletion, expected);
    EXPECT_EQ(transferAtCompletion, "1500KiB/s · 剩余 00:01");
}

// One turn of the window hands over a part of what waits, and the rest comes
// on later turns, so that the window paints and takes input in between.
TEST_F(LineHandOff, OneTurnHandsOverABoundedBatch) {
    constexpr std::size_t kLines = 3000;
    std::vector<std::string> lines;
    for (std::size_t i = 1; i <= kLines; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "L%04zu", i);
        lines.emplace_back(line);
    }
    tools.scenario("burst", lines, 0);
    start("burst");
    ASSERT_TRUE(workerFinished()); // every line waits for the main thread

    std::size_t turns = 0;
    std::size_t largest = 0;
    while (model().busy() && turns < kLines) {
        const std::size_t before = lineCount(model().log());
        queue().drain();
        ++turns;
        largest = std::max(largest, lineCount(model().log()) - before);
    }

    EXPECT_FALSE(model().busy());
    EXPECT_GT(largest, 0u);
    EXPECT_LE(largest, kLines / 3) << "one turn took most of what waited";
    EXPECT_GE(turns, 3u);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(lineCount(logAtCompletion), kLines);
    EXPECT_TRUE(logAtCompletion.starts_with("L0001\nL0002\n"));
    EXPECT_TRUE(logAtCompletion.ends_with("L2999\nL3000\n"));
}

// A child that prints log lines faster than the window takes them is held up
// on its pipe once a bounded amount waits, rather than filling memory.
TEST_F(LineHandOff, AChildThatPrintsFasterThanTheWindowTakesWaitsOnItsPipe) {
    // 6 MB of lines of 1000 bytes: some three times what the pipe and the
    // lines waiting for the window together hold.
    tools.scenarioScript("endless", "awk 'BEGIN { pad = sprintf(\"%993s\", \"\"); "
                                    "for (i = 1; i <= 6000; i++) printf \"L%06d%s\\n\", i, pad }'\n"
                                    "touch \"$here/written\"\n");
    start("endless");

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until && !fs::exists(tools.root() / "written")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(fs::exists(tools.root() / "written"))
        << "the child wrote everything while the window took nothing";

    ASSERT_TRUE(finish());
    EXPECT_TRUE(fs::exists(tools.root() / "written"));
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(logAtCompletion.ends_with("L006000" + std::string(993, ' ') + "\n"));
}

} // namespace
} // namespace lumenkite
