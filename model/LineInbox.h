#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lumenkite {

// One job's output lines on their way from its worker thread to the main
// thread, kept to what the window can still show of them, so that a child
// printing faster than any window can follow costs neither the window's
// turns nor unbounded memory:
//
// - Progress lines: the window shows the newest percent and the newest
//   speed and remaining time, so a waiting progress line gives way to a later
//   one that says the same; at most two wait at any time, and a line that
//   says nothing the window shows is not kept at all. A line with yt-dlp's
//   numbers says both (the model works everything out from the newest
//   one's).
// - Log lines: every one is handed over, in order, in batches of a few
//   hundred, cut to the part the task log keeps (TaskLog::entryText). While
//   the batch waiting is full (a few thousand lines, or a mebibyte) the
//   worker waits for the main thread to take it, and with it the child, on
//   its pipe: a burst of log lines slows the child down to what the window
//   can take instead of piling up in memory. yt-dlp prints a few log lines
//   a second, so in practice nothing waits. Dropping the lines the log would
//   trim anyway would not do: where the log trims depends on the length of
//   every line before, so the log would end up showing other lines.
// - Lines the log never takes (the metadata document, file lines) show
//   nothing while the job runs and are not handed over at all; the run's
//   retained lines still hold them for its completion.
//
// Each line is copied once, from the read buffer into the inbox, and handed
// to the main thread as a view into the inbox.
//
// Threads: put() and end() on the job's worker; take() on the main thread;
// close() on either.
class LineInbox {
public:
    LineInbox() = default;
    LineInbox(const LineInbox&) = delete;
    LineInbox& operator=(const LineInbox&) = delete;

    // Takes one output line (a view that need live only during the call).
    // May wait while the log lines waiting are at their limit, until the
    // main thread takes them or the inbox is closed. True when the main
    // thread has to be asked to take(): the inbox had nothing waiting for it.
    bool put(std::string_view line);

    // The worker puts nothing more. True when the main thread has to be
    // asked to take() (so that it learns of the end).
    bool end();

    // What take() leaves behind.
    enum class Left {
        // More is waiting: call take() again, after the window's own turn.
        more,
        // Nothing for now; put() or end() will ask for the next take().
        nothing,
        // Every line has been handed over and the worker has ended.
        ended,
    };

    // Hands the waiting progress lines and the next batch of log lines to
    // `handle`, each as a view valid only during the call.
    Left take(const std::function<void(std::string_view)>& handle);

    // The lines are no longer wanted: what waits is dropped, put() keeps
    // nothing from now on and never waits.
    void close();

private:
    // Log lines back to back, each ending where `ends` says.
    struct Batch {
        std::string text;
        std::vector<std::size_t> ends;
        std::size_t next = 0; // the next line to hand over (main thread's batch)
        bool exhausted() const { return next == ends.size(); }
        void clear();
    };
    // A waiting progress line, and which of the two things the window shows
    // it is still the newest word on.
    struct Progress {
        std::string line;
        bool percent = false;
        bool transfer = false;
    };
    using ProgressLines = std::array<Progress, 2>;

    void putProgress(std::string_view line, bool percent, bool transfer);
    void putLog(std::string_view entry, std::unique_lock<std::mutex>& lock);
    // Under the lock: nothing waits for the main thread.
    bool emptyLocked() const;
    bool askLocked();

    std::mutex mutex_;
    std::condition_variable room_;
    // Filled by the worker, under the lock.
    Batch waiting_;
    ProgressLines progress_;
    bool asked_ = false; // a take() is due
    bool ended_ = false;
    bool closed_ = false;
    // The main thread's: the batch being handed over, and the progress lines
    // taken with it (swapped with the worker's, so their buffers are reused).
    Batch handing_;
    ProgressLines handingProgress_;
};

} // namespace lumenkite
