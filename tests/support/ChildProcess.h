#pragma once

// Test support: starting the helper programs the tests need (ffmpeg, the
// loopback server, the profile writer, the keyring service). Failures are
// thrown as std::runtime_error with a message that says what went wrong.

#include "process/Posix.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace lumenkite::testing {

// Runs argv (argv[0] an absolute path) with standard input on /dev/null and
// waits for it. Throws, with everything it printed, unless it exits with
// status 0.
void runToCompletion(const std::vector<std::string>& argv);

// A child that serves until this object goes. Its standard input is a pipe
// whose write end only this object holds: the child is expected to quit at
// end of file there, which also comes when the test process dies in any
// way. It reports that it is ready by printing one line on standard output;
// its standard error is the test's.
class LifelineChild {
public:
    // Starts argv and waits up to `limit` for the first line. Throws when
    // the child cannot start, ends first or stays silent.
    LifelineChild(const std::vector<std::string>& argv, std::chrono::seconds limit);
    ~LifelineChild();
    LifelineChild(const LifelineChild&) = delete;
    LifelineChild& operator=(const LifelineChild&) = delete;

    // The first line, without its line feed.
    const std::string& firstLine() const { return firstLine_; }

private:
    void stop();

    pid_t pid_ = -1;
    posix::UniqueFd lifeline_;
    std::string firstLine_;
};

} // namespace lumenkite::testing
