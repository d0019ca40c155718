#pragma once

#include <array>
#include <filesystem>
#include <string_view>

namespace lumenkite {

// The five programs of the tools directory, in the order they are checked.
inline constexpr std::array<std::string_view, 5> kToolNames = {"yt-dlp", "ffmpeg", "ffprobe",
                                                               "deno", "task-host"};

// The tools that are launchers of a program kept elsewhere, and that
// program's path relative to the tools directory: the deno launcher names
// its module cache and then runs the binary beside that cache.
struct LauncherTarget {
    std::string_view tool;
    std::string_view target;
};
inline constexpr std::array<LauncherTarget, 1> kLauncherTargets = {
    LauncherTarget{.tool = "deno", .target = "../deno/deno"}};

// <directory of the running executable>/../lib/lumenkite, normalised.
std::filesystem::path applicationResourceDirectory();

// `Tools` inside the given resource directory.
std::filesystem::path toolDirectory(const std::filesystem::path& resourceDirectory);

// A regular file (after following links) that the current user may execute.
bool isExecutableFile(const std::filesystem::path& path);

// True when all five tools exist in `toolDirectory` and are executable,
// and so are the programs their launchers start (kLauncherTargets). Stops
// at the first one that is not; nothing is cached.
bool toolsReady(const std::filesystem::path& toolDirectory);

} // namespace lumenkite
