/*
 * Reads /proc into a list of ProcessEntry records, one per numeric directory, taking state, parent
 * and group from each stat file and the command line from cmdline. isDescendantOf follows parent
 * links within such a list, without reading /proc again. descendantsNaming reads a fresh table and
 * keeps the processes that have not ended, sit below the calling process and whose command line
 * contains a marker. Each call reflects /proc only at the moment it was read.
 */
#include "tests/support/ProcessTable.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

namespace lumenkite::testing {

namespace {

namespace fs = std::filesystem;

// Copies the file's bytes through its stream buffer; a file that could not be opened gives an
// empty string.
std::string readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// On text that is not a number, from_chars leaves value untouched, so "" or "x" gives 0.
pid_t toPid(std::string_view text) {
    pid_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

std::vector<ProcessEntry> processTable() {
    std::vector<ProcessEntry> table;
    std::error_code error;
    // A failure to open or advance the directory ends the loop through `error` rather than
    // throwing.
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Only names made of digits alone are processes: "1234" is kept, while "self" or "sys" is
        // skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // "pid (comm) state ppid pgrp ...": comm may hold blanks and
        // parentheses, so the fields are counted from its last ')'.
        const std::string stat = readWhole(it->path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue; // gone meanwhile
        }
        // For "42 (a) b) S 1 42 ...", rfind finds the ')' after b, and the rest yields state S,
        // parent 1 and group 42.
        std::istringstream fields(stat.substr(close + 1));
        std::string state, parent, group;
        fields >> state >> parent >> group;
        ProcessEntry entry;
        entry.pid = toPid(name);
        entry.state = state.empty() ? '?' : state.front();
        entry.parent = toPid(parent);
        entry.group = toPid(group);
        entry.commandLine = readWhole(it->path() / "cmdline");
        // cmdline separates arguments with NUL bytes; a process without arguments, such as a
        // kernel thread, gives an empty string.
        std::replace(entry.commandLine.begin(), entry.commandLine.end(), '\0', ' ');
        table.push_back(std::move(entry));
    }
    return table;
}

// Example: with 30 under 20 and 20 under 10, asking for 30 and 10 sees parent 20, moves to 20,
// then sees parent 10 and answers true.
bool isDescendantOf(pid_t pid, pid_t ancestor, const std::vector<ProcessEntry>& table) {
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : table) {
        parents[entry.pid] = entry.parent;
    }
    // A bound on the hops, in case the table was read while a process
    // moved to a new parent.
    for (int hops = 0; pid > 1 && hops < 64; ++hops) {
        const auto found = parents.find(pid);
        if (found == parents.end()) {
            return false;
        }
        // Only parents are compared, so a process never counts as its own descendant.
        if (found->second == ancestor) {
            return true;
        }
        pid = found->second;
    }
    return false;
}

std::vector<pid_t> descendantsNaming(const std::string& marker) {
    const std::vector<ProcessEntry> table = processTable();
    std::vector<pid_t> found;
    for (const auto& entry : table) {
        // Zombies are left out because they have ended and merely await collection by their
        // parent.
        if (entry.state != 'Z' && entry.commandLine.find(marker) != std::string::npos &&
            isDescendantOf(entry.pid, ::getpid(), table)) {
            found.push_back(entry.pid);
        }
    }
    return found;
}

} // namespace lumenkite::testing
