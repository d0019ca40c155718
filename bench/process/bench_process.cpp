// How fast ProcessTask turns a child's output into lines, against the
// fastest possible consumer of the same output: a loop that reads the same
// kind of pipe (close-on-exec, 1 MiB capacity, 256 KiB reads) and throws the
// bytes away.
//
//   bench_process [gigabytes]          measure (default 1)
//   bench_process --write BYTES [CPU]  the child: BYTES of 64-byte lines on
//                                      stdout, on processor CPU if given
//
// Each round, the reader runs on the processor that is fastest at its start
// and the writer on one of the others at full speed, turning through them
// round by round, the same pair for both sides of a round. Where the two
// land decides a round more than the code does: on a pair that shares a core
// or its cache, the pipe's copies stay in the cache and the plain loop runs
// up to twice as fast, so the task's own work per line weighs more. Left to
// the scheduler, or pinned to one fixed pair, a run got one placement or the
// other and two runs disagreed; turning through them gives every run a like
// mix, and the table shows the spread. A reader on a processor the host runs
// at half speed (some are, for minutes at a time) made the task's own work
// weigh more still.
//
// Prints one markdown table row: what | figure | baseline | ratio | goal | met.
#include "bench/Processors.h"
#include "bench/Statistics.h"
#include "process/ProcessTask.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kLineLength = 64;
constexpr double kGoal = 0.7;
constexpr int kRounds = 15;
// The same pipe and reads as ProcessTask's.
constexpr int kPipeCapacity = 1024 * 1024;
constexpr std::size_t kReadSize = 256 * 1024;

int writeLines(long long total) {
    // 63 varying printable characters and a line feed.
    std::string block;
    for (int line = 0; block.size() + kLineLength <= 64 * 1024; ++line) {
        for (std::size_t i = 0; i + 1 < kLineLength; ++i)
            block.push_back(static_cast<char>('!' + (line * 7 + static_cast<int>(i)) % 90));
        block.push_back('\n');
    }
    while (total > 0) {
        const std::size_t size = static_cast<std::size_t>(
            std::min<long long>(total, static_cast<long long>(block.size())));
        std::size_t done = 0;
        while (done < size) {
            const ssize_t written = ::write(STDOUT_FILENO, block.data() + done, size - done);
            if (written < 0)
                return 1;
            done += static_cast<std::size_t>(written);
        }
        total -= static_cast<long long>(size);
    }
    return 0;
}

std::string selfPath() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// Seconds for the plain loop to read all of the child's output.
double baselineSeconds(const std::string& self, long long bytes, int writerCpu,
                       long long& received) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        std::exit(2);
    (void)::fcntl(fds[0], F_SETPIPE_SZ, kPipeCapacity);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    std::string flag = "--write";
    std::string count = std::to_string(bytes);
    std::string program = self;
    std::string cpu = std::to_string(writerCpu);
    char* argv[] = {program.data(), flag.data(), count.data(), cpu.data(), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ) != 0)
        std::exit(2);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::vector<char> buffer(kReadSize);
    received = 0;
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        received += n;
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double taskSeconds(const std::string& self, long long bytes, int writerCpu, long long& lines) {
    const auto task = lumenkite::ProcessTask::create();
    lines = 0;
    std::size_t characters = 0;
    const auto start = Clock::now();
    const auto result = task->run(
        self, {"--write", std::to_string(bytes), std::to_string(writerCpu)},
        lumenkite::RunOptions{.grouped = false, .timeLimit = std::chrono::milliseconds(3600000)},
        [&](std::string_view line) {
            ++lines;
            characters += line.size();
        });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (result.status != 0 || characters == 0)
        std::exit(3);
    return seconds;
}

} // namespace

int main(int argc, char* argv[]) {
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--write") == 0) {
        lumenkite::bench::pinTo(argc == 4 ? std::atoi(argv[3]) : -1);
        return writeLines(std::atoll(argv[2]));
    }
    const double gigabytes = argc > 1 ? std::atof(argv[1]) : 1.0;
    const auto bytes = static_cast<long long>(gigabytes * 1e9);
    const std::string self = selfPath();
    const std::vector<int> processors = lumenkite::bench::allowedProcessors();
    // Three rounds per processor but the reader's (at least 15 in all), the
    // two sides alternating and each first in every other round. Each
    // round's pair ran back to back on the same placement and machine state,
    // so the median of the pairs' ratios follows the load of the moment less
    // than a best or a median of either side alone.
    const int rounds = std::max(kRounds, 3 * (static_cast<int>(processors.size()) - 1));
    std::vector<double> baselines, tasks, ratios;
    long long received = 0;
    long long lines = 0;
    for (int round = 0; round < rounds; ++round) {
        // With a single processor both stay where they are.
        int readerCpu = -1;
        int writerCpu = -1;
        if (processors.size() >= 2) {
            std::vector<int> fast = lumenkite::bench::fastProcessorsNow(2);
            readerCpu = fast.front();
            fast.erase(fast.begin());
            std::sort(fast.begin(), fast.end());
            writerCpu = fast[static_cast<std::size_t>(round) % fast.size()];
        }
        lumenkite::bench::pinTo(readerCpu);
        if (round % 2 == 0) {
            baselines.push_back(baselineSeconds(self, bytes, writerCpu, received));
            tasks.push_back(taskSeconds(self, bytes, writerCpu, lines));
        } else {
            tasks.push_back(taskSeconds(self, bytes, writerCpu, lines));
            baselines.push_back(baselineSeconds(self, bytes, writerCpu, received));
        }
        ratios.push_back(baselines.back() / tasks.back());
        if (std::getenv("LUMENKITE_BENCH_VERBOSE") != nullptr)
            std::fprintf(
                stderr,
                "round %d (reader on %d, writer on %d): loop %.3f s, task %.3f s, ratio %.3f\n",
                round, readerCpu, writerCpu, baselines.back(), tasks.back(), ratios.back());
    }
    using lumenkite::bench::median;
    const double baseline = median(baselines);
    const double task = median(tasks);
    const double baselineRate = static_cast<double>(received) / baseline / 1e6;
    const double taskRate = static_cast<double>(received) / task / 1e6;
    const double ratio = median(ratios);
    const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf(
        "| process task reading %.0f GB of short lines | ProcessTask, %lld lines of %zu bytes: "
        "%.0f MB/s "
        "(%.3f s, median) | read-and-discard loop on the same pipe: %.0f MB/s (%.3f s, median); "
        "ratio: median of %d paired rounds (rounds %.2f to %.2f) | %.3f | ≥ %.1f | %s |\n",
        gigabytes, lines, kLineLength, taskRate, task, baselineRate, baseline, rounds, *lowest,
        *highest, ratio, kGoal, ratio >= kGoal ? "yes" : "**no**");
    return 0;
}
