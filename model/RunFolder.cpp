#include "model/RunFolder.h"

#include "commands/Commands.h"
#include "commands/OutputFile.h"
#include "commands/Subtitles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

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
        return named + "所在的磁盘已满，请清理空间或选择其他文件夹。";
    case EDQUOT:
        return named + "已用完你的磁盘配额，请清理空间或选择其他文件夹。";
    case ENAMETOOLONG:
        return named + "的路径或名称太长，请选择路径较短的文件夹。";
    case ELOOP:
        return named + "中的符号链接互相指向、形成了循环，请选择其他文件夹。";
    case EIO:
        return "读写" + named + "时磁盘出错，请检查磁盘或选择其他文件夹。";
    default:
        return "无法在" + named + "中新建下载文件夹，请选择其他文件夹。";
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

namespace {

// The run folder opened as the directory `made` names, without following a
// link in its place, or -1.
int openMade(const std::filesystem::path& runFolder, const Identity& made) {
    const int fd = ::open(runFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 ||
        Identity{.device = status.st_dev, .inode = status.st_ino} != made) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool removeIfEmpty(const std::filesystem::path& runFolder, const Identity& made) {
    // Checked through the parent, by the name the folder has there: what is
    // removed is the entry that was just found to be the folder we made, and
    // rmdir(2) itself refuses a folder that holds anything.
    const std::filesystem::path parent = runFolder.parent_path();
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        return false;
    }
    struct stat status {};
    const std::string name = runFolder.filename().string();
    bool removed = false;
    if (::fstatat(parentFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(status.st_mode) &&
        Identity{.device = status.st_dev, .inode = status.st_ino} == made) {
        removed = ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
    }
    ::close(parentFd);
    return removed;
}

std::vector<std::filesystem::path> markUnfinished(const std::filesystem::path& runFolder,
                                                  const Identity& made) {
    std::vector<std::filesystem::path> renamed;
    const int fd = openMade(runFolder, made);
    if (fd < 0) {
        return renamed;
    }
    DIR* entries = ::fdopendir(fd);
    if (entries == nullptr) {
        ::close(fd);
        return renamed;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(entries)) {
        names.emplace_back(entry->d_name);
    }
    for (const std::string& name : names) {
        struct stat status {};
        if (!Commands::hasVideoExtension(name) ||
            ::fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode)) {
            continue;
        }
        // Never over another file: a name that is taken gets a number.
        std::string target = name + ".part";
        for (int n = 2; ::renameat2(fd, name.c_str(), fd, target.c_str(), RENAME_NOREPLACE) != 0;
             ++n) {
            if (errno != EEXIST || n > 99) {
                target.clear();
                break;
            }
            target = name + "." + std::to_string(n) + ".part";
        }
        if (!target.empty()) {
            renamed.push_back(runFolder / target);
        }
    }
    ::closedir(entries); // closes fd
    return renamed;
}

bool diskFull(const std::filesystem::path& folder) {
    // ffmpeg and yt-dlp write in pieces of up to a few hundred kilobytes; a
    // write that failed for want of room leaves less than that behind.
    constexpr unsigned long long kNearlyNothing = 4ULL * 1024 * 1024;
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0) {
        return false;
    }
    // What this user may still write: the blocks kept for root count only for root.
    const unsigned long long blocks = ::geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
    return blocks * disk.f_frsize < kNearlyNothing;
}

} // namespace lumenkite::runFolder
