#pragma once

#include <filesystem>
#include <string>

// How a directory's path is written when a name follows it or when it is
// handed over on its own. Plain text work: nothing here looks at the file
// system.
namespace lumenkite::paths {

// The path without the separators at its end; the root stays itself.
// "/a/b//" gives "/a/b"; "/" and "//" give "/"; "" gives "".
std::string withoutTrailingSeparators(const std::filesystem::path& directory);

// The path ending in exactly one separator, ready for a name to follow.
// "/a/b//" and "/a/b" give "/a/b/"; "/" gives "/"; "" gives "/".
std::string withTrailingSeparator(const std::filesystem::path& directory);

} // namespace lumenkite::paths
