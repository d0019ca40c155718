#pragma once

#include "model/Uuid.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// The folder of one download run: every download gets a fresh one directly
// inside the save location, so no download ever writes next to or over an
// earlier one, and its finished file is looked for only there.
namespace lumenkite::runFolder {

// "Lumenkite-yyyyMMdd-HHmmss-XXXXXX": the local date and time of `now`, then
// the first six characters of `tag`'s text, so that two downloads started in
// the same second still differ.
// name(<16 Dec 2026 23:00:05 local>, 3F2504E0-...) == "Lumenkite-20261216-230005-3F2504".
std::string name(std::chrono::system_clock::time_point now, const Uuid& tag);

// Which directory a path led to, by device and inode: a folder moved away
// and replaced (by a link to another folder, or by another folder) no longer
// matches what it was when it was made.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
};

// The directory `folder` names itself (a link in its place is not
// followed), or nothing when it names no directory.
std::optional<Identity> identityOf(const std::filesystem::path& folder);

// A run folder made by make(): its path and the directory it was made as,
// or why it could not be made.
struct Made {
    std::optional<std::filesystem::path> path;
    Identity identity;
    // When `path` is absent: a sentence for the user that names the save
    // location and what is wrong with it (saveLocationProblem).
    std::string failure;
};

// What make() does with a save location that is not there. The user's
// standard Downloads folder is made on the first download, as browsers do;
// a folder the user chose and that went away is not made again behind their
// back.
enum class MissingLocation { refuse, create };

// Makes a fresh run folder, named for the present moment and a new random
// UUID, inside `saveLocation` (made absolute against the current
// directory). The save location itself is made only when it is missing and
// `missing` says so, and never with its parents: an empty one, or one that
// went away, is otherwise a failure, and so is an existing entry of that
// name, so a run folder is never shared.
Made make(const std::filesystem::path& saveLocation,
          MissingLocation missing = MissingLocation::refuse);

// Why no run folder could be made inside `saveLocation`, for the error number
// the system gave, as a Chinese sentence for the user that names the
// location: missing, no folder, read-only, not writable, full, over quota, a
// name too long, a loop of links and a failing disk each get their own, and
// any other error a general one. The system's own text (English under
// LANG=C) never appears in it. An empty location (no Downloads folder known)
// asks for a folder.
std::string saveLocationProblem(const std::filesystem::path& saveLocation, int error);

// The file a finished run left: the one named by the last file marker among
// `lines` that lies inside `runFolder` (Commands::outputFile decides), and
// only when it is a non-empty regular file. yt-dlp can exit with 0 and name
// a file after a failed merge or a stalled stream that left nothing behind,
// and an earlier marker may name an intermediate file that it went on to
// replace, so only the last marker counts. Nothing at all when `runFolder`
// is no longer the directory `made` says it was made as: a file found
// through whatever took its place would lie wherever that leads.
std::optional<std::filesystem::path> finishedFile(const std::vector<std::string>& lines,
                                                  const std::filesystem::path& runFolder,
                                                  const Identity& made);

// Removes the run folder when it is still empty and is still the directory
// `made` says it was made as (a folder put in its place is not ours to
// remove). True when it was removed.
bool removeIfEmpty(const std::filesystem::path& runFolder, const Identity& made);

// After a run that did not finish, gives every file directly in the run
// folder that would pass for a finished video (a video extension, e.g. an
// HLS download stopped in its fix-up: MPEG-TS under the final ".mp4" name)
// the ".part" ending that marks unfinished downloads. Does nothing when the
// folder is no longer the one `made` names. Returns the new names.
std::vector<std::filesystem::path> markUnfinished(const std::filesystem::path& runFolder,
                                                  const Identity& made);

// True when the disk that holds `folder` has (next to) no room left for
// this user: less than a few megabytes.
bool diskFull(const std::filesystem::path& folder);

} // namespace lumenkite::runFolder
