// What one live output line of a tool means: progress lines drive the
// progress bar, the status and the transfer text; other lines go to the
// bounded task log.

#include "model/VideoModel.h"

#include "commands/OutputMarkers.h"
#include "commands/Text.h"

#include <algorithm>

namespace lumenkite {

namespace {

constexpr std::string_view kDownloadingStatus = "正在下载视频…";
constexpr std::string_view kMergingStatus = "正在合并与整理视频…";
constexpr std::string_view kTransferSeparator = " · 剩余 ";

constexpr std::size_t kLogEntryLimit = 2000;
constexpr std::size_t kLogTrimThreshold = 24000;
constexpr std::size_t kLogKeptAfterTrim = 20000;

} // namespace

void VideoModel::receive(const std::string& line, const Uuid& id) {
    if (id != token_ || !busy_) {
        return;
    }
    if (const std::optional<markers::Progress> progress = markers::readProgress(line)) {
        showProgress(*progress);
        return;
    }
    appendLog(line);
}

void VideoModel::showProgress(const markers::Progress& progress) {
    if (const std::optional<double> percent = progress.percent) {
        setProgress(std::clamp(*percent / 100, 0.0, 1.0));
        // Decided on the value as written, before dividing and clamping.
        setStatus(std::string(*percent < 100 ? kDownloadingStatus : kMergingStatus));
    }
    if (const auto& transfer = progress.transfer) {
        std::string text;
        text.reserve(transfer->speed.size() + kTransferSeparator.size() + transfer->eta.size());
        text.append(transfer->speed).append(kTransferSeparator).append(transfer->eta);
        setTransfer(std::move(text));
    }
}

void VideoModel::appendLog(std::string_view text) {
    if (text.starts_with("{") || markers::isMarker(text)) {
        return;
    }
    // A text of at most 2000 bytes has at most 2000 characters: no cut, and
    // one counting pass.
    std::string_view kept = text;
    std::size_t keptLength = 0;
    if (text.size() <= kLogEntryLimit) {
        keptLength = text::graphemeCount(text);
    } else {
        kept = text::prefix(text, kLogEntryLimit);
        keptLength = kept.size() < text.size() ? kLogEntryLimit : text::graphemeCount(text);
    }

    // The running count stays exact as long as nothing joins across the
    // seams. After a line feed a new character always begins, so the seam
    // before the entry is safe when the log ends with one (it always does
    // unless setLog() was handed other text). The entry's own line feed joins
    // a carriage return before it into one character, "\r\n".
    const bool seamBreaks = log_.empty() || log_.back() == '\n';
    willChange();
    log_.reserve(log_.size() + kept.size() + 1);
    log_.append(kept);
    log_.push_back('\n');
    if (seamBreaks) {
        const std::size_t length = keptLength + (kept.ends_with('\r') ? 0 : 1);
        logPieces_.push_back({kept.size() + 1, length});
        logLength_ += length;
    } else {
        logLength_ = text::graphemeCount(log_);
        logPieces_.assign(1, {log_.size(), logLength_});
    }

    if (logLength_ > kLogTrimThreshold) {
        trimLog();
    }
}

void VideoModel::trimLog() {
    // Whole pieces go without looking at their text; only the piece the cut
    // falls into is segmented, so a trim costs in proportion to one entry.
    std::size_t drop = logLength_ - kLogKeptAfterTrim;
    std::size_t droppedBytes = 0;
    while (drop > 0 && logPieces_.front().length <= drop) {
        droppedBytes += logPieces_.front().bytes;
        drop -= logPieces_.front().length;
        logPieces_.pop_front();
    }
    if (drop > 0) {
        LogPiece& cut = logPieces_.front();
        const std::size_t bytes =
            text::prefix(std::string_view(log_).substr(droppedBytes, cut.bytes), drop).size();
        droppedBytes += bytes;
        cut.bytes -= bytes;
        cut.length -= drop;
    }
    willChange();
    log_.erase(0, droppedBytes);
    logLength_ = kLogKeptAfterTrim;
}

} // namespace lumenkite
