#include "model/TaskLog.h"

#include "commands/OutputMarkers.h"
#include "commands/Text.h"

#include <utility>

namespace lumenkite {

namespace {
constexpr std::size_t kEntryLimit = 2000;
constexpr std::size_t kTrimThreshold = 24000;
constexpr std::size_t kKeptAfterTrim = 20000;
} // namespace

TaskLog::TaskLog(std::string text) : text_(std::move(text)), length_(text::graphemeCount(text_)) {
    if (!text_.empty()) {
        pieces_.push_back({text_.size(), length_});
    }
}

bool TaskLog::takes(std::string_view line) {
    return !line.starts_with('{') && !markers::isMarker(line);
}

std::string_view TaskLog::entryText(std::string_view line) {
    // A line of at most 2000 bytes has at most 2000 characters.
    return line.size() <= kEntryLimit ? line : text::prefix(line, kEntryLimit);
}

void TaskLog::append(std::string_view line) {
    if (!takes(line)) {
        return;
    }
    const std::string_view kept = entryText(line);
    const std::size_t keptLength =
        kept.size() < line.size() ? kEntryLimit : text::graphemeCount(kept);

    // The running count stays exact as long as nothing joins across the
    // seams. After a line feed a new character always begins, so the seam
    // before the entry is safe when the log ends with one (it always does
    // unless it started with other text). The entry's own line feed joins a
    // carriage return before it into one character, "\r\n".
    const bool seamBreaks = text_.empty() || text_.back() == '\n';
    text_.reserve(text_.size() + kept.size() + 1);
    text_.append(kept);
    text_.push_back('\n');
    if (seamBreaks) {
        const std::size_t length = keptLength + (kept.ends_with('\r') ? 0 : 1);
        pieces_.push_back({kept.size() + 1, length});
        length_ += length;
    } else {
        length_ = text::graphemeCount(text_);
        pieces_.assign(1, {text_.size(), length_});
    }

    if (length_ > kTrimThreshold) {
        trim();
    }
}

void TaskLog::trim() {
    // Whole pieces go without looking at their text; only the piece the cut
    // falls into is segmented, so a trim costs in proportion to one entry.
    std::size_t drop = length_ - kKeptAfterTrim;
    std::size_t droppedBytes = 0;
    while (drop > 0 && pieces_.front().length <= drop) {
        droppedBytes += pieces_.front().bytes;
        drop -= pieces_.front().length;
        pieces_.pop_front();
    }
    if (drop > 0) {
        Piece& cut = pieces_.front();
        const std::size_t bytes =
            text::prefix(std::string_view(text_).substr(droppedBytes, cut.bytes), drop).size();
        droppedBytes += bytes;
        cut.bytes -= bytes;
        cut.length -= drop;
    }
    text_.erase(0, droppedBytes);
    length_ = kKeptAfterTrim;
}

} // namespace lumenkite
