#pragma once

#include "commands/Options.h"
#include "commands/OutputMarkers.h"
#include "commands/Subtitles.h"
#include "commands/VideoInfo.h"
#include "model/Desktop.h"
#include "model/DownloadProgress.h"
#include "model/JobReport.h"
#include "model/JobWorkers.h"
#include "model/OwnerThread.h"
#include "model/RunFolder.h"
#include "model/TaskLog.h"
#include "model/ToolChoice.h"
#include "model/ToolVersion.h"
#include "model/Uuid.h"
#include "process/ProcessTask.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lumenkite {

// The application's one model: everything the window shows or binds, the one
// job that may be running, and the operations the window calls. The
// operations keep the order of the model's writes; the work is done by parts
// of their own: TaskLog (the bounded log), markers::readProgress (progress
// lines, commands/OutputMarkers.h), JobWorkers (the worker threads and the
// way back to the main thread), JobReport (how a job that did not succeed
// reads), ParseOutcome (what the metadata says) and runFolder (a download's
// folder and its finished file).
//
// Threads: every member function is called on the main thread only (the one
// that made the model: checked at every entry), and the change signal is
// raised there. Background workers never touch the model;
// they post their lines and results through the MainQueue.
//
// Ownership: always held through a std::shared_ptr (see create()), so that a
// job's result step and a flow's completion can hold it weakly. While a child
// runs, its line handler keeps the model alive.
class VideoModel : public std::enable_shared_from_this<VideoModel> {
public:
    // Runs on the main thread with a finished, successful run (not cancelled,
    // not timed out, exit status 0), after `busy` went false.
    using Completion = std::function<void(const RunResult&)>;

    static std::shared_ptr<VideoModel> create(ModelDependencies dependencies);

    // Cancels nothing and never waits for a child. A running job's line
    // handler holds the model until the run has returned (see JobWorkers), so
    // the model goes only on the main thread, once every run has returned.
    ~VideoModel();

    VideoModel(const VideoModel&) = delete;
    VideoModel& operator=(const VideoModel&) = delete;

    // --- Change signal ----------------------------------------------------

    // Ends the observation when destroyed (or reset). Main thread only.
    class [[nodiscard]] Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        ~Subscription();
        void reset();

    private:
        friend class VideoModel;
        Subscription(std::weak_ptr<VideoModel> model, std::uint64_t id);
        std::weak_ptr<VideoModel> model_;
        std::uint64_t id_ = 0;
    };

    // `observer` is called before every write of an observed field, also
    // when the value written equals the old one; read the fields afterwards
    // (e.g. coalesce to one pass per event-loop turn). An observer added
    // while the signal is being raised is first called on the next write.
    Subscription observe(std::function<void()> observer);

    // --- Observed fields ----------------------------------------------------
    // Every write raises the change signal and then stores the value. The
    // view writes only what the user edits (the address, the log section,
    // the two pickers); the folder changes through chooseFolder(), and the
    // rest only through the model's own operations.

    const std::string& input() const { return input_; }
    void setInput(std::string value);

    bool showLog() const { return showLog_; }
    void setShowLog(bool value);

    const std::optional<VideoInfo>& info() const { return info_; }

    Quality quality() const { return quality_; }
    void setQuality(Quality value);

    BrowserSession browser() const { return browser_; }
    void setBrowser(BrowserSession value);

    // Which subtitles the next download fetches; none at first.
    SubtitleChoice subtitles() const { return subtitles_; }
    void setSubtitles(SubtitleChoice value);

    const std::filesystem::path& folder() const { return folder_; }

    bool busy() const { return busy_; }

    const std::string& status() const { return status_; }

    const std::optional<std::string>& error() const { return error_; }

    // In [0, 1] when present.
    std::optional<double> progress() const { return progress_; }

    const std::string& transfer() const { return transfer_; }

    // The task log (see TaskLog).
    const std::string& log() const { return log_.text(); }

    const std::optional<std::filesystem::path>& savedFile() const { return savedFile_; }

    const std::shared_ptr<MediaPlayer>& player() const { return player_; }

    const std::optional<std::string>& playbackError() const { return playbackError_; }

    // --- Read-only views of the private bookkeeping -------------------------

    // The identity of the current (or last) job; a new model has a fresh one.
    const Uuid& token() const { return token_; }
    // The validated address whose metadata `info` holds.
    const std::optional<std::string>& parsedURL() const { return parsedURL_; }
    // The run folder of the current or last download.
    const std::optional<std::filesystem::path>& runFolder() const { return runFolder_; }

    // --- Derived values ---------------------------------------------------

    // Not busy, something parsed, and the current input validates to the
    // address that was parsed.
    bool canDownload() const;

    // All five tools present and executable; asked afresh on every call.
    bool toolsReady() const;

    // `Tools` in the resource directory.
    std::filesystem::path toolDirectory() const;

    // Whether the parsed video has subtitles in the chosen languages, as its
    // metadata says (see subtitles::availability); nothing before a parse
    // or when no subtitles are chosen.
    std::optional<std::string> subtitleAvailability() const;

    // --- Operations --------------------------------------------------------

    // Inspects the address in `input`: validates it, runs the info command
    // (120 s limit) and, for a single video that is not live, stores `info`
    // and `parsedURL`. Does nothing while busy.
    void parse();

    // The one place a tool is run. Caller checks `busy` first. Runs
    // task-host with the yt-dlp path followed by `arguments`, stopped after
    // `timeLimit`; the output lines go to receive() as JobWorkers hands them
    // over (a progress line not yet shown gives way to a newer one, and
    // lines the window never shows stay behind), and `completion` is called
    // only for a run that ended normally with exit status 0. Every other
    // outcome is reported here (see JobReport).
    void start(std::vector<std::string> arguments, std::chrono::milliseconds timeLimit,
               Completion completion);

    // Stops the running job: the status reads "正在取消…" at once, and the
    // job's child gets its interrupt (and its kill two seconds later); the
    // job then ends as cancelled. A cancel that comes once the job has ended
    // (its result already shown, or its child already gone and its result
    // on the way) changes nothing: the outcome the job reached stands. The
    // window's cancel button and a confirmed quit call it.
    void cancel();

    // A prepared tool: while the address validates and no job runs, one
    // yt-dlp is started ahead of the click (after a paste at once, after
    // typing once it pauses), loads and prepares itself, and waits; the next
    // parse hands it its command line. After a successful parse one is
    // prepared for the download the same way. It is ended quietly (its input
    // closed, killed later if need be) when it can no longer be used: the
    // address stops validating (or, for a download, no longer validates to
    // the parsed one), a job starts, the yt-dlp in use changes, it waited
    // unused for two minutes, or the model goes. A process that has ended,
    // or has not got ready in good time, is never handed anything: the run
    // starts as usual.

    // The prepared tool's task while there is one (for tests and the
    // measurements: its child is the process to watch).
    std::shared_ptr<ProcessTask> preparedTask() const;

    // One output line of the job `id`: progress lines drive `progress`,
    // `status` and `transfer`; other lines go to the log. Lines of another
    // job, or arriving while not busy, are dropped. A progress line with
    // yt-dlp's numbers (markers::Progress::Report) shows what
    // DownloadProgress works out of them: the bar only moves forward and is
    // full once, when the last stream is in; the status reads merging from
    // then on; the transfer text gives its speed and, once known, the time
    // left. One with only the three texts shows them as they are.
    void receive(std::string_view line, const Uuid& id);

    // Adds `text` to the task log as one entry (see TaskLog).
    void appendLog(std::string_view text);

    // Downloads the parsed video into a fresh run folder inside `folder`
    // (7,200 s limit) and, on success, sets `savedFile`; plays it afterwards
    // when `playWhenFinished`. Does nothing unless canDownload(). With
    // subtitles chosen, it takes the tracks subtitles::plan picks from the
    // parsed metadata (the log says when automatic captions stand in), and
    // the saved status names each chosen language no subtitle file of which
    // came out beside the file.
    void download(bool playWhenFinished);

    // Plays `savedFile` in a fresh player, pausing the current one. A
    // failure of the new player later sets `playbackError`. Does nothing
    // without a saved file.
    void play();

    // Shows the saved file selected in the file manager; else opens the run
    // folder; else the save folder. When nothing on the desktop can, `error`
    // says so and where the file or folder is.
    void reveal();

    // Opens the saved file with the desktop's default application. Does
    // nothing without a saved file. When nothing on the desktop can open it,
    // `error` says so and where the file is.
    void openExternally();

    // Asks for a new save folder, starting at `folder`; a cancelled choice
    // changes nothing.
    void chooseFolder();

    // --- yt-dlp in use and its update (model/VideoModelTools.cpp) ------------

    // The yt-dlp every job runs, looked up afresh at each call: the one
    // place that decides (see lumenkite::ytDlpInUse).
    YtDlpInUse ytDlpInUse() const;

    // Updates yt-dlp from its release channel as a job: `busy` while it
    // runs, so that no parse or download starts (and none may be running
    // for it to start), the status and the progress bar show its steps,
    // cancel() stops it, and its end leaves one sentence in `status` (and
    // in `error` for a refusal or failure) and the reasons in the log.
    // Does nothing while busy or without an update's dependencies.
    void updateYtDlp();

    // True when an update can be asked for (its dependencies are there).
    bool canUpdateYtDlp() const;

    // Removes the user's updated copies of yt-dlp, so that the bundled one
    // runs again. Does nothing while busy.
    void restoreBundledYtDlp();

    // Runs the yt-dlp in use once with --version, when it is an updated
    // copy: one that no longer runs (the system's Python changed, a file
    // broke) is set aside with a line in the task log, and the bundled copy
    // runs from then on. The application asks once, after it started;
    // `done`, if given, runs on the main thread when the check has ended.
    void checkYtDlpInUse(std::function<void()> done = {});

private:
    explicit VideoModel(ModelDependencies dependencies);
    friend struct VideoModelTesting;

    void setInfo(std::optional<VideoInfo> value);
    void setFolder(std::filesystem::path value);
    void setBusy(bool value);
    void setStatus(std::string value);
    void setError(std::optional<std::string> value);
    void setProgress(std::optional<double> value);
    void setTransfer(std::string value);
    void setLog(std::string value);
    void setSavedFile(std::optional<std::filesystem::path> value);
    void setPlayer(std::shared_ptr<MediaPlayer> value);
    void setPlaybackError(std::optional<std::string> value);

    enum class JobKind { parse, download };
    struct Prepared;
    struct PreparedJob;

    void aboutToChange();
    TimerQueue& timers() const;
    void startJob(std::optional<JobKind> kind, std::vector<std::string> arguments,
                  std::chrono::milliseconds timeLimit, Completion completion);
    bool handOverPrepared(JobKind kind, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds timeLimit, Completion& completion);
    void inputChanged(bool pasted);
    void prepare(JobKind kind);
    void endPrepared(ProcessTask::InputEnd end);
    void preparedUnused(const Uuid& job);
    // False, with the missing-tools message shown, when the tools are not all there.
    bool requireTools();
    // Sets `error` to `message` (on the main thread) when called.
    FileManager::Unanswered reportUnanswered(std::string message);
    void unsubscribe(std::uint64_t id);
    void showProgress(const markers::Progress& progress);
    void showReport(const markers::Progress::Report& report, std::optional<double> percent);
    void finishJob(const Uuid& job, const JobOutcome& outcome, BrowserSession browser,
                   const Completion& completion);
    JobReport::Findings settleRunFolder(bool markUnfinished);
    void finishParse(const RunResult& result, std::string url);
    void finishDownload(const RunResult& result, const std::filesystem::path& location,
                        const runFolder::Identity& identity, bool playWhenFinished,
                        const std::vector<subtitles::Language>& wanted);
    void showUpdateProgress(const ToolUpdate::Progress& progress);
    void finishUpdate(const ToolUpdate::Result& result);
    std::chrono::sys_days today() const;

    struct Observer {
        std::uint64_t id;
        std::shared_ptr<const std::function<void()>> call;
    };

    ModelDependencies dependencies_;

    // Observed.
    std::string input_;
    bool showLog_ = false;
    std::optional<VideoInfo> info_;
    Quality quality_ = Quality::high;
    BrowserSession browser_ = BrowserSession::none;
    SubtitleChoice subtitles_ = SubtitleChoice::none;
    std::filesystem::path folder_;
    bool busy_ = false;
    std::string status_;
    std::optional<std::string> error_;
    std::optional<double> progress_;
    std::string transfer_;
    TaskLog log_;
    std::optional<std::filesystem::path> savedFile_;
    std::shared_ptr<MediaPlayer> player_;
    std::optional<std::string> playbackError_;

    // Private.
    std::shared_ptr<ProcessTask> task_;
    Uuid token_;
    std::optional<std::string> parsedURL_;
    std::optional<std::filesystem::path> runFolder_;
    runFolder::Identity runFolderIdentity_; // of runFolder_, as it was made
    std::unique_ptr<PlaybackObservation> playbackObservation_;
    DownloadProgress downloadProgress_; // of the current job
    std::unique_ptr<Prepared> prepared_;
    std::optional<TimerQueue::Ticket> typingPause_;
    // How long the last prepared tool took to get ready: what a run started
    // now would spend before its real work.
    std::chrono::milliseconds preparingTakes_;
    OutdatedAdvice outdatedAdvice_; // in the current job's lines

    std::vector<Observer> observers_;
    std::uint64_t nextObserverId_ = 1;
    int notifying_ = 0;
    bool observersToCompact_ = false;
    OwnerThread ownerThread_;
    // Declared last, so they are joined before the fields above go. The
    // update's and the check's workers hold the model only weakly, and are
    // asked to stop (and joined) when it goes.
    std::jthread updateWorker_;
    std::jthread checkWorker_;
    JobWorkers workers_;
};

} // namespace lumenkite
