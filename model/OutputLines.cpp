// What one live output line of a tool means: progress lines drive the
// progress bar, the status and the transfer text; other lines go to the task
// log.

#include "model/VideoModel.h"

#include "commands/OutputMarkers.h"

#include <algorithm>

namespace lumenkite {

namespace {

constexpr std::string_view kDownloadingStatus = "正在下载视频…";
constexpr std::string_view kMergingStatus = "正在合并与整理视频…";
constexpr std::string_view kTransferSeparator = " · 剩余 ";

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
    if (!TaskLog::takes(text)) {
        return;
    }
    willChange();
    log_.append(text);
}

} // namespace lumenkite
