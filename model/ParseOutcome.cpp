/*
 * Turns the output lines of a metadata run into a ParseOutcome: it finds the metadata line,
 * decodes it, and refuses an unreadable document, a list or a live video, in that order, each with
 * its own error and status texts. Only an unreadable document also gets a log line, chosen by
 * whether a metadata line was found at all.
 */
#include "model/ParseOutcome.h"

#include "commands/InputError.h"

#include <algorithm>
#include <string_view>

namespace lumenkite {

namespace {

constexpr std::string_view kUnreadableError = "无法读取视频信息，请查看日志。";
constexpr std::string_view kUnreadableStatus = "解析失败";
constexpr std::string_view kListError = "请输入单个视频的页面链接，暂不支持播放列表。";
constexpr std::string_view kListStatus = "请使用单个视频链接";
constexpr std::string_view kLiveStatus = "正在直播的视频暂不支持";
constexpr std::string_view kParsedStatus = "解析完成，选择下载或播放。";
constexpr std::string_view kNoMetadataLog =
    "yt-dlp 没有给出视频信息：输出中没有以“{”开头的元数据行。";
constexpr std::string_view kBadMetadataLog =
    "yt-dlp 给出的视频信息无法读取：元数据不是有效的 JSON，或缺少标题等必需字段。";

// Searches from the back, so for lines "{a", "x", "{b" the result points at "{b"; the pointer is
// into `lines` and lives only as long as they do.
const std::string* metadataLine(const std::vector<std::string>& lines) {
    const auto line = std::find_if(lines.rbegin(), lines.rend(),
                                   [](const std::string& text) { return text.starts_with('{'); });
    return line == lines.rend() ? nullptr : &*line;
}

bool isList(const VideoInfo& info) {
    return info.type == "playlist" || info.type == "multi_video";
}

// Every refusal is built the same way: no video, the given texts, and a log line only when one is
// passed.
ParseOutcome refused(std::string_view error, std::string_view status,
                     std::optional<std::string_view> logLine = std::nullopt) {
    return ParseOutcome{.info = std::nullopt,
                        .status = std::string(status),
                        .error = std::string(error),
                        .logLine = logLine ? std::optional<std::string>(*logLine) : std::nullopt};
}

} // namespace

ParseOutcome ParseOutcome::of(const std::vector<std::string>& lines) {
    const std::string* line = metadataLine(lines);
    std::optional<VideoInfo> info = line != nullptr ? VideoInfo::decode(*line) : std::nullopt;
    if (!info) {
        return refused(kUnreadableError, kUnreadableStatus,
                       line != nullptr ? kBadMetadataLog : kNoMetadataLog);
    }
    if (isList(*info)) {
        return refused(kListError, kListStatus);
    }
    if (info->isLive.value_or(false)) {
        return refused(errorDescription(InputError::live), kLiveStatus);
    }
    // Success is the one path that sets `info`, with no error and no log line.
    return ParseOutcome{.info = std::move(info),
                        .status = std::string(kParsedStatus),
                        .error = std::nullopt,
                        .logLine = std::nullopt};
}

} // namespace lumenkite
