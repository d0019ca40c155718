#include "model/RunFolder.h"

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

Made make(const std::filesystem::path& saveLocation) {
    // An empty save location (no Downloads folder known) is a folder that
    // does not exist, not the current directory.
    if (saveLocation.empty()) {
        return Made{.path = std::nullopt,
                    .identity = {},
                    .failure = std::system_category().message(ENOENT)};
    }
    std::error_code unresolved;
    const std::filesystem::path location = std::filesystem::absolute(saveLocation, unresolved);
    if (location.empty()) {
        return Made{.path = std::nullopt,
                    .identity = {},
                    .failure =
                        std::system_category().message(unresolved ? unresolved.value() : ENOENT)};
    }
    std::filesystem::path folder =
        location / name(std::chrono::system_clock::now(), Uuid::random());
    // mkdir(2) itself: never with parents, and failing on an existing entry.
    if (::mkdir(folder.c_str(), 0777) != 0) {
        return Made{
            .path = std::nullopt, .identity = {}, .failure = std::system_category().message(errno)};
    }
    // Something put in its place at once is no folder of ours either.
    const std::optional<Identity> identity = identityOf(folder);
    if (!identity) {
        return Made{.path = std::nullopt,
                    .identity = {},
                    .failure = std::system_category().message(ENOTDIR)};
    }
    return Made{.path = std::move(folder), .identity = *identity, .failure = {}};
}

std::optional<std::filesystem::path> finishedFile(const std::vector<std::string>& lines,
                                                  const std::filesystem::path& runFolder,
                                                  const Identity& made) {
    if (identityOf(runFolder) != made) {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> last;
    for (const auto& line : lines) {
        if (auto file = Commands::outputURL(line, runFolder)) {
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

} // namespace lumenkite::runFolder
