#pragma once

// Test support for the player's subtitle tests: files made with ffmpeg, and
// an SRT text of two cues.

#include "tests/support/ChildProcess.h"

#include <string>
#include <vector>

namespace lumenkite::app {

// Runs the system's ffmpeg with `arguments`, quietly, overwriting its output.
inline void ffmpeg(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(),
                     {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y"});
    lumenkite::testing::runToCompletion(arguments);
}

// Two cues: `first` for the first two seconds, `second` for the next two.
inline std::string srt(const char* first, const char* second) {
    return std::string("1\n00:00:00,000 --> 00:00:02,000\n") + first +
           "\n\n2\n00:00:02,000 --> 00:00:04,000\n" + second + "\n";
}

} // namespace lumenkite::app
