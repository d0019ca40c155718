#pragma once

#include "commands/VideoInfo.h"

#include <optional>
#include <string>
#include <vector>

namespace lumenkite {

// What the output of a parse's metadata run says: one video that may be
// downloaded, or why not, in the texts the window shows.
struct ParseOutcome {
    // The video, when it is a single one and not live.
    std::optional<VideoInfo> info;
    std::string status;
    // Why there is no video; absent exactly when `info` is present.
    std::optional<std::string> error;
    // One line for the task log when the metadata could not be read, saying
    // why: the error sends the user to the log, and the tool may have
    // written nothing else there.
    std::optional<std::string> logLine;

    // yt-dlp prints the metadata as one line that starts with "{" (no blanks
    // before it); the last such line of `lines` is the one that counts, even
    // when it does not decode. A list (playlist or multi_video) is refused
    // before a live video, so a live list reads as a list.
    static ParseOutcome of(const std::vector<std::string>& lines);
};

} // namespace lumenkite
