#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace lumenkite::Commands {

// True when the name of `file` ends in one of the video extensions a file
// marker may name (mp4, mkv, webm, mov, m4v, flv, ts, ogg; any case).
bool hasVideoExtension(const std::filesystem::path& file);

// The file named by an "LK_FILE:" marker line, if it lies inside `folder`
// (after normalisation and resolution of symbolic links; a path through a
// link whose target is missing is refused) and has a video extension, or
// one of the audio extensions a sound-only download gives ("m4a", "opus").
std::optional<std::filesystem::path> outputFile(std::string_view line,
                                                const std::filesystem::path& folder);

} // namespace lumenkite::Commands
