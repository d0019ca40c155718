#pragma once

// Test support: the system's process table read from /proc, to check which
// processes a test left behind.

#include <sys/types.h>

#include <string>
#include <vector>

namespace lumenkite::testing {

// One entry of the process table.
struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    char state = '?';        // 'Z': ended, waiting to be collected
    std::string commandLine; // arguments joined by blanks
};

// Every process as /proc shows it now; one that goes while it is read is
// left out.
std::vector<ProcessEntry> processTable();

// Whether `ancestor` is above `pid` in `table`.
bool isDescendantOf(pid_t pid, pid_t ancestor, const std::vector<ProcessEntry>& table);

// The processes below this one, not ended, whose command line names `marker`.
std::vector<pid_t> descendantsNaming(const std::string& marker);

} // namespace lumenkite::testing
