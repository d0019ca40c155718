// The job runner against a scripted yt-dlp, run through the real task-host
// and the real ProcessTask.

#include "commands/InputError.h"
#include "model/Model.h"
#include "tests/model/ModelTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace lumenkite {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::FakeTools;
using ::testing::HasSubstr;
using testing::ModelUnderTest;

// Same text as in JobReportTest. The runner's errors must end with it because they come from
// JobReport.
constexpr const char* kHint = "\n请检查视频是否公开、网络是否可达；若站点要求登录，可手动选择读取本"
                              "机浏览器登录状态后重新解析。"
                              "地区或 DRM 限制仍可能导致失败。";

// FakeTools writes scripted yt-dlp scenarios. ModelUnderTest builds a VideoModel whose main-thread
// steps go to a FakeMainQueue, so completions and result steps run only as that queue is worked
// through. The recorded fields start at values the completion must overwrite: busyAtCompletion and
// taskAtCompletion start true, so EXPECT_FALSE on them passes only if a completion really ran.
class JobRunner : public ::testing::Test {
protected:
    // Starts the scenario `name` and records what the completion sees.
    void start(const std::string& name, std::vector<std::string> extra = {},
               std::chrono::milliseconds timeLimit = std::chrono::seconds(60)) {
        // The scenario argument comes first so the scripted tool can pick its script. The extra
        // arguments follow in order and are checked unchanged through tools.received.
        std::vector<std::string> arguments{"scenario=" + name};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        // The completion reads the model while it runs, showing that busy and the task are already
        // cleared before it is called.
        model().start(std::move(arguments), timeLimit, [this](const RunResult& result) {
            ++completions;
            busyAtCompletion = model().busy();
            taskAtCompletion = task() != nullptr;
            completedLines = result.lines;
            logAtCompletion = model().log();
        });
    }
    // Waits until every job has ended and its result step has run.
    void finish() {
        // An ASSERT failing here returns only from finish, not from the test, so the checks after
        // the call still run.
        ASSERT_TRUE(queue().waitFor([this] {
            return VideoModelTesting::allWorkersFinished(model()) && queue().pending() == 0;
        }));
        // Runs steps posted after the last check, such as the result step of the final job.
        queue().drain();
    }
    bool logHas(const std::string& text) { return model().log().find(text) != std::string::npos; }
    // The model's current task through the testing accessor. It is null when no job is running.
    const std::shared_ptr<ProcessTask>& task() { return VideoModelTesting::task(model()); }

    VideoModel& model() { return *subject.model; }
    testing::FakeMainQueue& queue() { return *subject.queue; }

    // Declared before subject, so it is built first (subject needs its resource directory) and
    // destroyed after the model.
    FakeTools tools;
    ModelUnderTest subject{tools.resourceDirectory()};
    int completions = 0;
    bool busyAtCompletion = true;
    bool taskAtCompletion = true;
    std::vector<std::string> completedLines;
    std::string logAtCompletion;
};

TEST_F(JobRunner, ASuccessfulRunDeliversEveryLineThenCallsTheCompletionOnce) {
    tools.scenario("ok", {"[generic] one", "LK_PROGRESS: 45.3% | 2MiB/s | 00:09", "two"}, 0);
    // Stale state from an earlier job. start must clear error, progress and transfer but keep the
    // status the caller set.
    VideoModelTesting::setStatus(model(), "正在解析视频链接…");
    VideoModelTesting::setError(model(), "old");
    VideoModelTesting::setProgress(model(), 0.9);
    VideoModelTesting::setTransfer(model(), "old");

    // Spaces, a "--" and a URL check that arguments pass through the launcher unsplit and in
    // order.
    start("ok", {"--flag", "value with spaces", "--", "https://example.com/v"});
    EXPECT_TRUE(model().busy());
    EXPECT_TRUE(task());
    EXPECT_FALSE(model().error());
    EXPECT_FALSE(model().progress());
    EXPECT_EQ(model().transfer(), "");
    EXPECT_EQ(model().status(), "正在解析视频链接…"); // the caller's text stays
    finish();

    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(busyAtCompletion);
    EXPECT_FALSE(taskAtCompletion);
    // The LK_PROGRESS line feeds progress and transfer rather than the log, while the completion
    // still receives all three lines.
    EXPECT_EQ(logAtCompletion, "[generic] one\ntwo\n");
    EXPECT_THAT(completedLines,
                ElementsAre("[generic] one", "LK_PROGRESS: 45.3% | 2MiB/s | 00:09", "two"));
    // " 45.3% " with spaces around it parses to 0.453. Transfer joins the speed and remaining
    // time.
    EXPECT_DOUBLE_EQ(model().progress().value_or(-1), 0.453);
    EXPECT_EQ(model().transfer(), "2MiB/s · 剩余 00:09");
    // task-host got the yt-dlp path, then the arguments unchanged.
    EXPECT_THAT(tools.received("ok"),
                ElementsAre((tools.toolDirectory() / "yt-dlp").string(), "scenario=ok", "--flag",
                            "value with spaces", "--", "https://example.com/v"));
}

TEST_F(JobRunner, AnEmptyArgumentListRunsYtDlpAlone) {
    tools.scenario("default", {}, 0);
    // With no arguments there is no scenario argument, and the scripted tool records the call
    // under "default".
    model().start({}, std::chrono::seconds(60), [this](const RunResult&) { ++completions; });
    finish();
    EXPECT_EQ(completions, 1);
    EXPECT_THAT(tools.received("default"),
                ElementsAre((tools.toolDirectory() / "yt-dlp").string()));
}

// Which line is shown, and how it is cut, is JobReport's (JobReportTest).
TEST_F(JobRunner, ANonZeroExitShowsTheLastErrorLineWithTheHint) {
    tools.scenario("fail",
                   {"LK_PROGRESS:37%|1MiB/s|00:30", "ERROR: first", "[info] two",
                    "[youtube] abc: ERROR: third", "four"},
                   1);
    start("fail");
    finish();

    // A failure never calls the completion. JobReport's result is shown instead.
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(model().busy());
    EXPECT_FALSE(task());
    EXPECT_EQ(model().status(), "处理未完成");
    EXPECT_EQ(model().error(), std::string("[youtube] abc: ERROR: third") + kHint);
    // The progress stays as the download showed it last; its speed and
    // remaining time are no longer true.
    EXPECT_DOUBLE_EQ(model().progress().value_or(-1), 0.37);
    EXPECT_EQ(model().transfer(), "");
}

// A child that says it is ready and then waits; with `exitZeroOnInterrupt`
// it catches SIGINT and exits 0.
void waitingScenario(FakeTools& tools, const std::string& name, bool exitZeroOnInterrupt) {
    // The body is shell script for FakeTools. The test cancels only after seeing "ready" in the
    // log.
    std::string body;
    if (exitZeroOnInterrupt) {
        // The child exits 0 on SIGINT, checking that a cancel is reported as one even after a
        // clean exit.
        body += "trap 'exit 0' INT\n";
    }
    // The escaped pipes let echo print the progress marker literally, so progress is set before
    // the cancel.
    body += "echo LK_PROGRESS:12%\\|1MiB/s\\|00:10\necho ready\n"
            "while :; do sleep 0.05; done\n";
    tools.scenarioScript(name, body);
}

struct CancelCase {
    const char* name;
    bool runFolder;
    bool exitZero;
    const char* status;
};

TEST_F(JobRunner, ACancelledJobIsReportedAsCancelledWhateverItsExitStatus) {
    const CancelCase cases[] = {
        {"parse", false, false, "已取消"},
        {"download with a run folder", true, false, "已取消，未完成文件保留在本次下载目录。"},
        {"child exits 0 after the interrupt", false, true, "已取消"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared across cases, so the scenario, run folder, log and completion
        // count are reset on each pass.
        waitingScenario(tools, "wait", c.exitZero);
        const fs::path runFolder = tools.root() / "Lumenkite-20261216-230000-ABCDEF";
        VideoModelTesting::setRunFolder(model(),
                                        c.runFolder ? std::optional(runFolder) : std::nullopt);
        VideoModelTesting::setLog(model(), "");
        completions = 0;

        start("wait");
        // Cancelling only after "ready" ensures the child is running and has reported progress.
        ASSERT_TRUE(queue().waitFor([&] { return logHas("ready\n"); }));
        EXPECT_TRUE(model().progress());
        model().cancel();
        // cancel changes the status at once, but the job counts as busy until its child has
        // exited.
        EXPECT_EQ(model().status(), "正在取消…");
        EXPECT_TRUE(model().busy()) << "the job ends when its child has";
        finish();

        EXPECT_EQ(completions, 0);
        EXPECT_FALSE(model().busy());
        EXPECT_FALSE(task());
        EXPECT_EQ(model().status(), c.status);
        EXPECT_FALSE(model().error());
        // Cancels clear progress and transfer, unlike the failure test above.
        EXPECT_FALSE(model().progress());
        EXPECT_EQ(model().transfer(), "");
        const std::string note = "未完成目录：" + runFolder.string() + "\n";
        // The folder note is the last log line only when a run folder was set.
        EXPECT_EQ(model().log().ends_with(note), c.runFolder) << model().log();
    }
}

TEST_F(JobRunner, AJobPastItsTimeLimitIsReportedAsTimedOut) {
    waitingScenario(tools, "slow", false);
    // The child never exits on its own, so the 300 ms limit ends it.
    start("slow", {}, std::chrono::milliseconds(300));
    finish();

    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(model().busy());
    EXPECT_EQ(model().status(), "任务超时");
    EXPECT_EQ(model().error(), "连接或处理时间过长，请检查网络后重试。");
    EXPECT_FALSE(model().progress());
}

TEST_F(JobRunner, OutputPastTheSizeLimitFailsTheJobAndIsNoCancel) {
    // 20,000,000 bytes without a line feed, more than a line may hold.
    tools.scenarioScript("flood", "echo '[info] before'\n"
                                  "head -c 20000000 /dev/zero | tr '\\0' x\n"
                                  "echo\necho after\n");
    const fs::path runFolder = tools.root() / "Lumenkite-20261216-230000-ABCDEF";
    // Parse and download give the same outcome. Even with a run folder there is no folder note,
    // since this is not a cancel.
    for (const bool download : {false, true}) {
        SCOPED_TRACE(download ? "download" : "parse");
        VideoModelTesting::setRunFolder(model(),
                                        download ? std::optional(runFolder) : std::nullopt);
        VideoModelTesting::setLog(model(), "");
        start("flood");
        finish();

        EXPECT_EQ(completions, 0);
        EXPECT_FALSE(model().busy());
        EXPECT_EQ(model().status(), "处理未完成");
        EXPECT_EQ(model().error(), "工具输出的内容超出大小限制，任务已停止。");
        // The overlong line and "after" never reach the log; the runner's own cutoff line ends it.
        EXPECT_EQ(model().log(), "[info] before\nERROR: 解析结果超出大小限制。\n");
    }
}

TEST_F(JobRunner, TheResultKeepsWhatTheFlowsReadWithinABoundedSize) {
    // The lines the flows read, then three long ones: more than 32 MiB in all.
    tools.scenarioScript("long", "echo '{\"title\": \"clip\"}'\n"
                                 "echo 'LK_FILE:\"/somewhere/clip.mp4\"'\n"
                                 "echo '[generic] ERROR: kept'\n"
                                 "for n in 1 2 3; do\n"
                                 "  head -c 15000000 /dev/zero | tr '\\0' $n; echo\n"
                                 "done\n");
    start("long");
    finish();

    ASSERT_EQ(completions, 1) << model().error().value_or("");
    // The three 15,000,000-byte lines total 45,000,000 bytes, above 32 << 20 = 33,554,432, so at
    // least one must be dropped. Each fits within a single line's limit, unlike the
    // 20,000,000-byte flood.
    std::size_t bytes = 0;
    for (const auto& line : completedLines)
        bytes += line.size();
    EXPECT_LE(bytes, std::size_t{32} << 20);
    ASSERT_GE(completedLines.size(), 4U);
    // The short early lines survive, as does the newest long line, whole. So dropping takes older
    // long lines, not the start or the end.
    EXPECT_THAT(std::vector(completedLines.begin(), completedLines.begin() + 3),
                ElementsAre("{\"title\": \"clip\"}", "LK_FILE:\"/somewhere/clip.mp4\"",
                            "[generic] ERROR: kept"));
    EXPECT_EQ(completedLines.back(), std::string(15000000, '3')) << "the newest line is whole";
}

TEST_F(JobRunner, ALauncherThatCannotStartIsReported) {
    // Executable, so the tools look ready, but its interpreter does not exist.
    fs::remove(tools.toolDirectory() / "task-host");
    testing::writeExecutable(tools.toolDirectory() / "task-host", "#!/nonexistent/interpreter\n");
    // toolsReady still reports ready, so the failure comes from the launch itself.
    ASSERT_TRUE(model().toolsReady());

    start("never");
    finish();

    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(model().busy());
    EXPECT_FALSE(task());
    EXPECT_EQ(model().status(), "无法启动任务");
    EXPECT_EQ(model().error(), std::string("无法启动工具 task-host，请从下载站重新安装应用。"
                                           "系统提示：") +
                                   std::strerror(ENOENT));
}

// With task-host missing, start refuses at once. Nothing is queued, no tool is invoked, the token
// and status stay as they were, and only the error is set.
TEST_F(JobRunner, AMissingToolStartsNothing) {
    fs::remove(tools.toolDirectory() / "task-host");
    VideoModelTesting::setStatus(model(), "正在解析视频链接…");
    const Uuid token = model().token();

    start("never");

    EXPECT_EQ(model().error(), errorDescription(InputError::missingTools));
    EXPECT_FALSE(model().busy());
    EXPECT_FALSE(task());
    EXPECT_EQ(model().token(), token);
    EXPECT_EQ(model().status(), "正在解析视频链接…");
    EXPECT_EQ(queue().pending(), 0u);
    EXPECT_TRUE(tools.received("never").empty());
    EXPECT_EQ(completions, 0);
}

TEST_F(JobRunner, TheLinesAndResultOfAReplacedJobAreDropped) {
    // $here is the scenario's folder (the test creates release-old under tools.root()). The old
    // job blocks until that file exists, then prints late lines and fails.
    tools.scenarioScript("old", "echo from-old\n"
                                "while [ ! -e \"$here/release-old\" ]; do sleep 0.02; done\n"
                                "echo from-old-late\necho 'ERROR: old'\nexit 1\n");
    tools.scenario("new", {"from-new"}, 0);
    int oldCompletions = 0;
    model().start({"scenario=old"}, std::chrono::seconds(60),
                  [&](const RunResult&) { ++oldCompletions; });
    ASSERT_TRUE(queue().waitFor([&] { return logHas("from-old"); }));

    start("new"); // the caller would test busy; the runner itself does not
    // The new job completes while the old child is still running. Log and status are captured here
    // to compare after the old one ends.
    ASSERT_TRUE(queue().waitFor([&] { return completions == 1; }));
    const std::string log = model().log();
    const std::string status = model().status();

    testing::writeFile(tools.root() / "release-old", "");
    finish();

    // The replaced job's late lines, failure and completion all leave the model untouched.
    EXPECT_EQ(oldCompletions, 0);
    EXPECT_EQ(model().log(), log);
    EXPECT_THAT(model().log(), HasSubstr("from-new\n"));
    EXPECT_THAT(model().log(), ::testing::Not(HasSubstr("from-old-late")));
    EXPECT_EQ(model().status(), status);
    EXPECT_FALSE(model().error());
    EXPECT_FALSE(model().busy());
}

// The test drops its only visible reference while the child runs. The running job must keep the
// model alive until the run ends, then release it.
TEST(JobRunnerLifetime, AModelDroppedDuringARunGoesWhenTheRunEndsAndItsResultIsDropped) {
    FakeTools tools;
    tools.scenarioScript("default", "echo started\n"
                                    "while [ ! -e \"$here/release\" ]; do sleep 0.02; done\n"
                                    "echo done\n");
    auto queue = std::make_shared<testing::FakeMainQueue>();
    auto model = VideoModel::create(testing::dependencies(queue, tools.resourceDirectory(), "/dl"));
    bool completed = false;
    model->start({}, std::chrono::seconds(60),
                 [&completed](const RunResult&) { completed = true; });
    std::weak_ptr<VideoModel> weak = model;
    model.reset();

    // The running job keeps the model while the child runs...
    ASSERT_TRUE(queue->waitFor([&] { return fs::exists(tools.root() / "args-default.txt"); }));
    queue->drain();
    // Even after draining the queue, the running job still holds the model.
    EXPECT_FALSE(weak.expired());

    // ...and lets it go on this thread once the run is over.
    testing::writeFile(tools.root() / "release", "");
    // Once the child finishes, the model's last owner lets go on the queue's thread.
    ASSERT_TRUE(queue->waitFor([&] { return weak.expired(); }));
    queue->drain();
    // The completion belonged to a dropped model, so it is never called.
    EXPECT_FALSE(completed);
}

} // namespace
} // namespace lumenkite
