#include "model/VideoModel.h"

#include "commands/Commands.h"
#include "commands/InputError.h"
#include "model/JobReport.h"
#include "model/ParseOutcome.h"
#include "model/PreparedTool.h"
#include "process/ToolDirectory.h"

#include <algorithm>
#include <cassert>
#include <utility>
#include <variant>

namespace lumenkite {

namespace {

constexpr std::string_view kInitialStatus = "粘贴一个视频链接，开始解析。";
constexpr std::string_view kCancellingStatus = "正在取消…";
constexpr std::string_view kDownloadingStatus = "正在下载视频…";
constexpr std::string_view kMergingStatus = "正在合并与整理视频…";
constexpr std::string_view kTransferSeparator = " · ";
constexpr std::string_view kRemainingPrefix = "剩余 ";

// yt-dlp's announcement of a step after the transfers: merging picture and
// sound, or fixing up the container with ffmpeg.
bool startsMerging(std::string_view line) {
    return line.starts_with("[Merger]") || line.starts_with("[Fixup") ||
           line.starts_with("[VideoRemuxer]") || line.starts_with("[VideoConvertor]");
}

// "4.00MiB/s · 剩余 00:05"; a value the tool did not know is left out, with
// its label.
std::string transferText(std::string_view speed, std::string_view left) {
    std::string text(speed);
    if (!left.empty()) {
        if (!text.empty()) {
            text.append(kTransferSeparator);
        }
        text.append(kRemainingPrefix).append(left);
    }
    return text;
}

constexpr std::chrono::seconds kParseTimeLimit{120};
constexpr std::string_view kParsingStatus = "正在解析视频链接…";

constexpr std::chrono::seconds kDownloadTimeLimit{7200};
constexpr std::string_view kPreparingStatus = "正在准备下载…";
constexpr std::string_view kSavedStatus = "已保存：";
constexpr std::string_view kNotFinishedStatus = "下载未完成";
constexpr std::string_view kNotStartedStatus = "下载未开始";

// The lines the flows and the job report read from a run's result, kept
// whole however much other output there is: the metadata document (the last
// line that begins with "{"), the failure line (the last that holds
// "ERROR:") and every file marker.
LineKeeping keptForTheFlows() {
    return LineKeeping{
        .protect = {
            {"{", LinePattern::Match::prefix, LinePattern::Keep::last},
            {"ERROR:", LinePattern::Match::substring, LinePattern::Keep::last},
            {std::string(markers::kFile), LinePattern::Match::prefix, LinePattern::Keep::every},
        }};
}

// A prepared tool that nobody used for this long is ended.
constexpr std::chrono::minutes kPreparedUnused{2};
// Typing has paused when the address has not changed for this long.
constexpr std::chrono::milliseconds kTypingPause{400};
// What a yt-dlp takes to get ready before the first one was seen to. A
// prepared tool that is not ready by twice that (or twice what the last one
// took) is given up: waiting for it is no longer sooner than a fresh start.
constexpr std::chrono::milliseconds kFirstPreparingGuess{3000};

// More than one character arrived at once: a paste (or a drop), not typing.
bool looksPasted(std::string_view before, std::string_view after) {
    const auto characters = [](std::string_view text) {
        return std::count_if(text.begin(), text.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
        });
    };
    return characters(after) >= characters(before) + 2;
}

constexpr std::string_view kPlaybackFailed =
    "系统播放器不支持此视频编码，可点击「用其他播放器打开」。文件已下载完成。";
// When nothing on the desktop takes a file action; each ends with where the
// file or folder is, so the user can still go there another way.
constexpr std::string_view kNothingShowsFile = "没有可以打开文件夹的程序，无法显示文件。文件位于：";
constexpr std::string_view kNothingOpensFolder = "没有可以打开文件夹的程序。文件夹位于：";
constexpr std::string_view kNothingOpensFile = "没有可以打开这个视频的程序。文件位于：";

// "（未找到中文字幕）" and the like, for the wanted languages of which no
// subtitle file came out; empty when every one did.
std::string missingSubtitlesNote(const std::vector<subtitles::Language>& wanted,
                                 const std::vector<subtitles::Sidecar>& saved) {
    std::string missing;
    for (const subtitles::Language language : wanted) {
        const bool found =
            std::any_of(saved.begin(), saved.end(), [language](const subtitles::Sidecar& s) {
                return subtitles::languageOf(s.tag) == language;
            });
        if (!found) {
            missing += std::string(missing.empty() ? "" : "和") +
                       (language == subtitles::Language::chinese ? "中文" : "英文");
        }
    }
    return missing.empty() ? std::string() : "（未找到" + missing + "字幕）";
}

// True when `candidate` names the very player `current` holds. Compared by
// ownership, not by address: a player that is gone can never match a newer
// one that happens to reuse its memory.
bool samePlayer(const std::weak_ptr<MediaPlayer>& candidate,
                const std::shared_ptr<MediaPlayer>& current) {
    return current && !candidate.owner_before(current) && !current.owner_before(candidate);
}

} // namespace

std::shared_ptr<VideoModel> VideoModel::create(ModelDependencies dependencies) {
    assert(dependencies.mainQueue && "the model needs a main-thread queue");
    return std::shared_ptr<VideoModel>(new VideoModel(std::move(dependencies)));
}

// The one prepared tool: its job, which waits for a hand-over.
struct VideoModel::Prepared {
    JobKind kind;
    Uuid job;
    std::shared_ptr<ProcessTask> task;
    std::shared_ptr<PreparedJob> handOver;
    std::optional<prepared::FileIdentity> tool;
    TimerQueue::Ticket unused;
};

// What the prepared job's handlers learn at the hand-over; touched on the
// main thread only.
struct VideoModel::PreparedJob {
    // Until the hand-over the job holds the model weakly, so that a model
    // nobody else wants can go (and end it); from then on it holds it as
    // every running job does.
    std::shared_ptr<VideoModel> model;
    Completion completion;
    BrowserSession browser = BrowserSession::none;
};

VideoModel::VideoModel(ModelDependencies dependencies)
    : dependencies_(std::move(dependencies)), folder_(dependencies_.downloadsFolder),
      status_(kInitialStatus), token_(Uuid::random()), preparingTakes_(kFirstPreparingGuess) {}

VideoModel::~VideoModel() {
    if (typingPause_) {
        timers().cancel(*typingPause_);
    }
    // Killed at once: the workers are joined next, and its run must be over.
    endPrepared(ProcessTask::InputEnd::killNow);
}

// --- Change signal ------------------------------------------------------------

VideoModel::Subscription::Subscription(std::weak_ptr<VideoModel> model, std::uint64_t id)
    : model_(std::move(model)), id_(id) {}

VideoModel::Subscription::Subscription(Subscription&& other) noexcept
    : model_(std::move(other.model_)), id_(std::exchange(other.id_, 0)) {}

VideoModel::Subscription& VideoModel::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        model_ = std::move(other.model_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

VideoModel::Subscription::~Subscription() {
    reset();
}

void VideoModel::Subscription::reset() {
    if (auto model = model_.lock(); model && id_ != 0) {
        model->unsubscribe(id_);
    }
    model_.reset();
    id_ = 0;
}

VideoModel::Subscription VideoModel::observe(std::function<void()> observer) {
    ownerThread_.check();
    const std::uint64_t id = nextObserverId_++;
    observers_.push_back(
        Observer{id, std::make_shared<const std::function<void()>>(std::move(observer))});
    return {weak_from_this(), id};
}

void VideoModel::unsubscribe(std::uint64_t id) {
    ownerThread_.check();
    auto it = std::find_if(observers_.begin(), observers_.end(),
                           [id](const Observer& o) { return o.id == id; });
    if (it == observers_.end()) {
        return;
    }
    if (notifying_ > 0) {
        // The signal is being raised over this list: leave the slot, empty.
        it->call.reset();
        observersToCompact_ = true;
        return;
    }
    observers_.erase(it);
}

void VideoModel::aboutToChange() {
    ownerThread_.check();
    // Indices, not iterators: an observer may subscribe or unsubscribe while
    // it is being called.
    ++notifying_;
    const std::size_t count = observers_.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (auto call = observers_[i].call) {
            (*call)();
        }
    }
    if (--notifying_ == 0 && observersToCompact_) {
        std::erase_if(observers_, [](const Observer& o) { return !o.call; });
        observersToCompact_ = false;
    }
}

// --- Published fields ---------------------------------------------------------

void VideoModel::setInput(std::string value) {
    const bool pasted = looksPasted(input_, value);
    aboutToChange();
    input_ = std::move(value);
    inputChanged(pasted);
}

void VideoModel::setShowLog(bool value) {
    aboutToChange();
    showLog_ = value;
}

void VideoModel::setInfo(std::optional<VideoInfo> value) {
    aboutToChange();
    info_ = std::move(value);
}

void VideoModel::setQuality(Quality value) {
    aboutToChange();
    quality_ = value;
}

void VideoModel::setBrowser(BrowserSession value) {
    aboutToChange();
    browser_ = value;
}

void VideoModel::setSubtitles(SubtitleChoice value) {
    aboutToChange();
    subtitles_ = value;
}

void VideoModel::setFolder(std::filesystem::path value) {
    aboutToChange();
    folder_ = std::move(value);
}

void VideoModel::setBusy(bool value) {
    aboutToChange();
    busy_ = value;
}

void VideoModel::setStatus(std::string value) {
    aboutToChange();
    status_ = std::move(value);
}

void VideoModel::setError(std::optional<std::string> value) {
    aboutToChange();
    error_ = std::move(value);
}

void VideoModel::setProgress(std::optional<double> value) {
    aboutToChange();
    progress_ = value;
}

void VideoModel::setTransfer(std::string value) {
    aboutToChange();
    transfer_ = std::move(value);
}

void VideoModel::setLog(std::string value) {
    aboutToChange();
    log_ = TaskLog(std::move(value));
}

void VideoModel::setSavedFile(std::optional<std::filesystem::path> value) {
    aboutToChange();
    savedFile_ = std::move(value);
}

void VideoModel::setPlayer(std::shared_ptr<MediaPlayer> value) {
    aboutToChange();
    player_ = std::move(value);
}

void VideoModel::setPlaybackError(std::optional<std::string> value) {
    aboutToChange();
    playbackError_ = std::move(value);
}

// --- Derived values -----------------------------------------------------------

bool VideoModel::canDownload() const {
    if (busy_ || !info_) {
        return false;
    }
    // A failed validation is "no value", which never equals a parsed address
    // (parsedURL is present whenever info is).
    return Commands::validatedURL(input_) == parsedURL_;
}

std::filesystem::path VideoModel::toolDirectory() const {
    return lumenkite::toolDirectory(dependencies_.resourceDirectory);
}

std::optional<std::string> VideoModel::subtitleAvailability() const {
    if (!info_) {
        return std::nullopt;
    }
    return subtitles::availability(subtitles::plan(*info_, subtitles_));
}

bool VideoModel::toolsReady() const {
    return lumenkite::toolsReady(toolDirectory());
}

TimerQueue& VideoModel::timers() const {
    return dependencies_.timers ? *dependencies_.timers : TimerQueue::shared();
}

bool VideoModel::requireTools() {
    if (toolsReady()) {
        return true;
    }
    setError(std::string(errorDescription(InputError::missingTools)));
    return false;
}

// --- Jobs -------------------------------------------------------------------

namespace {

// The deno launcher's cache for the yt-dlp in use: the one made for an
// updated copy, or (empty) the bundled one.
std::vector<std::string> denoCacheEnvironment(const YtDlpInUse& ytDlp) {
    return {std::string(kDenoCacheVariable) + "=" + ytDlp.denoCache.string()};
}

} // namespace

void VideoModel::start(std::vector<std::string> arguments, std::chrono::milliseconds timeLimit,
                       Completion completion) {
    startJob(std::nullopt, std::move(arguments), timeLimit, std::move(completion));
}

void VideoModel::startJob(std::optional<JobKind> kind, std::vector<std::string> arguments,
                          std::chrono::milliseconds timeLimit, Completion completion) {
    if (!requireTools()) {
        return;
    }
    setError(std::nullopt);
    setBusy(true);
    setProgress(std::nullopt);
    setTransfer({});
    downloadProgress_.reset();
    if (typingPause_) {
        timers().cancel(*typingPause_);
        typingPause_.reset();
    }
    const YtDlpInUse ytDlp = ytDlpInUse();
    outdatedAdvice_ = {};
    if (ytDlp.updated) {
        appendLog("使用更新的 yt-dlp " + ytDlp.version->text() + "：" + ytDlp.executable.string());
    }
    if (kind && handOverPrepared(*kind, arguments, timeLimit, completion)) {
        return;
    }
    // A job runs: a prepared tool it did not take would only wait.
    endPrepared(ProcessTask::InputEnd::afterItsGrace);

    const Uuid job = Uuid::random();
    std::shared_ptr<ProcessTask> task = ProcessTask::create();
    const std::filesystem::path tools = toolDirectory();
    arguments.insert(arguments.begin(), ytDlp.executable.string());
    token_ = job;
    task_ = task; // a previous task is dropped, not cancelled

    // The line handler holds the model while the run lasts; the end handler
    // holds it weakly (see JobWorkers::start).
    workers_.start(
        dependencies_.mainQueue, std::move(task),
        JobWorkers::Command{
            .executable = tools / "task-host",
            .arguments = std::move(arguments),
            .options = RunOptions{.grouped = true,
                                  .timeLimit = timeLimit,
                                  .timers = &timers(),
                                  .keeping = keptForTheFlows(),
                                  .environment = denoCacheEnvironment(ytDlp)},
        },
        [model = shared_from_this(), job](std::string_view line) { model->receive(line, job); },
        // The browser the flows put on the command line, for what a failure
        // says about its cookies.
        [weak = weak_from_this(), job, browser = browser_,
         completion = std::move(completion)](const JobOutcome& outcome) {
            if (auto model = weak.lock()) {
                model->finishJob(job, outcome, browser, completion);
            }
        });
}

// --- The prepared tool -----------------------------------------------------------

std::shared_ptr<ProcessTask> VideoModel::preparedTask() const {
    return prepared_ ? prepared_->task : nullptr;
}

void VideoModel::inputChanged(bool pasted) {
    if (typingPause_) {
        timers().cancel(*typingPause_);
        typingPause_.reset();
    }
    if (busy_) {
        return;
    }
    if (!Commands::validatedURL(input_)) {
        endPrepared(ProcessTask::InputEnd::afterItsGrace);
        return;
    }
    const JobKind kind = canDownload() ? JobKind::download : JobKind::parse;
    if (prepared_ && prepared_->kind == kind &&
        prepared::identify(ytDlpInUse().executable) == prepared_->tool) {
        return; // the hand-over carries whichever address it is
    }
    endPrepared(ProcessTask::InputEnd::afterItsGrace);
    if (pasted) {
        prepare(kind);
        return;
    }
    typingPause_ = timers().schedule(
        kTypingPause,
        [weak = weak_from_this(), queue = std::weak_ptr<MainQueue>(dependencies_.mainQueue)] {
            if (const auto main = queue.lock()) {
                main->post([weak] {
                    if (const auto model = weak.lock()) {
                        model->typingPause_.reset();
                        model->inputChanged(true);
                    }
                });
            }
        });
}

void VideoModel::prepare(JobKind kind) {
    if (busy_ || (prepared_ && prepared_->kind == kind) || !toolsReady()) {
        return;
    }
    endPrepared(ProcessTask::InputEnd::afterItsGrace);
    const std::filesystem::path tools = toolDirectory();
    const YtDlpInUse inUse = ytDlpInUse();
    const std::filesystem::path& ytdlp = inUse.executable;
    // Warmed as the job will run, but for the address, which cannot answer,
    // and the browser's cookies, which are read afresh by every run anyway.
    const std::string address(prepared::kUnanswerableAddress);
    std::optional<std::vector<std::string>> command = prepared::command(
        ytdlp, kind == JobKind::parse
                   ? Commands::info(address, tools, BrowserSession::none)
                   : Commands::download(address, tools, BrowserSession::none, quality_, folder_));
    if (!command) {
        return;
    }
    const Uuid job = Uuid::random();
    std::shared_ptr<ProcessTask> task = ProcessTask::create();
    auto handOver = std::make_shared<PreparedJob>();
    const TimerQueue::Ticket unused = timers().schedule(
        kPreparedUnused,
        [weak = weak_from_this(), job, queue = std::weak_ptr<MainQueue>(dependencies_.mainQueue)] {
            if (const auto main = queue.lock()) {
                main->post([weak, job] {
                    if (const auto model = weak.lock()) {
                        model->preparedUnused(job);
                    }
                });
            }
        });
    prepared_ = std::make_unique<Prepared>(Prepared{
        .kind = kind,
        .job = job,
        .task = task,
        .handOver = handOver,
        .tool = prepared::identify(ytdlp),
        .unused = unused,
    });
    workers_.start(
        dependencies_.mainQueue, std::move(task),
        JobWorkers::Command{
            .executable = tools / "task-host",
            .arguments = std::move(*command),
            .options = RunOptions{.grouped = true,
                                  .timers = &timers(),
                                  .keeping = keptForTheFlows(),
                                  .environment = denoCacheEnvironment(inUse),
                                  .heldInput = true},
        },
        [weak = weak_from_this(), handOver, job](std::string_view line) {
            if (const auto model = handOver->model ? handOver->model : weak.lock()) {
                model->receive(line, job);
            }
        },
        [weak = weak_from_this(), handOver, job](const JobOutcome& outcome) {
            // Let go first: a model held only by its job goes now, as it
            // would with any job.
            handOver->model.reset();
            if (auto model = weak.lock()) {
                model->finishJob(job, outcome, handOver->browser, handOver->completion);
            }
        });
}

bool VideoModel::handOverPrepared(JobKind kind, const std::vector<std::string>& arguments,
                                  std::chrono::milliseconds timeLimit, Completion& completion) {
    if (!prepared_) {
        return false;
    }
    if (prepared_->kind != kind || prepared::identify(ytDlpInUse().executable) != prepared_->tool) {
        return false;
    }
    const Preparation preparation = prepared_->task->preparation();
    if (preparation.readyAt) {
        preparingTakes_ = std::chrono::duration_cast<std::chrono::milliseconds>(
            *preparation.readyAt - preparation.startedAt);
    }
    if (preparation.state == Preparation::State::unusable) {
        return false;
    }
    // Not ready yet: it gets there sooner than a fresh start would, unless
    // it is late beyond what preparing takes.
    if (preparation.state == Preparation::State::preparing &&
        timers().time() - preparation.startedAt > 2 * preparingTakes_) {
        return false;
    }
    std::unique_ptr<Prepared> taken = std::move(prepared_);
    timers().cancel(taken->unused);
    taken->handOver->model = shared_from_this();
    taken->handOver->completion = std::move(completion);
    // The browser the flows put on the command line, for what a failure
    // says about its cookies.
    taken->handOver->browser = browser_;
    token_ = taken->job;
    task_ = taken->task;
    if (taken->task->handOver(arguments, timeLimit)) {
        return true;
    }
    // Ended in the meantime: it is not asked again, and the run starts as
    // usual.
    completion = std::move(taken->handOver->completion);
    taken->handOver->model.reset();
    taken->task->closeInput(ProcessTask::InputEnd::afterItsGrace);
    task_.reset();
    return false;
}

void VideoModel::endPrepared(ProcessTask::InputEnd end) {
    if (!prepared_) {
        return;
    }
    timers().cancel(prepared_->unused);
    // One still preparing would finish its work before it read the end of
    // its input: it is killed at once (a kill prints nothing).
    if (prepared_->task->preparation().state != Preparation::State::ready) {
        end = ProcessTask::InputEnd::killNow;
    }
    prepared_->task->closeInput(end);
    prepared_.reset();
}

void VideoModel::preparedUnused(const Uuid& job) {
    if (prepared_ && prepared_->job == job) {
        endPrepared(ProcessTask::InputEnd::afterItsGrace);
    }
}

void VideoModel::cancel() {
    ownerThread_.check();
    // The button and the quit question may answer a moment after the job
    // ended: what it ended with stays on screen.
    if (!busy_) {
        return;
    }
    setStatus(std::string(kCancellingStatus));
    if (task_) {
        task_->cancel(CancelReason::user);
    }
    updateWorker_.request_stop();
}

void VideoModel::finishJob(const Uuid& job, const JobOutcome& outcome, BrowserSession browser,
                           const Completion& completion) {
    if (prepared_ && prepared_->job == job) {
        // Ended before anyone handed it anything (killed from outside, or
        // it could not start): the next run starts as usual.
        timers().cancel(prepared_->unused);
        prepared_.reset();
        return;
    }
    if (token_ != job) {
        return;
    }
    setBusy(false);
    task_.reset();

    // A job that did not succeed has its run folder settled first, so that
    // its report tells what is left there.
    const std::optional<std::filesystem::path> runFolder = runFolder_;
    const bool succeeded = !JobReport::of(outcome, std::nullopt, browser).has_value();
    const JobReport::Findings findings = succeeded ? JobReport::Findings{} : settleRunFolder(true);
    std::optional<JobReport> report = JobReport::of(outcome, runFolder, browser, findings);
    if (!report) {
        if (completion) {
            completion(std::get<RunResult>(outcome));
        }
        return;
    }
    setStatus(std::move(report->status));
    // Speed and remaining time describe a transfer under way: they never
    // stand beside the report of its end.
    setTransfer({});
    if (report->clearsProgress) {
        setProgress(std::nullopt);
    }
    // A failed run of an old yt-dlp: the tool may well be the cause.
    if (const auto* run = std::get_if<RunResult>(&outcome);
        run && report->error && !run->cancelled && !run->timedOut) {
        if (const std::optional<ToolVersion> version = ytDlpInUse().version) {
            report->error->append(oldToolHint(*version, today()).value_or(""));
        }
    }
    setError(std::move(report->error));
    if (report->logLine) {
        appendLog(*report->logLine);
    }
    // Only a download has a run folder (a parse forgets the last one). A
    // cancel has no error: the user asked for it and knows.
    if (runFolder && error_ && dependencies_.notices) {
        dependencies_.notices->downloadFailed(*error_);
    }
}

// What a download that did not finish leaves: no empty folder, and, after
// a failure or a cancel (`markUnfinished`), no file under a name that passes
// for a finished video. Nothing for a parse, which has no run folder.
JobReport::Findings VideoModel::settleRunFolder(bool markUnfinished) {
    JobReport::Findings findings;
    if (!runFolder_) {
        return findings;
    }
    findings.diskFull = runFolder::diskFull(runFolder_->parent_path());
    if (markUnfinished) {
        for (const std::filesystem::path& renamed :
             runFolder::markUnfinished(*runFolder_, runFolderIdentity_)) {
            appendLog("未完成的文件已改名为：" + renamed.filename().string());
        }
    }
    if (runFolder::removeIfEmpty(*runFolder_, runFolderIdentity_)) {
        findings.runFolderRemoved = true;
        // Nothing to show or open there any more; the save location is.
        runFolder_.reset();
    }
    return findings;
}

// --- Output lines ---------------------------------------------------------------

void VideoModel::receive(std::string_view line, const Uuid& id) {
    ownerThread_.check();
    if (id != token_ || !busy_) {
        return;
    }
    if (const std::optional<markers::Progress> progress = markers::readProgress(line)) {
        showProgress(*progress);
        return;
    }
    if (startsMerging(line)) {
        setStatus(std::string(kMergingStatus));
        setTransfer({});
    }
    switch (outdatedAdvice_.classify(line)) {
    case OutdatedAdvice::Action::keep:
        appendLog(line);
        break;
    case OutdatedAdvice::Action::replace:
        appendLog(OutdatedAdvice::replacement());
        break;
    case OutdatedAdvice::Action::drop:
        break;
    }
}

void VideoModel::showProgress(const markers::Progress& progress) {
    if (progress.report) {
        showReport(*progress.report, progress.percent);
        return;
    }
    if (const std::optional<double> percent = progress.percent) {
        setProgress(std::clamp(*percent / 100, 0.0, 1.0));
        // Decided on the value as written, before dividing and clamping.
        setStatus(std::string(*percent < 100 ? kDownloadingStatus : kMergingStatus));
    }
    if (const auto& transfer = progress.transfer) {
        setTransfer(transferText(transfer->speed, transfer->eta));
    }
}

void VideoModel::showReport(const markers::Progress::Report& report,
                            std::optional<double> percent) {
    const DownloadProgress::Shown shown = downloadProgress_.add(report, percent);
    setProgress(shown.fraction);
    setStatus(std::string(shown.complete ? kMergingStatus : kDownloadingStatus));
    if (shown.complete) {
        // Everything is in: what follows is ffmpeg's work on the disk, and
        // the last transfer's speed no longer describes anything.
        setTransfer({});
        return;
    }
    const std::string speed =
        shown.bytesPerSecond ? DownloadProgress::speedText(*shown.bytesPerSecond) : std::string();
    const std::string left =
        shown.secondsLeft ? DownloadProgress::timeText(*shown.secondsLeft).value_or(std::string())
                          : std::string();
    setTransfer(transferText(speed, left));
}

void VideoModel::appendLog(std::string_view text) {
    if (!TaskLog::takes(text)) {
        return;
    }
    aboutToChange();
    log_.append(text);
}

// --- Parse flow -----------------------------------------------------------------

void VideoModel::parse() {
    ownerThread_.check();
    if (busy_) {
        return;
    }
    std::optional<std::string> url = Commands::validatedURL(input_);
    if (!url) {
        setError(std::string(errorDescription(InputError::invalidURL)));
        return;
    }
    if (!requireTools()) {
        return;
    }
    setInfo(std::nullopt);
    parsedURL_.reset();
    runFolder_.reset();
    setLog({});
    setStatus(std::string(kParsingStatus));

    std::vector<std::string> arguments = Commands::info(*url, toolDirectory(), browser_);
    // The address is captured as validated now: the user may edit the field
    // while the run goes on.
    startJob(JobKind::parse, std::move(arguments), kParseTimeLimit,
             [weak = weak_from_this(), url = std::move(*url)](const RunResult& result) {
                 if (auto model = weak.lock()) {
                     model->finishParse(result, url);
                 }
             });
}

void VideoModel::finishParse(const RunResult& result, std::string url) {
    ParseOutcome outcome = ParseOutcome::of(result.lines);
    if (outcome.logLine) {
        appendLog(*outcome.logLine);
    }
    if (!outcome.info) {
        setError(std::move(outcome.error));
        setStatus(std::move(outcome.status));
        return;
    }
    setInfo(std::move(outcome.info));
    parsedURL_ = std::move(url);
    setStatus(std::move(outcome.status));
    if (canDownload()) {
        prepare(JobKind::download);
    }
}

// --- Download flow --------------------------------------------------------------

void VideoModel::download(bool playWhenFinished) {
    ownerThread_.check();
    if (!canDownload() || !parsedURL_) {
        return;
    }
    if (!requireTools()) {
        return;
    }
    runFolder::Made made = runFolder::make(folder_, folder_ == dependencies_.downloadsFolder
                                                        ? runFolder::MissingLocation::create
                                                        : runFolder::MissingLocation::refuse);
    if (!made.path) {
        setStatus(std::string(kNotStartedStatus));
        setError(std::move(made.failure));
        return;
    }
    const std::filesystem::path location = *made.path;
    const runFolder::Identity identity = made.identity;

    runFolder_ = location;
    runFolderIdentity_ = identity;
    setSavedFile(std::nullopt);
    if (player_) {
        player_->pause();
    }
    setPlayer(nullptr);
    setPlaybackError(std::nullopt);
    setLog({});
    setStatus(std::string(kPreparingStatus));
    dependencies_.players->prepare();

    // Decided from the parsed metadata, so the log can say now which
    // languages only have automatic captions.
    const subtitles::Plan plan = info_ ? subtitles::plan(*info_, subtitles_) : subtitles::Plan{};
    std::vector<subtitles::Language> wanted;
    for (const subtitles::Part& part : plan.parts) {
        wanted.push_back(part.language);
        if (part.source == subtitles::Part::Source::automatic) {
            appendLog(subtitles::automaticCaptionsLogLine(part));
        }
    }
    std::vector<std::string> arguments =
        Commands::download(*parsedURL_, toolDirectory(), browser_, quality_, location, plan);
    startJob(JobKind::download, std::move(arguments), kDownloadTimeLimit,
             [weak = weak_from_this(), location, identity, playWhenFinished,
              wanted = std::move(wanted)](const RunResult& result) {
                 if (auto model = weak.lock()) {
                     model->finishDownload(result, location, identity, playWhenFinished, wanted);
                 }
             });
}

void VideoModel::finishDownload(const RunResult& result, const std::filesystem::path& location,
                                const runFolder::Identity& identity, bool playWhenFinished,
                                const std::vector<subtitles::Language>& wanted) {
    std::optional<std::filesystem::path> file =
        runFolder::finishedFile(result.lines, location, identity);
    if (!file) {
        // The tool said it succeeded: what it left may well be whole, so it
        // keeps its names; only an empty folder goes.
        if (runFolder_ == location && settleRunFolder(false).runFolderRemoved) {
            appendLog("已删除空的下载目录：" + location.string());
        }
        setTransfer({});
        setStatus(std::string(kNotFinishedStatus));
        setError(std::string(errorDescription(InputError::invalidOutput)));
        if (dependencies_.notices) {
            dependencies_.notices->downloadFailed(*error_);
        }
        return;
    }
    const std::vector<subtitles::Sidecar> beside = subtitles::sidecarsBeside(*file);
    std::string status = std::string(kSavedStatus) + file->filename().string() +
                         missingSubtitlesNote(wanted, beside);
    if (!beside.empty() && !subtitles::holdsTextTracks(file->extension().string())) {
        const std::string note = subtitles::besideOnlyNote(file->extension().string());
        status += "（" + note + "）";
        std::string names;
        for (const subtitles::Sidecar& saved : beside) {
            names += (names.empty() ? "" : "、") + saved.file.filename().string();
        }
        appendLog(note + "：" + names);
    }
    setSavedFile(std::move(file));
    setProgress(1.0);
    setTransfer({});
    setStatus(std::move(status));
    if (dependencies_.notices) {
        dependencies_.notices->downloadFinished(*savedFile_);
    }
    if (playWhenFinished) {
        play();
    }
}

// --- Playback and file actions ----------------------------------------------------

void VideoModel::play() {
    ownerThread_.check();
    if (!savedFile_ || !dependencies_.players) {
        return;
    }
    if (player_) {
        player_->pause();
    }
    setPlaybackError(std::nullopt);

    std::shared_ptr<MediaPlayer> player = dependencies_.players->makePlayer(*savedFile_);
    // The report may come on any thread, so the handler only posts; the
    // model is locked (and so could only ever be released) on the main
    // thread. Releasing the old observation stops later reports of the old
    // player, but one may already be on its way: the posted work therefore
    // also checks that its player is still the model's.
    auto onFailure = [weak = weak_from_this(), queue = dependencies_.mainQueue,
                      reporter = std::weak_ptr<MediaPlayer>(player)] {
        queue->post([weak, reporter] {
            auto model = weak.lock();
            if (!model || !samePlayer(reporter, model->player_)) {
                return;
            }
            model->setPlaybackError(std::string(kPlaybackFailed));
        });
    };
    // Observed before playback starts, so no failure of the new file is missed.
    playbackObservation_ = player->observeFailure(std::move(onFailure));
    setPlayer(player);
    player->play();
}

void VideoModel::reveal() {
    ownerThread_.check();
    if (!dependencies_.fileManager) {
        return;
    }
    if (savedFile_) {
        dependencies_.fileManager->showSelected(
            *savedFile_, reportUnanswered(std::string(kNothingShowsFile) + savedFile_->string()));
        return;
    }
    const std::filesystem::path& location = runFolder_ ? *runFolder_ : folder_;
    dependencies_.fileManager->open(
        location, reportUnanswered(std::string(kNothingOpensFolder) + location.string()));
}

void VideoModel::openExternally() {
    ownerThread_.check();
    if (!savedFile_ || !dependencies_.fileManager) {
        return;
    }
    dependencies_.fileManager->open(
        *savedFile_, reportUnanswered(std::string(kNothingOpensFile) + savedFile_->string()));
}

FileManager::Unanswered VideoModel::reportUnanswered(std::string message) {
    // May come on any thread: only posts, and the model is locked on the
    // main thread.
    return [weak = weak_from_this(), queue = dependencies_.mainQueue,
            message = std::move(message)]() mutable {
        queue->post([weak, message = std::move(message)]() mutable {
            if (auto model = weak.lock()) {
                model->setError(std::move(message));
            }
        });
    };
}

void VideoModel::chooseFolder() {
    ownerThread_.check();
    if (!dependencies_.folderChooser) {
        return;
    }
    std::optional<std::filesystem::path> chosen =
        dependencies_.folderChooser->chooseFolder(folder_);
    if (!chosen) {
        return;
    }
    setFolder(std::move(*chosen));
}

} // namespace lumenkite
