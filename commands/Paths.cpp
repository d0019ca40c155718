/*
 * Strips a directory path's trailing slashes, or leaves exactly one, working only on its text.
 */
#include "commands/Paths.h"

namespace lumenkite::paths {

std::string withoutTrailingSeparators(const std::filesystem::path& directory) {
    std::string text = directory.string();
    // Stopping at one character keeps "//" from emptying: it ends as "/".
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::string withTrailingSeparator(const std::filesystem::path& directory) {
    std::string text = withoutTrailingSeparators(directory);
    if (!text.ends_with('/')) {
        text.push_back('/');
    }
    return text;
}

} // namespace lumenkite::paths
