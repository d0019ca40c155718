#include "model/LineInbox.h"

#include "commands/OutputMarkers.h"
#include "model/TaskLog.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace lumenkite {

namespace {
// Log lines, and their bytes, that may wait before the worker waits too (one
// line is always taken, however long).
constexpr std::size_t kWaitingLines = 4096;
constexpr std::size_t kWaitingBytes = std::size_t{1} << 20U;
// Log lines one take() hands over: about half a millisecond of the main
// thread's work, after which the window gets a turn of its own.
constexpr std::size_t kLinesPerTake = 512;
} // namespace

void LineInbox::Batch::clear() {
    text.clear();
    ends.clear();
    next = 0;
}

bool LineInbox::put(std::string_view line) {
    if (const std::optional<markers::Progress> progress = markers::readProgress(line)) {
        // A report with yt-dlp's numbers says both, whatever its texts.
        const bool report = progress->report.has_value();
        const bool percent = report || progress->percent.has_value();
        const bool transfer = report || progress->transfer.has_value();
        if (!percent && !transfer) {
            return false; // changes nothing the window shows
        }
        std::lock_guard lock(mutex_);
        if (closed_) {
            return false;
        }
        putProgress(line, percent, transfer);
        return askLocked();
    }
    if (!TaskLog::takes(line)) {
        return false;
    }
    // Cut here, outside the lock, so that neither the main thread nor the
    // memory waiting pays for the part of a long line the log drops.
    const std::string_view entry = TaskLog::entryText(line);
    std::unique_lock lock(mutex_);
    putLog(entry, lock);
    return !closed_ && askLocked();
}

void LineInbox::putProgress(std::string_view line, bool percent, bool transfer) {
    // A waiting line keeps only what this one does not say anew; one that
    // keeps nothing gives its place (and its buffer) up. At most one stays,
    // as each of the two things has one newest line.
    for (Progress& waiting : progress_) {
        waiting.percent = waiting.percent && !percent;
        waiting.transfer = waiting.transfer && !transfer;
    }
    const auto kept = [](const Progress& waiting) { return waiting.percent || waiting.transfer; };
    if (!kept(progress_[0])) {
        std::swap(progress_[0], progress_[1]);
    }
    Progress& slot = kept(progress_[0]) ? progress_[1] : progress_[0];
    slot.line.assign(line);
    slot.percent = percent;
    slot.transfer = transfer;
}

void LineInbox::putLog(std::string_view entry, std::unique_lock<std::mutex>& lock) {
    room_.wait(lock, [this] {
        return closed_ || waiting_.ends.empty() ||
               (waiting_.ends.size() < kWaitingLines && waiting_.text.size() < kWaitingBytes);
    });
    if (closed_) {
        return;
    }
    waiting_.text.append(entry);
    waiting_.ends.push_back(waiting_.text.size());
}

bool LineInbox::end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    return askLocked();
}

bool LineInbox::askLocked() {
    return !std::exchange(asked_, true);
}

bool LineInbox::emptyLocked() const {
    return waiting_.ends.empty() &&
           std::none_of(progress_.begin(), progress_.end(), [](const Progress& waiting) {
               return waiting.percent || waiting.transfer;
           });
}

LineInbox::Left LineInbox::take(const std::function<void(std::string_view)>& handle) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            handing_.clear();
            if (ended_) {
                return Left::ended;
            }
            asked_ = false;
            return Left::nothing;
        }
        // The worker gets the buffers handed over last time back, emptied.
        std::swap(progress_, handingProgress_);
        if (handing_.exhausted() && !waiting_.ends.empty()) {
            handing_.clear();
            std::swap(handing_, waiting_);
            room_.notify_all();
        }
    }

    for (Progress& line : handingProgress_) {
        if (line.percent || line.transfer) {
            line.percent = line.transfer = false;
            handle(line.line);
        }
    }
    const std::size_t stop = std::min(handing_.ends.size(), handing_.next + kLinesPerTake);
    while (handing_.next < stop) {
        const std::size_t begin = handing_.next == 0 ? 0 : handing_.ends[handing_.next - 1];
        const std::size_t length = handing_.ends[handing_.next] - begin;
        ++handing_.next;
        handle(std::string_view(handing_.text).substr(begin, length));
    }

    std::lock_guard lock(mutex_);
    if (!closed_ && (!handing_.exhausted() || !emptyLocked())) {
        return Left::more;
    }
    if (ended_) {
        return Left::ended;
    }
    asked_ = false;
    return Left::nothing;
}

void LineInbox::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    waiting_.clear();
    for (Progress& waiting : progress_) {
        waiting.percent = waiting.transfer = false;
    }
    room_.notify_all();
}

} // namespace lumenkite
