// The download flow: fetch the parsed video into a fresh run folder of its
// own inside the save location, then find the finished file by the tool's
// file markers.

#include "model/VideoModel.h"

#include "commands/Commands.h"
#include "commands/InputError.h"

#include <cerrno>
#include <ctime>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>

namespace lumenkite {

namespace {

constexpr double kDownloadTimeLimit = 7200;
constexpr std::string_view kPreparingStatus = "正在准备下载…";
constexpr std::string_view kSavedStatus = "已保存：";
constexpr std::string_view kNotFinishedStatus = "下载未完成";
constexpr std::size_t kFolderTagLength = 6;

// "Lumenkite-yyyyMMdd-HHmmss-XXXXXX": local time of the call, then the start
// of a fresh UUID, so two downloads in the same second still differ.
std::string runFolderName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return "Lumenkite-" + std::string(stamp, length) + "-" +
           Uuid::random().text().substr(0, kFolderTagLength);
}

// The run folder is made with mkdir(2) itself: never with parents (a save
// location that went away is not re-created), and an existing entry of that
// name is a failure, so a run folder is never shared. Answers the system's
// own description of a failure.
std::optional<std::string> makeRunFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0777) == 0) {
        return std::nullopt;
    }
    return std::system_category().message(errno);
}

// The marker names a finished download only if a non-empty regular file is
// there. yt-dlp can exit with 0 and name a file after a failed merge or a
// stalled stream that left nothing behind.
bool isFinishedFile(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return !error && size > 0;
}

// Only the last marker counts: an earlier one may name an intermediate file
// that the tool went on to replace.
std::optional<std::filesystem::path> lastMarkedFile(const std::vector<std::string>& lines,
                                                    const std::filesystem::path& runFolder) {
    std::optional<std::filesystem::path> last;
    for (const auto& line : lines) {
        if (auto file = Commands::outputURL(line, runFolder)) {
            last = std::move(file);
        }
    }
    return last;
}

} // namespace

void VideoModel::download(bool playWhenFinished) {
    if (!canDownload() || !parsedURL_) {
        return;
    }
    if (!toolsReady()) {
        setError(std::string(errorDescription(InputError::missingTools)));
        return;
    }
    // An empty save location (no Downloads folder known) is a folder that
    // does not exist, not the current directory.
    std::error_code unresolved;
    std::filesystem::path location =
        folder_.empty() ? folder_ : std::filesystem::absolute(folder_, unresolved);
    if (location.empty()) {
        setError(std::system_category().message(unresolved ? unresolved.value() : ENOENT));
        return;
    }
    location /= runFolderName();
    if (std::optional<std::string> failure = makeRunFolder(location)) {
        setError(std::move(failure));
        return;
    }

    runFolder_ = location;
    setSavedFile(std::nullopt);
    if (player_) {
        player_->pause();
    }
    setPlayer(nullptr);
    setPlaybackError(std::nullopt);
    setLog({});
    setStatus(std::string(kPreparingStatus));

    std::vector<std::string> arguments =
        Commands::download(*parsedURL_, toolDirectory(), browser_, quality_, location);
    start(
        std::move(arguments), kDownloadTimeLimit,
        [weak = weak_from_this(), runFolder = location, playWhenFinished](const RunResult& result) {
            auto model = weak.lock();
            if (!model) {
                return;
            }
            std::optional<std::filesystem::path> file = lastMarkedFile(result.lines, runFolder);
            if (!file || !isFinishedFile(*file)) {
                model->setStatus(std::string(kNotFinishedStatus));
                model->setError(std::string(errorDescription(InputError::invalidOutput)));
                return;
            }
            std::string name = file->filename().string();
            model->setSavedFile(std::move(file));
            model->setProgress(1.0);
            model->setTransfer({});
            model->setStatus(std::string(kSavedStatus) + name);
            if (playWhenFinished) {
                model->play();
            }
        });
}

} // namespace lumenkite
