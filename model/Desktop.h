#pragma once

// The small interfaces through which the model reaches the desktop. The
// application implements them with Qt; tests hand in fakes. Nothing here
// knows which desktop it runs on.

#include "process/TimerQueue.h"

#include "model/ToolUpdate.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumenkite {

// Runs posted work on the main thread, one item after the other, in the
// order it was posted.
//
// Threads: post() may be called from any thread. Posted work runs on the
// main thread, and work that is never run (because the queue goes away) is
// also destroyed there: the model relies on this so that it is never
// released on a worker thread.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> work) = 0;
};

// Keeps an observation of a player alive; releasing the handle ends it.
class PlaybackObservation {
public:
    virtual ~PlaybackObservation() = default;
};

// A media player made for one file. Main thread only, but for the failure
// report, which may arrive on any thread.
class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Reports, at most once and on any thread, that the file cannot be
    // played (unsupported encoding, missing or unreadable file). Only
    // failures from now on are reported. Releasing the handle ends the
    // observation: `onFailure` is not called after that.
    virtual std::unique_ptr<PlaybackObservation>
    observeFailure(std::function<void()> onFailure) = 0;
};

// Makes a player for one file, without starting it. Never fails: problems
// with the file surface later through the player's failure report.
class MediaPlayerFactory {
public:
    virtual ~MediaPlayerFactory() = default;
    virtual std::shared_ptr<MediaPlayer> makePlayer(const std::filesystem::path& file) = 0;
    // Gets ready, away from the caller's thread, what the first player needs,
    // so that the first play keeps the window answering. Returns at once; any
    // number of calls. A download, which ends in a file to play, calls it as
    // it starts.
    virtual void prepare() {}
};

// The desktop's file manager and the programs that open files. What they do
// with a request is their business (a location that does not exist
// included); only when nothing on the desktop could take the request at all
// is `unanswered` called, at most once and on any thread.
class FileManager {
public:
    using Unanswered = std::function<void()>;
    virtual ~FileManager() = default;
    // Shows the folder holding `file`, with `file` selected.
    virtual void showSelected(const std::filesystem::path& file, Unanswered unanswered) = 0;
    // Opens `location` with its default application (a folder opens in the
    // file manager).
    virtual void open(const std::filesystem::path& location, Unanswered unanswered) = 0;
};

// Asks the user for a folder, modally. Answers with one folder, or nothing
// when the user cancels.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    virtual std::optional<std::filesystem::path>
    chooseFolder(const std::filesystem::path& startingAt) = 0;
};

// Tells the user how a download ended, for when they are not looking at the
// window. Main thread only.
class DownloadNotices {
public:
    virtual ~DownloadNotices() = default;
    // The download finished and saved `file`.
    virtual void downloadFinished(const std::filesystem::path& file) = 0;
    // The download failed; `message` is the error the window shows.
    virtual void downloadFailed(const std::string& message) = 0;
};

// Everything the model needs from outside, handed to VideoModel::create().
struct ModelDependencies {
    std::shared_ptr<MainQueue> mainQueue;
    // <directory of the executable>/../lib/lumenkite; the tools live in its
    // `Tools` folder, looked up afresh at every use.
    std::filesystem::path resourceDirectory;
    // The user's standard Downloads folder: the first save location, made
    // by the first download into it when it is missing.
    std::filesystem::path downloadsFolder;
    std::shared_ptr<MediaPlayerFactory> players;
    std::shared_ptr<FileManager> fileManager;
    std::shared_ptr<FolderChooser> folderChooser;
    // May be empty: then nobody is told.
    std::shared_ptr<DownloadNotices> notices;
    // Where the model's delays (the pause in typing, the end of an unused
    // prepared tool) and its jobs' time limits are timed, and its clock;
    // empty means TimerQueue::shared().
    std::shared_ptr<TimerQueue> timers;

    // The user's data folder for this application (<XDG_DATA_HOME>/lumenkite),
    // where a verified newer yt-dlp is kept (see ToolChoice). Empty: the
    // bundled yt-dlp only, and no update.
    std::filesystem::path dataFolder;
    // What an update of yt-dlp fetches from and checks against, and the
    // fetching and hashing it needs; without both services no update runs.
    ReleaseChannel releaseChannel;
    std::shared_ptr<ReleaseFetcher> releaseFetcher;
    std::shared_ptr<FileDigest> fileDigest;
    // Today's date, for the age of the yt-dlp in use; empty: the system
    // clock.
    std::function<std::chrono::sys_days()> today;
};

} // namespace lumenkite
