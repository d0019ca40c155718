// Streams cut into fragments, fetched several at a time by the real yt-dlp
// from a loopback server that limits what each connection sends, as sites
// do: the window's progress, a cancel while fragments are in flight, a
// fragment that never comes, and the merge of a picture-and-sound pair.

#include "tests/e2e/E2ESupport.h"

#include <QProgressBar>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace lumenkite::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumenkite::testing::LoopbackServer;
using lumenkite::testing::Media;
using lumenkite::testing::mostConnectionsAtOnce;
using lumenkite::testing::readServedLog;
using lumenkite::testing::ServedPiece;
using lumenkite::testing::TempDir;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Every value the progress bar takes while it shows a fraction (not the
// busy indicator), with the moment it took it.
class BarRecorder {
public:
    struct Step {
        int value;
        int maximum;
        double seconds; // steady clock
    };

    explicit BarRecorder(QProgressBar* bar) : bar_(bar) {
        connection_ = QObject::connect(bar, &QProgressBar::valueChanged, [this](int value) {
            if (bar_->maximum() > 0 && bar_->isVisible()) {
                steps_.push_back({value, bar_->maximum(), steadySeconds()});
            }
        });
    }
    ~BarRecorder() { QObject::disconnect(connection_); }
    BarRecorder(const BarRecorder&) = delete;
    BarRecorder& operator=(const BarRecorder&) = delete;

    const std::vector<Step>& steps() const { return steps_; }

private:
    QProgressBar* bar_;
    QMetaObject::Connection connection_;
    std::vector<Step> steps_;
};

struct StreamCase {
    const char* name;
    std::string (*media)();
    // A fragment whose first request fails, so that one is fetched again
    // while the others are in flight.
    const char* failingOnce;
    std::vector<std::string> streams; // as probedStreams gives them
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class FragmentedStreams : public WindowTest, public ::testing::WithParamInterface<StreamCase> {
protected:
    // Starts the download of `address` and returns the job's process group
    // once it runs.
    pid_t startDownload(const std::string& address) {
        parse(QString::fromStdString(address));
        EXPECT_EQ(text("statusLabel"), "解析完成，选择下载或播放。")
            << text("errorLabel").toStdString();
        click("downloadButton");
        EXPECT_TRUE(busy());
        std::vector<pid_t> groups;
        waitUntil(
            [&] {
                groups = runningJobGroups();
                return !busy() || groups.size() == 1;
            },
            60s);
        return groups.size() == 1 ? groups.front() : 0;
    }

    TempDir logs;
    const fs::path servedLog = logs.path() / "served.log";
};

TEST_P(FragmentedStreams, ComeSeveralAtOnceWhileTheBarOnlyMovesForwardAndFillsOnce) {
    const StreamCase& c = GetParam();
    const std::string media = c.media();
    const std::string failing = (fs::path(media).parent_path() / c.failingOnce).string();
    LoopbackServer server(
        Media::root(),
        {.bytesPerSecond = 8 << 20, .failures = {{failing, 1}}, .servedLog = servedLog});
    BarRecorder bar(find<QProgressBar>("progressBar"));
    const pid_t group = startDownload(server.url(media));
    EXPECT_GT(group, 0);
    waitForIdle();

    const auto& model = *app->model();
    ASSERT_TRUE(model.savedFile()) << text("statusLabel").toStdString() << "\n"
                                   << text("errorLabel").toStdString() << "\n"
                                   << model.log();
    EXPECT_EQ(text("statusLabel"),
              QString::fromStdString("已保存：" + model.savedFile()->filename().string()));
    EXPECT_THAT(probedStreams(*model.savedFile()), ::testing::ElementsAreArray(c.streams));
    EXPECT_TRUE(leftOverJobProcesses(group).empty());

    const std::vector<ServedPiece> pieces = readServedLog(servedLog);
    ASSERT_FALSE(pieces.empty());
    EXPECT_GE(mostConnectionsAtOnce(pieces), 4) << "fragments in flight together";
    // Every file of the stream came whole, the fragment that failed once too
    // (a fragment yt-dlp gives up on is left out of the file).
    std::uintmax_t served = 0;
    for (const ServedPiece& piece : pieces) {
        served += piece.bytes;
    }
    std::uintmax_t stream = 0;
    for (const auto& entry :
         fs::directory_iterator(Media::root() / fs::path(media).parent_path())) {
        stream += entry.file_size();
    }
    EXPECT_GE(served, stream);

    const auto& steps = bar.steps();
    ASSERT_GE(steps.size(), 3u) << "the bar moved in steps";
    int full = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            EXPECT_GE(steps[i].value, steps[i - 1].value) << "the bar never moves back";
        }
        if (steps[i].value == steps[i].maximum) {
            ++full;
            // Full only once every byte, the sound's too, has come.
            EXPECT_GE(steps[i].seconds, pieces.back().seconds);
        }
    }
    EXPECT_EQ(full, 1);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, FragmentedStreams,
    ::testing::Values(StreamCase{"Hls", Media::longHls, "seg005.ts", {"video,256", "audio,"}},
                      StreamCase{"DashPairMerged",
                                 Media::longDash,
                                 "chunk-stream0-00006.m4s",
                                 {"video,256", "audio,"}}),
    [](const auto& param) { return std::string(param.param.name); });

class FragmentedStream : public FragmentedStreams {};

TEST_F(FragmentedStream, CancelWhileFragmentsAreInFlightEndsEveryProcessOfTheJob) {
    // Slow enough that every fragment takes seconds.
    LoopbackServer server(Media::root(), {.bytesPerSecond = 256 << 10, .servedLog = servedLog});
    const pid_t group = startDownload(server.url(Media::longHls()));
    ASSERT_GT(group, 0);
    ASSERT_TRUE(
        waitUntil([&] { return mostConnectionsAtOnce(readServedLog(servedLog)) >= 2; }, 60s))
        << "fragments in flight together";
    ASSERT_TRUE(busy());
    const fs::path run = app->model()->runFolder().value_or(fs::path());

    click("cancelButton");
    waitForIdle(30s);
    EXPECT_EQ(text("statusLabel"), "已取消，未完成文件保留在本次下载目录。");
    EXPECT_FALSE(shown("errorLabel"));
    EXPECT_FALSE(shown("progressBar"));
    EXPECT_TRUE(fs::is_directory(run));
    const auto left = leftOverJobProcesses(group);
    EXPECT_TRUE(left.empty()) << describe(left);

    // Nothing of the job fetches on: the connections were closed. The server
    // may still have written a piece into each of them before it saw that.
    std::this_thread::sleep_for(300ms);
    const std::size_t sent = readServedLog(servedLog).size();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(readServedLog(servedLog).size(), sent);
}

// A fragment that never comes fails the download, wherever it stands in
// the stream: a file with a hole in it is no saved video.
class MissingFragment : public FragmentedStreams {};

TEST_P(MissingFragment, FailsTheDownloadAndSavesNothing) {
    const std::string media = GetParam().media();
    LoopbackServer server(
        Media::root(),
        {.bytesPerSecond = 8 << 20,
         .failures = {{(fs::path(media).parent_path() / GetParam().failingOnce).string()}}});
    const pid_t group = startDownload(server.url(media));
    EXPECT_GT(group, 0);
    waitForIdle();

    EXPECT_EQ(text("statusLabel"), "处理未完成");
    const QString error = text("errorLabel");
    EXPECT_TRUE(shown("errorLabel"));
    EXPECT_TRUE(error.startsWith(QLatin1String("ERROR:"))) << error.toStdString();
    EXPECT_TRUE(error.endsWith(QString::fromUtf8(kFailureHint))) << error.toStdString();
    EXPECT_FALSE(app->model()->savedFile());
    EXPECT_FALSE(shown("fileActions"));
    EXPECT_TRUE(leftOverJobProcesses(group).empty());
}

// Here `failingOnce` names the fragment that fails every time.
INSTANTIATE_TEST_SUITE_P(
    Fragments, MissingFragment,
    ::testing::Values(StreamCase{"First", Media::longHls, "seg000.ts", {}},
                      StreamCase{"InTheMiddle", Media::longHls, "seg010.ts", {}},
                      StreamCase{
                          "DashInTheMiddle", Media::longDash, "chunk-stream0-00010.m4s", {}}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace lumenkite::e2e
