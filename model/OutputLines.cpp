// What one live output line of a tool means: progress lines drive the
// progress bar, the status and the transfer text; other lines go to the
// bounded task log.

#include "model/VideoModel.h"

#include "commands/Text.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace lumenkite {

namespace {

constexpr std::string_view kProgressPrefix = "LK_PROGRESS:";
constexpr std::string_view kFilePrefix = "LK_FILE:";
constexpr std::string_view kDownloadingStatus = "正在下载视频…";
constexpr std::string_view kMergingStatus = "正在合并与整理视频…";
constexpr std::string_view kTransferSeparator = " · 剩余 ";

constexpr std::size_t kLogEntryLimit = 2000;
constexpr std::size_t kLogTrimThreshold = 24000;
constexpr std::size_t kLogKeptAfterTrim = 20000;

// Length in bytes of the blank (tab or a space separator, general category
// Zs) that `text` starts with, or 0. Zs has been this fixed set since
// Unicode 6.3.
std::size_t leadingBlank(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (byte(0) == ' ' || byte(0) == '\t') {
        return 1;
    }
    if (text.size() >= 2 && byte(0) == 0xC2 && byte(1) == 0xA0) { // U+00A0
        return 2;
    }
    if (text.size() < 3) {
        return 0;
    }
    const unsigned b0 = byte(0), b1 = byte(1), b2 = byte(2);
    const bool blank = (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) ||              // U+1680
                       (b0 == 0xE2 && b1 == 0x80 && b2 >= 0x80 && b2 <= 0x8A) || // U+2000..200A
                       (b0 == 0xE2 && b1 == 0x80 && b2 == 0xAF) ||               // U+202F
                       (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) ||               // U+205F
                       (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80);                 // U+3000
    return blank ? 3 : 0;
}

// Length in bytes of the blank that `text` ends with, or 0. A blank of n
// bytes begins with a lead byte, so its last n bytes identify it.
std::size_t trailingBlank(std::string_view text) {
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        if (leadingBlank(text.substr(text.size() - length)) == length) {
            return length;
        }
    }
    return 0;
}

std::string_view trimBlanks(std::string_view text) {
    while (std::size_t n = leadingBlank(text)) {
        text.remove_prefix(n);
    }
    while (std::size_t n = trailingBlank(text)) {
        text.remove_suffix(n);
    }
    return text;
}

locale_t cLocale() {
    // Made once and kept for the life of the process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The percent field, without its "%" signs, read as strtod reads it in the C
// locale; the whole text must be consumed. strtod itself would skip leading
// white space and accept an empty text as 0 with nothing consumed; both fail
// here.
std::optional<double> parsePercent(std::string_view field) {
    std::string number;
    number.reserve(field.size());
    std::copy_if(field.begin(), field.end(), std::back_inserter(number),
                 [](char c) { return c != '%'; });
    if (number.empty() || isCSpace(number.front())) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = strtod_l(number.c_str(), &end, cLocale());
    // An embedded NUL stops strtod early, so it fails this test as well.
    if (end != number.c_str() + number.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

void VideoModel::receive(const std::string& line, const Uuid& id) {
    if (id != token_ || !busy_) {
        return;
    }
    if (line.starts_with(kProgressPrefix)) {
        handleProgressLine(std::string_view(line).substr(kProgressPrefix.size()));
        return;
    }
    appendLog(line);
}

void VideoModel::handleProgressLine(std::string_view rest) {
    // "percent|speed|eta": k separators make k + 1 fields, empty ones too.
    std::string_view fields[3];
    std::size_t fieldCount = 0;
    for (;;) {
        const std::size_t bar = rest.find('|');
        const std::string_view field = rest.substr(0, bar);
        if (fieldCount < 3) {
            fields[fieldCount] = trimBlanks(field);
        }
        ++fieldCount;
        if (bar == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(bar + 1);
    }

    if (const auto value = parsePercent(fields[0]); value && std::isfinite(*value)) {
        setProgress(std::clamp(*value / 100, 0.0, 1.0));
        // Decided on the value as written, before dividing and clamping.
        setStatus(std::string(*value < 100 ? kDownloadingStatus : kMergingStatus));
    }
    if (fieldCount == 3) {
        std::string transfer;
        transfer.reserve(fields[1].size() + kTransferSeparator.size() + fields[2].size());
        transfer.append(fields[1]).append(kTransferSeparator).append(fields[2]);
        setTransfer(std::move(transfer));
    }
}

void VideoModel::appendLog(std::string_view text) {
    if (text.starts_with("{") || text.starts_with(kProgressPrefix) ||
        text.starts_with(kFilePrefix)) {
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
