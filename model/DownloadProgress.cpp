#include "model/DownloadProgress.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace lumenkite {

namespace {

// The share of the bar kept for the sound of a picture-and-sound pair while
// the picture comes in and the sound's size is not known yet; sound is
// usually a small part of such a download.
constexpr double kSoundShare = 0.05;
// Short of complete, the bar stops just below full.
constexpr double kAlmostFull = 0.999;
// The speed is the bytes over at least this much of the tool's clock:
// yt-dlp reports each connection's bytes about once a second.
constexpr double kSpeedWindowSeconds = 2;
// Nor is a speed told from less than this: the first reads of a stream are
// too few and too small to say it.
constexpr double kShortestSpeedSeconds = 0.5;
// Fragments finished before yt-dlp's estimate of a fragmented stream's
// size is taken: the first may be a small header (a DASH stream's
// initialisation segment) and says nothing about the size of the others.
constexpr double kFragmentsForSize = 2;
// Beyond 99 hours yt-dlp too gives up telling the time.
constexpr double kLongestTime = 100.0 * 3600;

} // namespace

bool DownloadProgress::beginsNewStream(const Report& report) const {
    if (!started_) {
        return false;
    }
    if (finished_) {
        return true;
    }
    // The report that ended the stream was skipped: the counts start over.
    const bool restarted = report.downloaded.value_or(downloaded_) < downloaded_ ||
                           report.elapsed.value_or(elapsed_) < elapsed_;
    const bool otherKind = kind_ != Report::Kind::unknown && report.kind != Report::Kind::unknown &&
                           report.kind != kind_;
    return restarted || otherKind;
}

std::optional<double> DownloadProgress::size(const Report& report, bool& settled) {
    settled = false;
    if (report.status == Report::Status::finished) {
        settled = true;
        return report.downloaded;
    }
    if (report.total) {
        settled = true;
        return report.total;
    }
    if (!report.estimate) {
        return std::nullopt;
    }
    if (!report.fragmentsDone) {
        settled = true; // an estimate of some other kind: the best there is
        return report.estimate;
    }
    if (*report.fragmentsDone >= kFragmentsForSize) {
        lowestEstimate_ = std::min(lowestEstimate_.value_or(*report.estimate), *report.estimate);
        settled = true;
        return std::max(*lowestEstimate_, downloaded_);
    }
    return report.estimate;
}

std::optional<double> DownloadProgress::speed(const Sample& now) {
    samples_.push_back(now);
    // Keep one sample at least a window old, and nothing older than it.
    while (samples_.size() > 2 && now.seconds - samples_[1].seconds >= kSpeedWindowSeconds) {
        samples_.pop_front();
    }
    const Sample& from = samples_.front();
    const double seconds = now.seconds - from.seconds;
    if (seconds < kShortestSpeedSeconds) {
        return std::nullopt;
    }
    return (now.bytes - from.bytes) / seconds;
}

DownloadProgress::Shown DownloadProgress::add(const Report& report, std::optional<double> percent) {
    if (beginsNewStream(report)) {
        bytesBefore_ += downloaded_;
        secondsBefore_ += elapsed_;
        afterPicture_ = afterPicture_ || kind_ == Report::Kind::video;
        downloaded_ = 0;
        elapsed_ = 0;
        lowestEstimate_.reset();
        kind_ = Report::Kind::unknown;
    }
    started_ = true;
    finished_ = report.status == Report::Status::finished;
    if (report.kind != Report::Kind::unknown) {
        kind_ = report.kind;
    }
    downloaded_ = report.downloaded.value_or(downloaded_);
    elapsed_ = report.elapsed.value_or(elapsed_);

    bool settled = false;
    const std::optional<double> streamSize = size(report, settled);
    std::optional<double> streamFraction;
    if (streamSize && *streamSize > 0) {
        streamFraction = std::min(1.0, downloaded_ / *streamSize);
    } else if (percent) {
        streamFraction = std::clamp(*percent / 100, 0.0, 1.0);
    }

    // A picture-only stream is followed by its sound.
    const bool pictureOfPair = kind_ == Report::Kind::video;
    const double from = afterPicture_ ? 1 - kSoundShare : 0;
    const double to = pictureOfPair ? 1 - kSoundShare : 1;

    Shown shown;
    shown.complete = finished_ && !pictureOfPair;
    if (streamFraction) {
        shown_ = std::max(shown_, std::min(kAlmostFull, from + (to - from) * *streamFraction));
    }
    shown.fraction = shown.complete ? 1.0 : shown_;

    if (report.elapsed && report.downloaded) {
        shown.bytesPerSecond = speed({secondsBefore_ + elapsed_, bytesBefore_ + downloaded_});
    }
    if (settled && !finished_ && streamSize && shown.bytesPerSecond && *shown.bytesPerSecond > 0) {
        shown.secondsLeft = std::max(0.0, *streamSize - downloaded_) / *shown.bytesPerSecond;
    }
    return shown;
}

std::string DownloadProgress::speedText(double bytesPerSecond) {
    constexpr std::array<const char*, 6> kUnits = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    std::size_t unit = 0;
    double value = std::max(0.0, bytesPerSecond);
    while (value >= 1024 && unit + 1 < kUnits.size()) {
        value /= 1024;
        ++unit;
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.2f%s/s", value, kUnits.at(unit));
    return text.data();
}

std::optional<std::string> DownloadProgress::timeText(double seconds) {
    if (!(seconds >= 0) || seconds >= kLongestTime) {
        return std::nullopt;
    }
    const auto whole = static_cast<long long>(std::ceil(seconds));
    const long long hours = whole / 3600;
    const long long minutes = whole / 60 % 60;
    const long long rest = whole % 60;
    std::array<char, 32> text{};
    if (hours > 0) {
        std::snprintf(text.data(), text.size(), "%02lld:%02lld:%02lld", hours, minutes, rest);
    } else {
        std::snprintf(text.data(), text.size(), "%02lld:%02lld", minutes, rest);
    }
    return text.data();
}

} // namespace lumenkite
