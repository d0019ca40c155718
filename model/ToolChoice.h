#pragma once

#include "model/ToolVersion.h"

#include <filesystem>
#include <optional>
#include <string>

namespace lumenkite {

// Which yt-dlp the application runs: the copy bundled in the tools folder,
// or a verified newer copy the user installed from inside the application
// (see ToolUpdate), kept under the user's data folder:
//
//   <data folder>/yt-dlp/<version>/yt-dlp        the prepared zipapp
//   <data folder>/yt-dlp/<version>/deno-cache/   deno's cache for its solver
//
// A copy is complete once its folder has its version's name: it is written
// under a hidden name and renamed into place in one step. Hidden folders
// (".incoming-…", ".set-aside-…") are never chosen.
struct YtDlpInUse {
    std::filesystem::path executable;
    // The bundled copy's version when it is known.
    std::optional<ToolVersion> version;
    // A user's verified copy, not the bundled one.
    bool updated = false;
    // The deno module cache made for this copy; empty for the bundled cache
    // the tools folder's deno launcher names by default.
    std::filesystem::path denoCache;
};

// The environment variable through which a run names the deno cache to the
// tools folder's deno launcher; set (empty for the bundled cache) on every
// run of yt-dlp.
inline constexpr std::string_view kDenoCacheVariable = "LUMENKITE_DENO_DIR";

// <data folder>/yt-dlp.
std::filesystem::path userToolFolder(const std::filesystem::path& dataFolder);

// The bundled yt-dlp's version, as the build wrote it beside the tools
// folder (<resource directory>/yt-dlp.version).
std::optional<ToolVersion> bundledYtDlpVersion(const std::filesystem::path& resourceDirectory);

// The one answer to "which yt-dlp runs": the newest complete user copy whose
// version is at least the bundled one, else the bundled copy. Looked up
// afresh at every call; an empty `dataFolder` means the bundled copy.
YtDlpInUse ytDlpInUse(const std::filesystem::path& resourceDirectory,
                      const std::filesystem::path& dataFolder);

// Moves a user copy that no longer runs out of the way (to a hidden
// ".set-aside-<version>" folder beside it), so that the next run chooses
// again. False when it could not be moved.
bool setAside(const YtDlpInUse& copy);

// Removes every user copy, so that the bundled one is used again: the copies
// are first moved away in one step, then deleted. False when something was
// left.
bool removeUserCopies(const std::filesystem::path& dataFolder);

} // namespace lumenkite
