#pragma once

// A length of time as a clock shows it, the one form for every time the
// window shows: a video's duration and the player's position.
//
// Header-only, so that the media library, which links nothing of ours,
// shares it.

#include <cstdint>
#include <string>

namespace lumenkite {

// "m:ss" below an hour, "h:mm:ss" from an hour on: the leading minutes or
// hours without a leading zero, the rest always two digits. `seconds` are
// whole seconds; below zero counts as zero.
//   clockText(65) == "1:05", clockText(3600) == "1:00:00"
inline std::string clockText(std::int64_t seconds) {
    if (seconds < 0) {
        seconds = 0;
    }
    const auto twoDigits = [](std::int64_t value) {
        return std::string{static_cast<char>('0' + value / 10),
                           static_cast<char>('0' + value % 10)};
    };
    if (seconds < 3600) {
        return std::to_string(seconds / 60) + ":" + twoDigits(seconds % 60);
    }
    return std::to_string(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" +
           twoDigits(seconds % 60);
}

} // namespace lumenkite
