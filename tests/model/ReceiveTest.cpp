// What the model makes of one live output line: progress lines drive the
// progress bar, the status and the transfer text; other lines go to the log.

#include "model/Model.h"
#include "tests/model/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lumenkite {
namespace {

using testing::FakeMainQueue;

constexpr const char* kInitialStatus = "粘贴一个视频链接，开始解析。";
constexpr const char* kDownloading = "正在下载视频…";
constexpr const char* kMerging = "正在合并与整理视频…";

// A model in the middle of a job, as the runner leaves it for its lines.
class Receive : public ::testing::Test {
protected:
    Receive() { VideoModelTesting::setBusy(*model, true); }
    void receive(const std::string& line) { model->receive(line, model->token()); }

    std::shared_ptr<FakeMainQueue> queue = std::make_shared<FakeMainQueue>();
    std::shared_ptr<VideoModel> model =
        VideoModel::create(testing::dependencies(queue, "/res", "/dl"));
};

struct ProgressCase {
    const char* line;
    std::optional<double> progress; // nullopt: unchanged (absent)
    const char* status;
    const char* transfer;
    const char* log = "";
};

TEST_F(Receive, ProgressLinesSetProgressStatusAndTransfer) {
    const ProgressCase cases[] = {
        {"LK_PROGRESS:  45.3% \t|  1.00MiB/s |\t00:05 ", 0.453, kDownloading,
         "1.00MiB/s · 剩余 00:05"},
        {"LK_PROGRESS:100%|10MiB/s|00:00", 1.0, kMerging, "10MiB/s · 剩余 00:00"},
        // Clamped, with the status decided on the value as written.
        {"LK_PROGRESS:150|a|b", 1.0, kMerging, "a · 剩余 b"},
        {"LK_PROGRESS:-5|a|b", 0.0, kDownloading, "a · 剩余 b"},
        {"LK_PROGRESS:99.999%|a|b", 0.99999, kDownloading, "a · 剩余 b"},
        // Not a number: progress and status stay, transfer still changes.
        {"LK_PROGRESS:abc|s|t", std::nullopt, kInitialStatus, "s · 剩余 t"},
        {"LK_PROGRESS:inf|s|t", std::nullopt, kInitialStatus, "s · 剩余 t"},
        // A value the tool did not know is left out, with its label.
        {"LK_PROGRESS:||", std::nullopt, kInitialStatus, ""},
        {"LK_PROGRESS:100%|2.00MiB/s|NA", 1.0, kMerging, "2.00MiB/s"},
        {"LK_PROGRESS:  3.0%|Unknown B/s|00:42", 0.03, kDownloading, "剩余 00:42"},
        {"LK_PROGRESS:N/A%|Unknown B/s|Unknown", std::nullopt, kInitialStatus, ""},
        // Only three fields make a transfer text.
        {"LK_PROGRESS:50%|s", 0.5, kDownloading, ""},
        {"LK_PROGRESS:50%|s|t|u", 0.5, kDownloading, ""},
        // The marker is case-sensitive; anything else is logged.
        {"lk_progress:50|a|b", std::nullopt, kInitialStatus, "", "lk_progress:50|a|b\n"},
        {" LK_PROGRESS:50|a|b", std::nullopt, kInitialStatus, "", " LK_PROGRESS:50|a|b\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        VideoModelTesting::setProgress(*model, std::nullopt);
        VideoModelTesting::setStatus(*model, kInitialStatus);
        VideoModelTesting::setTransfer(*model, "");
        VideoModelTesting::setLog(*model, "");

        receive(c.line);

        ASSERT_EQ(model->progress().has_value(), c.progress.has_value());
        if (c.progress) {
            EXPECT_DOUBLE_EQ(*model->progress(), *c.progress);
        }
        EXPECT_EQ(model->status(), c.status);
        EXPECT_EQ(model->transfer(), c.transfer);
        EXPECT_EQ(model->log(), c.log);
    }
}

TEST_F(Receive, AnUnparsablePercentKeepsTheLastProgressAndStatus) {
    receive("LK_PROGRESS:40%|a|b");
    receive("LK_PROGRESS:--|c|d");
    EXPECT_DOUBLE_EQ(*model->progress(), 0.4);
    EXPECT_EQ(model->status(), kDownloading);
    EXPECT_EQ(model->transfer(), "c · 剩余 d");
}

TEST_F(Receive, AnUnknownSpeedAndTimeReplaceTheLastKnownOnes) {
    receive("LK_PROGRESS:40%|1.00MiB/s|00:05");
    receive("LK_PROGRESS:41%|Unknown B/s|Unknown");
    EXPECT_EQ(model->transfer(), "") << "an old speed is no longer true";
}

TEST_F(Receive, LinesOfAnotherJobOrAfterTheJobEndedChangeNothing) {
    receive("before");
    Uuid other = Uuid::random();
    model->receive("LK_PROGRESS:50%|a|b", other);
    model->receive("stale", other);
    VideoModelTesting::setBusy(*model, false);
    receive("LK_PROGRESS:50%|a|b");
    receive("late");

    EXPECT_FALSE(model->progress());
    EXPECT_EQ(model->transfer(), "");
    EXPECT_EQ(model->status(), kInitialStatus);
    EXPECT_EQ(model->log(), "before\n");
}

TEST_F(Receive, MarkerAndJsonLinesAreNeverLogged) {
    int signals = 0;
    auto subscription = model->observe([&signals] { ++signals; });
    for (const char* line : {"{\"title\": \"x\"}", "LK_FILE:\"/tmp/a.mp4\"", "LK_PROGRESS:x"}) {
        receive(line);
        model->appendLog(line);
    }
    EXPECT_EQ(signals, 0) << "nothing was written";
    receive("");
    receive("[generic] done");
    EXPECT_EQ(model->log(), "\n[generic] done\n");
}

} // namespace
} // namespace lumenkite
