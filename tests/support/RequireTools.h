#pragma once

// The tests that run the real tools (the Tools folder that scripts/setup
// fills) skip where the tools are missing, so that a checkout without them
// still runs everything else. In continuous integration (CI set, as CI
// services set it, to anything but "false" or "0") the tools are part of the
// set-up, and a missing one fails the test instead: a broken set-up must not
// pass as a row of skipped tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace lumenkite::testing {

inline bool runningInContinuousIntegration() {
    const char* value = std::getenv("CI");
    if (value == nullptr) {
        return false;
    }
    const std::string_view ci(value);
    return !ci.empty() && ci != "false" && ci != "0";
}

} // namespace lumenkite::testing

// Unless `present` holds, skips the test (fails it in continuous integration)
// with `message`, which may be a chain of << operands. Use in a test body or
// in SetUp.
//   LUMENKITE_REQUIRE_TOOLS(fs::exists(tools / "yt-dlp"), "no yt-dlp in " << tools);
#define LUMENKITE_REQUIRE_TOOLS(present, message)                                                  \
    do {                                                                                           \
        if (!(present)) {                                                                          \
            if (::lumenkite::testing::runningInContinuousIntegration()) {                          \
                FAIL() << message << " (tools are required when CI is set)";                       \
            }                                                                                      \
            GTEST_SKIP() << message;                                                               \
        }                                                                                          \
    } while (false)
