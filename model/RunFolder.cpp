#include "model/RunFolder.h"

#include "commands/Subtitles.h"
#include <algorithm>

#include "commands/Commands.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>

namespace lumenkite::runFolder {

namespace {
constexpr std::size_t kTagLength = 6;
} // namespace

std::string name(std::chrono::system_clock::time_point now, const Uuid& tag) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::array<char, 32> stamp{};
    const std::size_t length = std::strftime(stamp.data(), stamp.size(), "%Y%m%d-%H%M%S", &local);
    return "Lumenkite-" + std::string(stamp.data(), length) + "-" +
           tag.text().substr(0, kTagLength);
}

std::optional<Identity> identityOf(const std::filesystem::path& folder) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    return Identity{.device = status.st_dev, .inode = status.st_ino};
}

std::string saveLocationProblem(const std::filesystem::path& saveLocation, int error) {
    if (saveLocation.empty()) {
        return "没有可用的保存位置，请选择一个文件夹。";
    }
    const std::string named = "保存位置“" + saveLocation.string() + "”";
    switch (error) {
    case ENOENT:
        return named + "不存在，请重新选择保存位置。";
    case ENOTDIR:
        return named + "不是文件夹，请重新选择保存位置。";
    case EROFS:
        return named + "是只读的，请选择其他文件夹。";
    case EACCES:
    case EPERM:
        return "没有权限写入" + named + "，请选择其他文件夹。";
    case ENOSPC:
    case EDQUOT:
        return named + "所在的磁盘已满，请清理空间或选择其他文件夹。";
    default:
        return "无法在" + named + "中新建下载文件夹，请选择其他文件夹。系统提示：" +
               std::system_category().message(error);
    }
}

Made make(const std::filesystem::path& saveLocation, MissingLocation missing) {
    const auto failed = [](const std::filesystem::path& location, int error) {
        return Made{
            .path = std::nullopt, .identity = {}, .failure = saveLocationProblem(location, error)};
    };
    // An empty save location (no Downloads folder known) is a folder that
    // does not exist, not the current directory.
    if (saveLocation.empty()) {
        return failed(saveLocation, ENOENT);
    }
    std::error_code unresolved;
    const std::filesystem::path location = std::filesystem::absolute(saveLocation, unresolved);
    if (location.empty()) {
        return failed(saveLocation, unresolved ? unresolved.value() : ENOENT);
    }
    std::filesystem::path folder =
        location / name(std::chrono::system_clock::now(), Uuid::random());
    const auto made = [](std::filesystem::path created) {
        // Something put in its place at once is no folder of ours either.
        const std::optional<Identity> identity = identityOf(created);
        if (!identity) {
            return Made{.path = std::nullopt,
                        .identity = {},
                        .failure = saveLocationProblem(created.parent_path(), ENOTDIR)};
        }
        return Made{.path = std::move(created), .identity = *identity, .failure = {}};
    };
    // mkdir(2) itself: never with parents, and failing on an existing entry.
    if (::mkdir(folder.c_str(), 0777) == 0) {
        return made(std::move(folder));
    }
    int error = errno;
    // Only a location with no entry at all is made: a dangling link there is
    // the user's, and so is whatever it pointed to.
    struct stat entry {};
    if (error == ENOENT && missing == MissingLocation::create &&
        ::lstat(location.c_str(), &entry) != 0 && errno == ENOENT) {
        if (::mkdir(location.c_str(), 0777) == 0 && ::mkdir(folder.c_str(), 0777) == 0) {
            return made(std::move(folder));
        }
        error = errno;
    }
    return failed(location, error);
}

std::optional<std::filesystem::path> finishedFile(const std::vector<std::string>& lines,
                                                  const std::filesystem::path& runFolder,
                                                  const Identity& made) {
    if (identityOf(runFolder) != made) {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> last;
    for (const auto& line : lines) {
        if (auto file = Commands::outputFile(line, runFolder)) {
            last = std::move(file);
        }
    }
    if (!last) {
        return std::nullopt;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(*last, error)) {
        return std::nullopt;
    }
    const std::uintmax_t size = std::filesystem::file_size(*last, error);
    if (error || size == 0) {
        return std::nullopt;
    }
    return last;
}

std::vector<SavedSubtitle> subtitlesBeside(const std::filesystem::path& file) {
    std::vector<SavedSubtitle> found;
    const std::string stem = file.stem().string();
    std::error_code error;
    for (std::filesystem::directory_iterator it(file.parent_path(), error), end;
         !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::optional<std::string> tag = subtitles::sidecarTag(stem, name);
        if (tag && it->is_regular_file(error)) {
            found.push_back({std::move(*tag), it->path()});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const SavedSubtitle& a, const SavedSubtitle& b) { return a.file < b.file; });
    return found;
}

} // namespace lumenkite::runFolder
