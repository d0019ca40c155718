#include "process/ToolDirectory.h"

#include <algorithm>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace lumenkite {

std::filesystem::path applicationResourceDirectory() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {}; // without /proc there is no way to know; nothing will be found
    return (executable.parent_path() / ".." / "lib" / "lumenkite").lexically_normal();
}

std::filesystem::path toolDirectory(const std::filesystem::path& resourceDirectory) {
    return resourceDirectory / "Tools";
}

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    return ::access(path.c_str(), X_OK) == 0;
}

bool toolsReady(const std::filesystem::path& toolDirectory) {
    // A tool that is a launcher counts only when what it starts can run too.
    const auto ready = [&](std::string_view name) {
        return isExecutableFile(toolDirectory / name) &&
               std::ranges::all_of(kLauncherTargets, [&](const auto& launcher) {
                   return launcher.tool != name ||
                          isExecutableFile(toolDirectory / launcher.target);
               });
    };
    return std::ranges::all_of(kToolNames, ready);
}

} // namespace lumenkite
