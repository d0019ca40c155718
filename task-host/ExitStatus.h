#pragma once

// The launcher's exit status when the program it was asked to run never
// ran, following the shells and env(1). Any other status is the program's
// own. Plain C++: the launcher includes it, and so does whatever reads its
// status.

namespace lumenkite::taskhost {

// The launcher was called without a program.
inline constexpr int kUsageStatus = 125;
// The program was found but could not be run.
inline constexpr int kCannotRunStatus = 126;
// The program was not found.
inline constexpr int kNotFoundStatus = 127;

} // namespace lumenkite::taskhost
