// The yt-dlp a job runs, its update from the release channel, and the
// check of an updated copy: the parts of VideoModel that look after the
// tool rather than a video.

#include "model/VideoModel.h"

#include "process/ToolDirectory.h"

#include <utility>

namespace lumenkite {

namespace {

// Status texts for the update's steps. The fetching, verifying and installing ones end in a space
// so that showUpdateProgress can append the version and an ellipsis.
constexpr std::string_view kCheckingStatus = "正在检查 yt-dlp 的新版本…";
constexpr std::string_view kFetchingStatus = "正在下载 yt-dlp ";
constexpr std::string_view kVerifyingStatus = "正在校验 yt-dlp ";
constexpr std::string_view kInstallingStatus = "正在安装 yt-dlp ";
constexpr std::string_view kRestoredStatus = "已恢复内置的 yt-dlp";
// The path of the user tool folder that could not be cleared is appended to this error.
constexpr std::string_view kNotRestoredError = "无法移除更新的 yt-dlp，请检查数据文件夹的权限：";
constexpr std::string_view kCancelledStatus = "已取消";
constexpr std::string_view kNotUpdatedStatus = "yt-dlp 未更新";
// Followed by the set-aside copy's path and, in full-width parentheses, what went wrong.
constexpr std::string_view kSetAsideLog = "更新的 yt-dlp 无法运行，已停用，改用内置版本：";
// A --version check still running after this long is stopped, and its timeout counts as a failure,
// not as a quiet stop.
constexpr std::chrono::seconds kCheckTimeLimit{60};

} // namespace

// Looked up on every call, so a copy installed or removed since the last call is seen at once.
YtDlpInUse VideoModel::ytDlpInUse() const {
    return lumenkite::ytDlpInUse(dependencies_.resourceDirectory, dependencies_.dataFolder);
}

// A `today` supplied in the dependencies is used as given; otherwise the system clock's current
// time is floored to a whole day.
std::chrono::sys_days VideoModel::today() const {
    if (dependencies_.today) {
        return dependencies_.today();
    }
    return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
}

// An update needs all three: a data folder to install into, a fetcher and a digest. updateYtDlp
// returns at once when any is missing.
bool VideoModel::canUpdateYtDlp() const {
    return !dependencies_.dataFolder.empty() && dependencies_.releaseFetcher &&
           dependencies_.fileDigest;
}

void VideoModel::updateYtDlp() {
    ownerThread_.check();
    if (busy_ || !canUpdateYtDlp()) {
        return;
    }
    // The old error is cleared and `busy` is set before the worker starts, so no parse or download
    // can begin while it runs. The fresh token makes posts from any earlier job fail their check.
    setError(std::nullopt);
    setBusy(true);
    setProgress(std::nullopt);
    setTransfer({});
    setStatus(std::string(kCheckingStatus));
    const Uuid job = Uuid::random();
    token_ = job;
    task_.reset();

    // The worker holds copies of what it needs and the model only weakly:
    // what it reports is posted to the main thread.
    updateWorker_ = std::jthread(
        [weak = weak_from_this(), queue = dependencies_.mainQueue, job,
         channel = dependencies_.releaseChannel,
         places = ToolUpdate::Places{.resourceDirectory = dependencies_.resourceDirectory,
                                     .dataFolder = dependencies_.dataFolder},
         fetcher = dependencies_.releaseFetcher,
         digest = dependencies_.fileDigest](const std::stop_token& stop) {
            // Each step is posted by value. The token and `busy` checks drop a step that arrives
            // after this job has ended or another has started.
            const auto progress = [&](const ToolUpdate::Progress& shown) {
                queue->post([weak, job, shown] {
                    if (auto model = weak.lock(); model && model->token_ == job && model->busy_) {
                        model->showUpdateProgress(shown);
                    }
                });
            };
            // Blocks on the worker thread. Assigning a new jthread to updateWorker_, or destroying
            // it, requests this stop token and joins the thread.
            ToolUpdate::Result result = ToolUpdate::run(
                channel, places, ToolUpdate::Services{.fetcher = *fetcher, .digest = *digest}, stop,
                progress);
            // Unlike the progress steps, the result needs only a matching token, so the job that
            // set `busy` always gets to clear it.
            queue->post([weak, job, result = std::move(result)] {
                if (auto model = weak.lock(); model && model->token_ == job) {
                    model->finishUpdate(result);
                }
            });
        });
}

void VideoModel::showUpdateProgress(const ToolUpdate::Progress& progress) {
    // A cancel asked for keeps its status until the update has ended.
    if (status_ == "正在取消…") {
        return;
    }
    // For example, a fetching step with version v and fraction 0.4 shows the fetching text, v and
    // an ellipsis, with the bar at 0.4. A fetching step without a fraction leaves the bar where it
    // was.
    switch (progress.step) {
    case ToolUpdate::Step::checking:
        setStatus(std::string(kCheckingStatus));
        break;
    case ToolUpdate::Step::fetching:
        setStatus(std::string(kFetchingStatus) + progress.version + "…");
        if (progress.fraction) {
            setProgress(*progress.fraction);
        }
        break;
    case ToolUpdate::Step::verifying:
        setStatus(std::string(kVerifyingStatus) + progress.version + "…");
        break;
    case ToolUpdate::Step::installing:
        setStatus(std::string(kInstallingStatus) + progress.version + "…");
        break;
    }
}

void VideoModel::finishUpdate(const ToolUpdate::Result& result) {
    // `busy` goes false first. The result's own log lines come next, so the outcome's message is
    // the last log entry.
    setBusy(false);
    setProgress(std::nullopt);
    setTransfer({});
    for (const std::string& line : result.logLines) {
        appendLog(line);
    }
    using Outcome = ToolUpdate::Outcome;
    // Updated or already current: the message becomes the status. Cancelled: a fixed status, with
    // the message kept for the log. Any other outcome also puts the message in `error`.
    switch (result.outcome) {
    case Outcome::updated:
    case Outcome::alreadyCurrent:
        setStatus(result.message);
        appendLog(result.message);
        return;
    case Outcome::cancelled:
        setStatus(std::string(kCancelledStatus));
        appendLog(result.message);
        return;
    default:
        setStatus(std::string(kNotUpdatedStatus));
        setError(result.message);
        appendLog(result.message);
        return;
    }
}

void VideoModel::restoreBundledYtDlp() {
    ownerThread_.check();
    if (busy_ || dependencies_.dataFolder.empty()) {
        return;
    }
    setError(std::nullopt);
    // On failure the status is left as it was, and the error names the folder.
    if (!removeUserCopies(dependencies_.dataFolder)) {
        setError(std::string(kNotRestoredError) +
                 userToolFolder(dependencies_.dataFolder).string());
        return;
    }
    // Looked up again after the removal, so the status names the version now in use, in full-width
    // parentheses, before the full stop. The same text goes to the log.
    const YtDlpInUse inUse = ytDlpInUse();
    std::string status(kRestoredStatus);
    if (inUse.version) {
        status += "（" + inUse.version->text() + "）";
    }
    setStatus(status + "。");
    appendLog(status_);
}

void VideoModel::checkYtDlpInUse(std::function<void()> done) {
    ownerThread_.check();
    const YtDlpInUse inUse = ytDlpInUse();
    // A bundled copy is not checked, but `done` is still called, synchronously, so the caller gets
    // its call either way.
    if (!inUse.updated) {
        if (done) {
            done();
        }
        return;
    }
    checkWorker_ = std::jthread([weak = weak_from_this(), queue = dependencies_.mainQueue,
                                 tools = toolDirectory(), inUse,
                                 done = std::move(done)](const std::stop_token& stop) {
        const std::shared_ptr<ProcessTask> task = ProcessTask::create();
        // A stop request on checkWorker_ (when the model goes or a new check replaces it) becomes
        // a user cancel of this child.
        const std::stop_callback onStop(stop, [task] { task->cancel(CancelReason::user); });
        std::string problem;
        try {
            const RunResult result =
                task->run(tools / "task-host", {inUse.executable.string(), "--version"},
                          RunOptions{.grouped = true,
                                     .timeLimit = kCheckTimeLimit,
                                     .environment = {std::string(kDenoCacheVariable) + "=" +
                                                     inUse.denoCache.string()}},
                          [](std::string_view) {});
            // This return posts nothing, so `done` is not called in this case.
            if (result.cancelled && !result.timedOut) {
                return; // the application is going: nothing was learnt
            }
            // The copy passes only with exit status 0 and a last line equal to its version text.
            // Otherwise the problem is that last line, or "退出状态 N" when there was no output.
            if (result.status != 0 || result.lines.empty() ||
                result.lines.back() != inUse.version->text()) {
                problem = result.lines.empty() ? "退出状态 " + std::to_string(result.status)
                                               : result.lines.back();
            }
        } catch (const LaunchError& error) {
            // A launch failure is a problem too.
            problem = error.what();
        }
        // Posted even without a problem so that `done` runs. setAside runs on the main thread only
        // while the model lives, and the log line is written only when setting aside succeeded.
        queue->post([weak, inUse, problem, done] {
            auto model = weak.lock();
            if (model && !problem.empty() && setAside(inUse)) {
                model->appendLog(std::string(kSetAsideLog) + inUse.executable.string() + "（" +
                                 problem + "）");
            }
            if (done) {
                done();
            }
        });
    });
}

} // namespace lumenkite
