// The parse flow: read one address's metadata with the info command and make
// a single, non-live video the model's current video.

#include "model/VideoModel.h"

#include "commands/Commands.h"
#include "commands/InputError.h"

namespace lumenkite {

namespace {

constexpr double kParseTimeLimit = 120;
constexpr std::string_view kParsingStatus = "正在解析视频链接…";
constexpr std::string_view kUnreadableError = "无法读取视频信息，请查看日志。";
constexpr std::string_view kUnreadableStatus = "解析失败";
constexpr std::string_view kListError = "请输入单个视频的页面链接，暂不支持播放列表。";
constexpr std::string_view kListStatus = "请使用单个视频链接";
constexpr std::string_view kLiveStatus = "正在直播的视频暂不支持";
constexpr std::string_view kParsedStatus = "解析完成，选择下载或播放。";

// yt-dlp prints the metadata document as one line starting with "{"; the
// last such line is the one that counts, even when it does not decode.
const std::string* metadataLine(const std::vector<std::string>& lines) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->starts_with('{')) {
            return &*it;
        }
    }
    return nullptr;
}

bool isList(const VideoInfo& info) {
    return info.type == "playlist" || info.type == "multi_video";
}

} // namespace

void VideoModel::parse() {
    if (busy_) {
        return;
    }
    std::optional<std::string> url = Commands::validatedURL(input_);
    if (!url) {
        setError(std::string(errorDescription(InputError::invalidURL)));
        return;
    }
    if (!toolsReady()) {
        setError(std::string(errorDescription(InputError::missingTools)));
        return;
    }
    setInfo(std::nullopt);
    parsedURL_.reset();
    runFolder_.reset();
    setLog({});
    setStatus(std::string(kParsingStatus));

    std::vector<std::string> arguments = Commands::info(*url, toolDirectory(), browser_);
    // The address is captured as validated now: the user may edit the field
    // while the run goes on.
    start(std::move(arguments), kParseTimeLimit,
          [weak = weak_from_this(), url = std::move(*url)](const RunResult& result) {
              auto model = weak.lock();
              if (!model) {
                  return;
              }
              const std::string* line = metadataLine(result.lines);
              std::optional<VideoInfo> info =
                  line ? VideoInfo::decode(*line) : std::optional<VideoInfo>();
              if (!info) {
                  model->setError(std::string(kUnreadableError));
                  model->setStatus(std::string(kUnreadableStatus));
                  return;
              }
              if (isList(*info)) {
                  model->setError(std::string(kListError));
                  model->setStatus(std::string(kListStatus));
                  return;
              }
              if (info->isLive.value_or(false)) {
                  model->setError(std::string(errorDescription(InputError::live)));
                  model->setStatus(std::string(kLiveStatus));
                  return;
              }
              model->setInfo(std::move(info));
              model->parsedURL_ = url;
              model->setStatus(std::string(kParsedStatus));
          });
}

} // namespace lumenkite
