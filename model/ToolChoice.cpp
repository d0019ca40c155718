/*
 * Decides which yt-dlp executable runs, and takes user-installed copies out of use. ytDlpInUse()
 * starts from the bundled copy and its recorded version, then scans the user tool folder for
 * subfolders whose names parse as versions. It keeps the newest one that holds both an executable
 * yt-dlp and a deno-cache folder. setAside() and removeUserCopies() take copies out of use by
 * renaming folders to hidden names that end in a random UUID, so no rename collides with an
 * earlier one.
 */
#include "model/ToolChoice.h"

#include "model/Uuid.h"
#include "process/ToolDirectory.h"

#include <fstream>
#include <system_error>

namespace lumenkite {

namespace {

constexpr std::string_view kSetAsidePrefix = ".set-aside-";
constexpr std::string_view kRemovingPrefix = ".removing-";

} // namespace

std::filesystem::path userToolFolder(const std::filesystem::path& dataFolder) {
    return dataFolder / "yt-dlp";
}

std::optional<ToolVersion> bundledYtDlpVersion(const std::filesystem::path& resourceDirectory) {
    std::ifstream file(resourceDirectory / "yt-dlp.version");
    std::string text;
    // Only the first line is read. A missing or empty file leaves the bundled version unknown.
    if (!std::getline(file, text)) {
        return std::nullopt;
    }
    return ToolVersion::parse(text);
}

YtDlpInUse ytDlpInUse(const std::filesystem::path& resourceDirectory,
                      const std::filesystem::path& dataFolder) {
    YtDlpInUse chosen{.executable = toolDirectory(resourceDirectory) / "yt-dlp",
                      .version = bundledYtDlpVersion(resourceDirectory),
                      .updated = false,
                      .denoCache = {}};
    if (dataFolder.empty()) {
        return chosen;
    }
    std::error_code error;
    // With the error_code overload, a missing or unreadable folder is simply an empty scan, and
    // the bundled copy is kept.
    for (const auto& entry :
         std::filesystem::directory_iterator(userToolFolder(dataFolder), error)) {
        const std::optional<ToolVersion> version =
            ToolVersion::parse(entry.path().filename().string());
        // Copies older than a known bundled version are skipped, and a copy of equal version is
        // allowed. When the bundled version is unknown, any parsed version qualifies.
        if (!version || (chosen.version && *version < *chosen.version)) {
            continue;
        }
        // Once a user copy is chosen, only a strictly newer one replaces it, so the order in which
        // the directory lists its entries does not change the result.
        if (chosen.updated && *version <= *chosen.version) {
            continue;
        }
        const std::filesystem::path tool = entry.path() / "yt-dlp";
        // A folder lacking either part, such as a half-written copy, is passed over, and an older
        // complete copy can still win.
        if (!isExecutableFile(tool) ||
            !std::filesystem::is_directory(entry.path() / "deno-cache")) {
            continue;
        }
        chosen = YtDlpInUse{.executable = tool,
                            .version = version,
                            .updated = true,
                            .denoCache = entry.path() / "deno-cache"};
    }
    return chosen;
}

bool setAside(const YtDlpInUse& copy) {
    if (!copy.updated) {
        return false;
    }
    const std::filesystem::path folder = copy.executable.parent_path();
    const std::filesystem::path target =
        folder.parent_path() /
        (std::string(kSetAsidePrefix) + folder.filename().string() + "-" + Uuid::random().text());
    std::error_code error;
    std::filesystem::rename(folder, target, error);
    return !error;
}

bool removeUserCopies(const std::filesystem::path& dataFolder) {
    const std::filesystem::path folder = userToolFolder(dataFolder);
    std::error_code error;
    // No folder means there is nothing to remove, which counts as success; a failed check counts
    // as failure.
    if (!std::filesystem::exists(folder, error)) {
        return !error;
    }
    // One rename takes every copy out of use at once; what follows only
    // frees the space.
    const std::filesystem::path away =
        dataFolder / (std::string(kRemovingPrefix) + Uuid::random().text());
    std::filesystem::rename(folder, away, error);
    if (error) {
        return false;
    }
    // By now the user tool folder is gone, so the bundled copy is chosen even if this fails and
    // leaves the ".removing-" folder behind.
    std::filesystem::remove_all(away, error);
    return !error;
}

} // namespace lumenkite
