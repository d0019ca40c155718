// The job runner: the one place where the model starts a tool, and the two
// main-thread steps that turn the run's end into model state.

#include "model/VideoModel.h"

#include "commands/InputError.h"
#include "commands/Text.h"

#include <exception>
#include <utility>
#include <variant>

namespace lumenkite {

namespace {

constexpr std::string_view kCancellingStatus = "正在取消…";
constexpr std::string_view kCancelledStatus = "已取消";
constexpr std::string_view kTimedOutStatus = "任务超时";
constexpr std::string_view kTimedOutError = "连接或处理时间过长，请检查网络后重试。";
constexpr std::string_view kUnfinishedFolderNote = "，未完成文件保留在本次下载目录。";
constexpr std::string_view kUnfinishedFolderLog = "未完成目录：";
constexpr std::string_view kFailedStatus = "处理未完成";
constexpr std::string_view kNoFailureLine = "站点未返回可用视频。";
constexpr std::string_view kFailureHint =
    "\n请检查视频是否公开、网络是否可达；若站点要求登录，可手动选择读取本机浏览器登录状态后重新解析。"
    "地区或 DRM 限制仍可能导致失败。";
constexpr std::string_view kLaunchFailedStatus = "无法启动任务";
constexpr std::size_t kFailureLineLimit = 1000;

// The last line that mentions "ERROR:" (case-sensitive, anywhere in the line).
std::string_view failureLine(const std::vector<std::string>& lines) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->find("ERROR:") != std::string::npos) {
            return *it;
        }
    }
    return kNoFailureLine;
}

} // namespace

void VideoModel::start(std::vector<std::string> arguments, double timeout,
                       Completion completion) {
    if (!toolsReady()) {
        setError(std::string(errorDescription(InputError::missingTools)));
        return;
    }
    setError(std::nullopt);
    setBusy(true);
    setProgress(std::nullopt);
    setTransfer({});

    const Uuid job = Uuid::random();
    std::shared_ptr<ProcessTask> task = ProcessTask::create();
    const std::filesystem::path tools = toolDirectory();
    std::filesystem::path launcher = tools / "task-host";
    arguments.insert(arguments.begin(), (tools / "yt-dlp").string());

    token_ = job;
    task_ = task; // a previous task is dropped, not cancelled

    reapFinishedWorkers();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The worker keeps the model alive while the run lasts (through `self`,
    // which the line handler uses) and hands that hold back to the main
    // thread before it posts the result step, which holds the model weakly.
    // So the model is only ever released on the main thread, and a model
    // dropped by its owner during a run goes once the run has returned.
    std::jthread thread([self = shared_from_this(), queue = dependencies_.mainQueue, job,
                         task = std::move(task), launcher = std::move(launcher),
                         arguments = std::move(arguments), timeout,
                         completion = std::move(completion), finished]() mutable {
        std::weak_ptr<VideoModel> weak = self;
        std::variant<RunResult, std::string> outcome;
        try {
            const RunOptions options{
                .grouped = true,
                .timeLimit = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::duration<double>(timeout)),
            };
            outcome = task->run(launcher, arguments, options,
                                [&self, &queue, &job](std::string_view line) {
                                    queue->post([model = self, line = std::string(line), job] {
                                        model->receive(line, job);
                                    });
                                });
        } catch (const LaunchError& error) {
            outcome = std::string(error.what());
        } catch (const std::exception& error) {
            // Anything else that stops the run before it could report (out of
            // memory, no thread for the time limit) would otherwise leave the
            // model busy for good; it is a failure to start as far as the
            // user can tell.
            outcome = std::string(error.what());
        }
        queue->post([hold = std::move(self)]() mutable { hold.reset(); });
        queue->post([weak = std::move(weak), job, outcome = std::move(outcome),
                     completion = std::move(completion)] {
            auto model = weak.lock();
            if (!model) {
                return;
            }
            if (const auto* result = std::get_if<RunResult>(&outcome)) {
                model->finishRun(job, *result, completion);
            } else {
                model->finishLaunchFailure(job, std::get<std::string>(outcome));
            }
        });
        finished->store(true, std::memory_order_release);
    });
    workers_.push_back(Worker{std::move(finished), std::move(thread)});
}

void VideoModel::cancel() {
    setStatus(std::string(kCancellingStatus));
    if (task_) {
        task_->cancel(CancelReason::user);
    }
}

void VideoModel::reapFinishedWorkers() {
    // A finished worker has nothing left to do but return, so these joins
    // never wait on a running child.
    std::erase_if(workers_, [](const Worker& worker) {
        return worker.finished->load(std::memory_order_acquire);
    });
}

void VideoModel::finishRun(const Uuid& job, const RunResult& result,
                           const Completion& completion) {
    if (token_ != job) {
        return;
    }
    setBusy(false);
    task_.reset();

    if (result.cancelled) {
        setStatus(std::string(result.timedOut ? kTimedOutStatus : kCancelledStatus));
        setTransfer({});
        setProgress(std::nullopt);
        setError(result.timedOut ? std::optional<std::string>(kTimedOutError) : std::nullopt);
        if (runFolder_) {
            setStatus(status_ + std::string(kUnfinishedFolderNote));
            appendLog(std::string(kUnfinishedFolderLog) + runFolder_->string());
        }
        return;
    }
    if (result.status == 0) {
        if (completion) {
            completion(result);
        }
        return;
    }
    setStatus(std::string(kFailedStatus));
    std::string message(text::prefix(failureLine(result.lines), kFailureLineLimit));
    message += kFailureHint;
    setError(std::move(message));
}

void VideoModel::finishLaunchFailure(const Uuid& job, const std::string& description) {
    if (token_ != job) {
        return;
    }
    setBusy(false);
    task_.reset();
    setStatus(std::string(kLaunchFailedStatus));
    setError(description);
}

} // namespace lumenkite
