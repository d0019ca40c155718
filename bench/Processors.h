#pragma once

// Placing a benchmark's processes on processors of their own choosing. The
// processors of a shared machine are not equally fast from one moment to the
// next, nor equally close to one another, and where a side ran could move a
// ratio more than the code did.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

namespace lumenkite::bench {

// The processors this process may use, lowest first; empty when it cannot
// tell.
inline std::vector<int> allowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> allowed;
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            allowed.push_back(cpu);
    }
    return allowed;
}

inline cpu_set_t processorSet(const std::vector<int>& processors) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : processors)
        CPU_SET(cpu, &set);
    return set;
}

// Keeps the calling thread, and the threads and processes it starts from now
// on, on `processors`. Does nothing for an empty list.
inline void keepThreadOn(const std::vector<int>& processors) {
    if (processors.empty())
        return;
    const cpu_set_t set = processorSet(processors);
    (void)::sched_setaffinity(0, sizeof set, &set);
}

// Keeps the calling thread, and the processes it starts from now on, on
// processor `cpu`; -1 leaves it where it is.
inline void pinTo(int cpu) {
    if (cpu >= 0)
        keepThreadOn({cpu});
}

// How long a fixed stretch of arithmetic takes on processor `cpu` right now,
// in seconds (about 18 ms on a free processor here). Long enough to span the
// host's time slices: a processor that gets half of its core still runs the
// odd millisecond at full speed. Leaves the calling thread on `cpu`.
inline double spinSeconds(int cpu) {
    pinTo(cpu);
    const auto start = std::chrono::steady_clock::now();
    volatile std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < 50'000'000; ++i)
        sum = sum + i * i;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The processors among `candidates` that run at full speed right now: on a
// shared host some run at half speed for minutes at a time, while their
// neighbours' work lasts. At least `atLeast` of them (the next fastest make
// up the number), fastest first.
inline std::vector<int> fastProcessors(const std::vector<int>& candidates, std::size_t atLeast) {
    std::vector<std::pair<double, int>> speeds;
    for (int cpu : candidates)
        speeds.emplace_back(spinSeconds(cpu), cpu);
    std::sort(speeds.begin(), speeds.end());
    std::vector<int> fast;
    for (const auto& [seconds, cpu] : speeds) {
        if (fast.size() >= atLeast && seconds > 1.25 * speeds.front().first)
            break;
        fast.push_back(cpu);
    }
    return fast;
}

// fastProcessors() among the processors this process could use when first
// asked: once a benchmark has pinned itself, sched_getaffinity reports only
// the pinned ones.
inline std::vector<int> fastProcessorsNow(std::size_t atLeast) {
    static const std::vector<int> candidates = allowedProcessors();
    return fastProcessors(candidates, std::min(atLeast, candidates.size()));
}

// Keeps every thread of process `pid` ("self" for this one), and every
// process and thread they start from now on, on `processors`. Does nothing
// for an empty list.
inline void keepOn(const std::string& pid, const std::vector<int>& processors) {
    if (processors.empty())
        return;
    const cpu_set_t set = processorSet(processors);
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", error)) {
        const pid_t thread = static_cast<pid_t>(std::stol(task.path().filename().string()));
        (void)::sched_setaffinity(thread, sizeof set, &set);
    }
}

// The running children of this process, by their process ids.
inline std::vector<std::string> childProcesses() {
    const std::string self = std::to_string(::getpid());
    std::vector<std::string> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // "pid (command) state ppid ...": the command may hold spaces and
        // parentheses, the last ')' ends it.
        std::ifstream stat(entry.path() / "stat");
        const std::string line((std::istreambuf_iterator<char>(stat)),
                               std::istreambuf_iterator<char>());
        const auto end = line.rfind(')');
        if (end == std::string::npos)
            continue;
        std::istringstream fields(line.substr(end + 1));
        std::string state, parent;
        if (fields >> state >> parent && parent == self)
            children.push_back(name);
    }
    return children;
}

} // namespace lumenkite::bench
