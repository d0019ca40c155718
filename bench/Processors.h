#pragma once

// Placing a benchmark's processes on processors of their own choosing. The
// processors of a shared machine are not equally fast from one moment to the
// next, nor equally close to one another, and where a side ran could move a
// ratio more than the code did.

#include <vector>

#include <sched.h>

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

// Keeps the calling thread, and the processes it starts from now on, on
// processor `cpu`; -1 leaves it where it is.
inline void pinTo(int cpu) {
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    (void)::sched_setaffinity(0, sizeof set, &set);
}

} // namespace lumenkite::bench
