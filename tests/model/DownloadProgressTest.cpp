// What the window shows while yt-dlp reports its numbers: scripted progress
// lines of the kind the download command line's progress template makes,
// through VideoModel::receive as the job's lines arrive.

#include "model/Model.h"
#include "tests/model/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lumenkite {
namespace {

using testing::FakeMainQueue;

constexpr const char* kDownloading = "正在下载视频…";
constexpr const char* kMerging = "正在合并与整理视频…";
constexpr double kMiB = 1024 * 1024;

// One report as the progress template writes it; "NA" where yt-dlp has no
// value.
struct Report {
    std::string status = "downloading";
    std::string downloaded = "NA";
    std::string total = "NA";
    std::string estimate = "NA";
    std::string elapsed = "NA";
    std::string fragments = "NA";
    std::string videoCodec = "NA";
    std::string audioCodec = "NA";
    std::string percent = "  N/A%";

    std::string line() const {
        return "LK_PROGRESS:" + percent + "|   1.00MiB/s|00:09|" + status + "|" + downloaded + "|" +
               total + "|" + estimate + "|" + elapsed + "|" + fragments + "|" + videoCodec + "|" +
               audioCodec;
    }
};

std::string bytes(double value) {
    return std::to_string(static_cast<long long>(value));
}

std::string seconds(double value) {
    return std::to_string(value);
}

// A stream whose size the server told: `size` bytes, `at` bytes after
// `elapsed` seconds.
Report sized(double at, double size, double elapsed, const char* video = "NA",
             const char* audio = "NA") {
    return {.downloaded = bytes(at),
            .total = bytes(size),
            .elapsed = seconds(elapsed),
            .videoCodec = video,
            .audioCodec = audio};
}

Report finishedAt(double size, double elapsed, const char* video = "NA", const char* audio = "NA") {
    return {.status = "finished",
            .downloaded = bytes(size),
            .total = bytes(size),
            .elapsed = seconds(elapsed),
            .videoCodec = video,
            .audioCodec = audio,
            .percent = "100.0%"};
}

// A fragmented stream: yt-dlp's estimate of its size after `done`
// fragments.
Report fragmented(double at, double estimate, double elapsed, int done) {
    return {.downloaded = bytes(at),
            .estimate = std::to_string(estimate),
            .elapsed = seconds(elapsed),
            .fragments = std::to_string(done)};
}

class DownloadProgressLines : public ::testing::Test {
protected:
    DownloadProgressLines() { VideoModelTesting::setBusy(*model, true); }

    struct Seen {
        double progress;
        std::string status;
        std::string transfer;
    };

    Seen receive(const Report& report) {
        model->receive(report.line(), model->token());
        EXPECT_TRUE(model->progress()) << report.line();
        return {model->progress().value_or(-1), model->status(), model->transfer()};
    }

    // Every report in turn; what the window showed after each.
    std::vector<Seen> receiveAll(const std::vector<Report>& reports) {
        std::vector<Seen> seen;
        for (const Report& report : reports) {
            seen.push_back(receive(report));
        }
        return seen;
    }

    // The bar never moves back, and is full, with the merging status, only
    // after the last report.
    static void expectForwardAndFullOnlyAtTheEnd(const std::vector<Seen>& seen) {
        for (std::size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(i);
            if (i > 0) {
                EXPECT_GE(seen[i].progress, seen[i - 1].progress);
            }
            const bool last = i + 1 == seen.size();
            EXPECT_EQ(seen[i].progress == 1.0, last) << seen[i].progress;
            EXPECT_EQ(seen[i].status, last ? kMerging : kDownloading);
        }
    }

    std::shared_ptr<FakeMainQueue> queue = std::make_shared<FakeMainQueue>();
    std::shared_ptr<VideoModel> model =
        VideoModel::create(testing::dependencies(queue, "/res", "/dl"));
};

// yt-dlp fetches the picture and then the sound of a pair, each from 0 to
// 100 %; the window's bar goes once from empty to full.
TEST_F(DownloadProgressLines, APictureAndSoundPairFillsTheBarOnce) {
    const double picture = 40 * kMiB;
    const double sound = 2 * kMiB;
    const std::vector<Seen> seen = receiveAll({
        sized(0, picture, 0.1, "avc1.64001f", "none"),
        sized(picture / 2, picture, 1, "avc1.64001f", "none"),
        sized(picture, picture, 2, "avc1.64001f", "none"),
        finishedAt(picture, 2, "avc1.64001f", "none"),
        sized(0, sound, 0.1, "none", "mp4a.40.2"),
        sized(sound / 2, sound, 0.5, "none", "mp4a.40.2"),
        finishedAt(sound, 1, "none", "mp4a.40.2"),
    });
    expectForwardAndFullOnlyAtTheEnd(seen);
    // The picture done, the sound still to come: most of the bar, not all.
    EXPECT_GT(seen[3].progress, 0.5);
    EXPECT_GT(seen[5].progress, seen[3].progress);
}

// The inbox keeps only the newest progress line, so the report that ended
// the picture may never arrive: the sound's first report starts over from 0
// bytes, and the bar must still not run back.
TEST_F(DownloadProgressLines, APairWhoseFinishingReportWasSkippedStillOnlyMovesForward) {
    const double picture = 40 * kMiB;
    const double sound = 2 * kMiB;
    const std::vector<Seen> seen = receiveAll({
        sized(picture / 2, picture, 1, "avc1", "none"),
        sized(picture * 0.9, picture, 2, "avc1", "none"),
        sized(sound / 4, sound, 0.5, "none", "mp4a"),
        finishedAt(sound, 1, "none", "mp4a"),
    });
    expectForwardAndFullOnlyAtTheEnd(seen);
    // The speed counts the picture's bytes and the sound's together: from
    // 20 MiB after 1 s to 36 + 0.5 MiB after 2 + 0.5 s.
    EXPECT_EQ(seen[2].transfer, "11.00MiB/s · 剩余 00:01");
}

// Reports of a stream fetched several fragments at a time, as yt-dlp wrote
// them in a loopback download: its percent and estimate jump back and forth
// as fragments finish.
TEST_F(DownloadProgressLines, JumpsOfTheEstimateNeverMoveTheBarBack) {
    const std::vector<Seen> seen = receiveAll({
        {.downloaded = "4711227",
         .estimate = "65069686.5",
         .elapsed = "0.38",
         .fragments = "1",
         .percent = "  7.2%"},
        {.downloaded = "12231631",
         .estimate = "59815581.0",
         .elapsed = "0.99",
         .fragments = "5",
         .percent = " 20.4%"},
        {.downloaded = "13217805",
         .estimate = "49928749.5",
         .elapsed = "1.02",
         .fragments = "5",
         .percent = " 26.5%"},
        {.downloaded = "13243405",
         .estimate = "53358854.5",
         .elapsed = "1.03",
         .fragments = "5",
         .percent = " 24.8%"},
        {.downloaded = "15361161",
         .estimate = "45513738.4",
         .elapsed = "1.06",
         .fragments = "7",
         .percent = " 33.8%"},
        {.downloaded = "38278963",
         .estimate = "44530098.8",
         .elapsed = "2.94",
         .fragments = "19",
         .percent = " 86.0%"},
        {.downloaded = "39241585",
         .estimate = "43314346.9",
         .elapsed = "2.95",
         .fragments = "20",
         .percent = " 90.6%"},
        {.status = "finished",
         .downloaded = "40204207",
         .total = "40204207",
         .elapsed = "3.00",
         .percent = "100.0%"},
    });
    expectForwardAndFullOnlyAtTheEnd(seen);
}

struct TransferCase {
    const char* name;
    std::vector<Report> reports;
    const char* transfer; // after the last report
};

TEST_F(DownloadProgressLines, SpeedAndTimeLeftComeFromTheBytesAndTheToolsClock) {
    const double size = 100 * kMiB;
    const TransferCase cases[] = {
        // The bytes over the last two seconds: (12 - 4) MiB in 2 s; 88 MiB
        // left at 4 MiB/s.
        {"sized",
         {sized(0, size, 0, "avc1", "mp4a"), sized(4 * kMiB, size, 1, "avc1", "mp4a"),
          sized(8 * kMiB, size, 2, "avc1", "mp4a"), sized(12 * kMiB, size, 3, "avc1", "mp4a")},
         "4.00MiB/s · 剩余 00:22"},
        // 12.3 s left: a second begun is a second to wait.
        {"rounded up", {sized(0, size, 0), sized(14 * kMiB, size, 2)}, "7.00MiB/s · 剩余 00:13"},
        {"hours",
         {sized(0, 8000 * kMiB, 0), sized(2 * kMiB, 8000 * kMiB, 2)},
         "1.00MiB/s · 剩余 02:13:18"},
        {"small", {sized(0, 1e6, 0), sized(1000, 1e6, 1)}, "1000.00B/s · 剩余 16:39"},
        // Less than half a second of the tool's clock tells no speed yet.
        {"too soon", {sized(0, size, 0), sized(kMiB, size, 0.2)}, ""},
        // Without a size, the speed alone.
        {"no size",
         {{.downloaded = "0", .elapsed = "0"}, {.downloaded = "3145728", .elapsed = "1.5"}},
         "2.00MiB/s"},
        // Finished: the status reads merging from here on, and no transfer
        // is under way to have a speed.
        {"finished", {sized(0, size, 0), finishedAt(size, 10)}, ""},
        // Fragments, yt-dlp's estimate of the size not yet to be trusted:
        // the speed alone.
        {"one fragment done",
         {fragmented(0, 120e6, 0, 0), fragmented(8 * kMiB, 120e6, 1, 1)},
         "8.00MiB/s"},
        // From the second fragment on, the lowest estimate is the size:
        // (50e6 - 24 MiB) at 8 MiB/s.
        {"lowest estimate",
         {fragmented(0, 120e6, 0, 0), fragmented(8 * kMiB, 50e6, 1, 2),
          fragmented(16 * kMiB, 60e6, 2, 4), fragmented(24 * kMiB, 55e6, 3, 6)},
         "8.00MiB/s · 剩余 00:03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model = VideoModel::create(testing::dependencies(queue, "/res", "/dl"));
        VideoModelTesting::setBusy(*model, true);
        for (const Report& report : c.reports) {
            model->receive(report.line(), model->token());
        }
        EXPECT_EQ(model->transfer(), c.transfer);
    }
}

// Once everything is in, ffmpeg works on the disk: the status reads merging
// and no speed stands beside it, neither after the last report nor when
// yt-dlp announces the step itself.
TEST_F(DownloadProgressLines, TheMergeStepShowsNoSpeed) {
    const double picture = 4 * kMiB;
    const std::vector<Seen> seen = receiveAll({
        sized(0, picture, 0.1, "avc1.64001f", "none"),
        sized(picture / 2, picture, 1, "avc1.64001f", "none"),
        finishedAt(picture, 2, "avc1.64001f", "none"),
        sized(kMiB / 2, kMiB, 0.5, "none", "mp4a.40.2"),
        finishedAt(kMiB, 1, "none", "mp4a.40.2"),
    });
    EXPECT_NE(seen[3].transfer, "") << "the sound still coming in has its speed";
    EXPECT_EQ(seen.back().status, kMerging);
    EXPECT_EQ(seen.back().transfer, "");

    const struct {
        const char* line;
        const char* status;
    } steps[] = {
        {"[Merger] Merging formats into \"/d/clip [x].mp4\"", kMerging},
        {"[FixupM3u8] Fixing MPEG-TS in MP4 container of \"/d/clip [x].mp4\"", kMerging},
        {"[download] Destination: /d/clip [x].f1.mp4", kDownloading},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        VideoModelTesting::setStatus(*model, kDownloading);
        VideoModelTesting::setTransfer(*model, "1.00MiB/s · 剩余 00:09");
        model->receive(step.line, model->token());
        EXPECT_EQ(model->status(), step.status);
        EXPECT_EQ(model->transfer() == "", step.status == std::string(kMerging));
        EXPECT_NE(model->log().find(step.line), std::string::npos) << "still logged";
    }
}

// Without any size the bar follows yt-dlp's percent text, still only
// forward.
TEST_F(DownloadProgressLines, WithoutASizeTheBarFollowsThePercentText) {
    const std::vector<Seen> seen = receiveAll({
        {.downloaded = "NA", .elapsed = "1", .percent = " 30.0%"},
        {.downloaded = "NA", .elapsed = "2", .percent = " 20.0%"},
        {.downloaded = "NA", .elapsed = "3", .percent = " 45.0%"},
    });
    EXPECT_DOUBLE_EQ(seen[0].progress, 0.3);
    EXPECT_DOUBLE_EQ(seen[1].progress, 0.3);
    EXPECT_DOUBLE_EQ(seen[2].progress, 0.45);
    EXPECT_EQ(seen[2].status, kDownloading);
}

} // namespace
} // namespace lumenkite
