#include "process/ProcessTask.h"

#include "process/LineText.h"
#include "process/Posix.h"
#include "process/SignalObserver.h"
#include "process/TimerQueue.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern char** environ;

namespace lumenkite {
namespace {

constexpr std::size_t kKeptLines = 1500;
constexpr std::size_t kSizeLimit = std::size_t{1} << 24;
constexpr std::string_view kSizeLimitMessage = "ERROR: 解析结果超出大小限制。";
constexpr std::string_view kFixedSearchPath = ":/usr/bin:/bin:/usr/sbin:/sbin";
// A pipe holds 64 KiB by default. A larger one lets a fast writer (an info
// run prints megabytes of JSON on one line) run ahead with fewer wake-ups on
// both sides; reads take a good part of it at once.
constexpr int kPipeCapacity = 1024 * 1024;
constexpr std::size_t kReadSize = 256 * 1024;

std::atomic<detail::SignalObserver> signalObserver{nullptr};

std::string errorText(int error) {
    return std::generic_category().message(error);
}

using posix::retryOnInterrupt;
using posix::UniqueFd;

// The spawned child. `reaped` is guarded by the owning task's lock and turns
// true in the same hold of the lock that collects the exit status, so a
// signal sent under that lock while it is false reaches our child and no
// other process: an unreaped child keeps its pid, and, as a zombie group
// leader, keeps its process group id from being reused too.
struct Child {
    explicit Child(pid_t id) : pid(id) {}
    const pid_t pid;
    bool reaped = false;
};

bool isAsciiBreak(char c) {
    return c >= '\x0A' && c <= '\x0D';
}

// `bytes` without the C0 line breaks at either end.
std::string_view trimAsciiBreaks(std::string_view bytes) {
    while (!bytes.empty() && isAsciiBreak(bytes.back()))
        bytes.remove_suffix(1);
    while (!bytes.empty() && isAsciiBreak(bytes.front()))
        bytes.remove_prefix(1);
    return bytes;
}

// Stores the offsets of the line feeds in `bytes` into `feeds` (which has
// room for one per byte) and returns how many there are; `ascii` tells
// whether every byte is below 0x80. One pass over the read instead of a
// memchr per line and a separate ASCII test: with short lines the calls,
// not the bytes, were most of the reading's cost.
std::size_t scanLineFeeds(std::string_view bytes, std::uint32_t* feeds, bool& ascii) {
    const char* const data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t found = 0;
    std::size_t i = 0;
    unsigned char high = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    __m128i seen = _mm_setzero_si128();
    for (; i + 64 <= size; i += 64) {
        const auto* block = reinterpret_cast<const __m128i*>(data + i);
        const __m128i a = _mm_loadu_si128(block);
        const __m128i b = _mm_loadu_si128(block + 1);
        const __m128i c = _mm_loadu_si128(block + 2);
        const __m128i d = _mm_loadu_si128(block + 3);
        seen = _mm_or_si128(seen, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
        auto mask = static_cast<std::uint64_t>(
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, feed))));
        mask |= static_cast<std::uint64_t>(
                    static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, feed))))
                << 16U;
        mask |= static_cast<std::uint64_t>(
                    static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, feed))))
                << 32U;
        mask |= static_cast<std::uint64_t>(
                    static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(d, feed))))
                << 48U;
        while (mask != 0) {
            feeds[found++] =
                static_cast<std::uint32_t>(i + static_cast<std::size_t>(std::countr_zero(mask)));
            mask &= mask - 1;
        }
    }
    high = _mm_movemask_epi8(seen) != 0 ? 0x80 : 0;
#endif
    for (; i < size; ++i) {
        high |= static_cast<unsigned char>(data[i]);
        if (data[i] == '\n')
            feeds[found++] = static_cast<std::uint32_t>(i);
    }
    ascii = (high & 0x80U) == 0;
    return found;
}

// Call with the task's lock held and the child not reaped.
void sendStopSignal(const Child& child, bool grouped, int signal) {
    const pid_t target = grouped ? -child.pid : child.pid;
    if (const auto observer = signalObserver.load())
        observer(target, signal);
    ::kill(target, signal);
}

// True while the child has not exited. Does not reap (WNOWAIT).
bool isRunning(const Child& child) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    return info.si_pid == 0;
}

// Everything posix_spawn needs, built before the task's lock is taken.
class SpawnPlan {
public:
    SpawnPlan(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
              int outputFd, bool grouped)
        : path_(executable.string()) {
        checkNoNul(path_);
        for (const auto& argument : arguments)
            checkNoNul(argument);

        strings_.reserve(arguments.size() + 1);
        strings_.push_back(path_);
        strings_.insert(strings_.end(), arguments.begin(), arguments.end());
        for (auto& s : strings_)
            argv_.push_back(s.data());
        argv_.push_back(nullptr);

        buildEnvironment(executable);

        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
        // Standard input is the null device: a tool that asks a question must
        // not wait for an answer that never comes.
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions_, outputFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, outputFd, STDERR_FILENO);
        // Our own descriptors are all close-on-exec, but other threads of the
        // application (Qt's among them) may open descriptors without it at any
        // moment; the child gets its three standard streams and nothing else.
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);

        // Ignored and blocked signals survive exec. A child that inherited an
        // ignored SIGINT or a blocked one would sit out the polite stop and
        // only end at SIGKILL, so it starts with every disposition at default
        // and nothing blocked, whatever the calling thread has set up.
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes_, &none);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (grouped) {
            // The launcher makes itself a group leader too, but doing it here
            // means the group exists from the first instant, so a cancel that
            // arrives before the launcher has run cannot miss it.
            flags = static_cast<short>(flags | POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes_, 0);
        }
        posix_spawnattr_setflags(&attributes_, flags);
    }

    ~SpawnPlan() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnPlan(const SpawnPlan&) = delete;
    SpawnPlan& operator=(const SpawnPlan&) = delete;

    // Returns 0 or the error number. glibc reports a failed exec here too
    // (missing file, no permission), not as an exit status of the child.
    int spawn(pid_t& pid) {
        return posix_spawn(&pid, path_.c_str(), &actions_, &attributes_, argv_.data(),
                           envp_.data());
    }

private:
    static void checkNoNul(const std::string& text) {
        // The C interface would cut the string at the NUL and run something
        // other than what was asked.
        if (text.find('\0') != std::string::npos)
            throw LaunchError(errorText(EINVAL));
    }

    void buildEnvironment(const std::filesystem::path& executable) {
        const auto isReplaced = [](std::string_view entry) {
            return entry.starts_with("PATH=") || entry.starts_with("PYTHONUNBUFFERED=");
        };
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            if (!isReplaced(*entry))
                environment_.emplace_back(*entry);
        }
        const auto directory = std::filesystem::absolute(executable).parent_path().string();
        environment_.push_back("PATH=" + directory + std::string(kFixedSearchPath));
        environment_.emplace_back("PYTHONUNBUFFERED=1");
        for (auto& s : environment_)
            envp_.push_back(s.data());
        envp_.push_back(nullptr);
    }

    std::string path_;
    std::vector<std::string> strings_;
    std::vector<char*> argv_;
    std::vector<std::string> environment_;
    std::vector<char*> envp_;
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

// The last kKeptLines lines, as a ring whose slots are reused: once it is
// full, a new line is decoded into the storage of the line it replaces, so
// steady output costs no allocation per line.
class KeptLines {
public:
    std::string& nextSlot() {
        if (ring_.size() < kKeptLines)
            return ring_.emplace_back();
        std::string& slot = ring_[oldest_];
        if (++oldest_ == kKeptLines)
            oldest_ = 0;
        return slot;
    }

    std::vector<std::string> take() && {
        std::rotate(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(oldest_),
                    ring_.end());
        return std::move(ring_);
    }

private:
    std::vector<std::string> ring_;
    std::size_t oldest_ = 0;
};

} // namespace

namespace detail {
void setSignalObserver(SignalObserver observer) {
    signalObserver.store(observer);
}
} // namespace detail

struct ProcessTask::State {
    std::mutex lock;
    std::shared_ptr<Child> process;
    bool cancelled = false;
    bool timedOut = false;
    bool grouped = false;
    std::chrono::milliseconds killAfter{};
    TimerQueue* timers = nullptr;
};

std::shared_ptr<ProcessTask> ProcessTask::create() {
    return std::shared_ptr<ProcessTask>(new ProcessTask());
}

ProcessTask::ProcessTask() : state_(std::make_shared<State>()) {}

ProcessTask::~ProcessTask() = default;

namespace {

struct Collected {
    std::int32_t status = 0;
    bool cancelled = false;
    bool timedOut = false;
};

} // namespace

RunResult ProcessTask::run(const std::filesystem::path& executable,
                           const std::vector<std::string>& arguments, const RunOptions& options,
                           const LineHandler& onLine) {
    const bool grouped = options.grouped;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw LaunchError(errorText(errno));
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    // Only a hint: the system may refuse (its limit for unprivileged users is
    // /proc/sys/fs/pipe-max-size), and the default pipe works as well.
    (void)::fcntl(readEnd.get(), F_SETPIPE_SZ, kPipeCapacity);
    SpawnPlan plan(executable, arguments, writeEnd.get(), grouped);

    std::shared_ptr<Child> child;
    {
        std::lock_guard guard(state_->lock);
        if (state_->cancelled)
            return RunResult{-1, true, false, {}};
        pid_t pid = 0;
        if (const int error = plan.spawn(pid); error != 0)
            throw LaunchError(errorText(error));
        child = std::make_shared<Child>(pid);
        state_->process = child;
        state_->grouped = grouped;
        state_->killAfter = options.killAfter;
        state_->timers = options.timers != nullptr ? options.timers : &TimerQueue::shared();
    }

    // From here on only the child and its descendants hold the write end, so
    // end of output means all of them have closed it.
    writeEnd.reset();
    TimerQueue& timers = *state_->timers;
    const auto timer = timers.schedule(options.timeLimit, [weakTask = weak_from_this()] {
        if (const auto task = weakTask.lock())
            task->cancel(CancelReason::timeLimit);
    });

    // Waits for the child to exit without reaping it, then reaps it under the
    // lock, so that no signal can be sent between the reaping and the moment
    // the task forgets the child.
    const auto collect = [&]() -> Collected {
        siginfo_t info{};
        const int waited = retryOnInterrupt([&] {
            return ::waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOWAIT);
        });
        Collected collected;
        std::lock_guard guard(state_->lock);
        int status = 0;
        if (waited == 0 &&
            retryOnInterrupt([&] { return ::waitpid(child->pid, &status, 0); }) == child->pid) {
            if (WIFEXITED(status))
                collected.status = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                collected.status = WTERMSIG(status);
        } else {
            // Someone else reaped it (SIGCHLD set to SIG_IGN, or a waitpid(-1)
            // elsewhere in the process); its status is lost.
            collected.status = -1;
        }
        child->reaped = true;
        state_->process.reset();
        collected.cancelled = state_->cancelled;
        collected.timedOut = state_->timedOut;
        return collected;
    };

    KeptLines kept;
    try {
        // Decodes one line into `line`. `ascii` says the bytes are known to
        // be ASCII, which spares the decoder and leaves only the C0 line
        // breaks to trim.
        const auto decode = [](std::string_view bytes, bool trim, bool ascii, std::string& line) {
            if (ascii) {
                line.assign(trim ? trimAsciiBreaks(bytes) : bytes);
            } else {
                decodeUtf8Lossy(bytes, line);
                if (trim)
                    trimNewlines(line);
            }
        };
        // Decodes a line that may hold any bytes into `line` and hands it over.
        const auto deliver = [&](std::string_view bytes, bool trim, std::string& line) {
            decode(bytes, trim, false, line);
            onLine(line);
        };

        std::string pending;
        // Hands over the line gathered in `pending` and empties it. A long
        // line's bytes are let go before the handler, which may copy the
        // line again, sees it: a line near the size limit is not held three
        // times at once.
        const auto deliverPending = [&](bool trim, std::string& line) {
            decode(pending, trim, false, line);
            if (pending.capacity() > kReadSize)
                std::string().swap(pending);
            else
                pending.clear();
            onLine(line);
        };
        // Lines are handed over without being stored: ASCII ones straight
        // from the read buffer, the rest decoded into one reused string.
        std::string passing;
        // Only the last kKeptLines of a read can be among the run's last, and
        // whether they are depends on the reads after it. They stay where
        // they are, in the read buffer, and are copied into `kept` only when
        // the next read turns out too short to push them out; reads take
        // turns between two buffers so that one read's lines outlast the next
        // read. Under a flood of output nothing is copied at all.
        const auto buffers = std::make_unique_for_overwrite<char[]>(2 * kReadSize);
        const auto feeds = std::make_unique_for_overwrite<std::uint32_t[]>(kReadSize);
        std::vector<std::string_view> unsettled;
        unsettled.reserve(kKeptLines);
        bool unsettledAscii = false;
        // Stores the unsettled lines that stay among the last, given that
        // `later` lines follow them.
        const auto settle = [&](std::size_t later) {
            const std::size_t keep =
                later >= kKeptLines ? 0 : std::min(unsettled.size(), kKeptLines - later);
            for (std::size_t i = unsettled.size() - keep; i < unsettled.size(); ++i)
                decode(unsettled[i], true, unsettledAscii, kept.nextSlot());
            unsettled.clear();
        };
        for (std::size_t turn = 0;; turn ^= 1) {
            char* const data = buffers.get() + turn * kReadSize;
            const ssize_t count =
                retryOnInterrupt([&] { return ::read(readEnd.get(), data, kReadSize); });
            if (count <= 0)
                break; // end of output; a read error on a pipe is treated the same
            const auto size = static_cast<std::size_t>(count);
            // One ASCII test for the whole read instead of one per line: tool
            // output is nearly always plain ASCII.
            bool ascii = false;
            const std::size_t lineCount =
                scanLineFeeds(std::string_view(data, size), feeds.get(), ascii);
            settle(lineCount);
            const std::size_t firstKept = lineCount > kKeptLines ? lineCount - kKeptLines : 0;
            std::size_t next = 0;
            std::size_t k = 0;
            if (!pending.empty() && lineCount > 0) {
                // The end of a line that began in an earlier read.
                pending.append(data, feeds[0]);
                deliverPending(true, firstKept > 0 ? passing : kept.nextSlot());
                next = feeds[0] + 1;
                k = 1;
            }
            for (; k < lineCount; ++k) {
                const std::string_view bytes(data + next, feeds[k] - next);
                next = feeds[k] + 1;
                if (k >= firstKept)
                    unsettled.push_back(bytes);
                if (ascii)
                    onLine(trimAsciiBreaks(bytes));
                else
                    deliver(bytes, true, passing);
            }
            unsettledAscii = ascii;
            if (next < size) {
                const std::size_t rest = size - next;
                if (pending.size() + rest > kSizeLimit) {
                    // The line in progress and the rest of this read are
                    // dropped together without first being joined: growing
                    // the buffer past the limit would, for a moment, hold
                    // the old copy and the new one, twice the limit.
                    cancel(CancelReason::user);
                    pending.clear();
                    pending.shrink_to_fit();
                    settle(1);
                    deliver(kSizeLimitMessage, false, kept.nextSlot());
                } else {
                    // A line longer than a read gets room for the longest
                    // line there can be (the limit, then the end of a read)
                    // at once. The room is only address space until written,
                    // and growing step by step would copy the line into
                    // ever larger buffers, each copy for a moment resident
                    // next to the one before.
                    if (pending.size() + rest > std::max(pending.capacity(), kReadSize))
                        pending.reserve(kSizeLimit + kReadSize);
                    pending.append(data + next, rest);
                }
            }
        }
        settle(pending.empty() ? 0 : 1);
        if (!pending.empty())
            deliverPending(false, kept.nextSlot());
    } catch (...) {
        // The line handler (or an allocation) failed: nobody will read the
        // rest, so the child is stopped hard rather than left running.
        {
            std::lock_guard guard(state_->lock);
            sendStopSignal(*child, grouped, SIGKILL);
        }
        readEnd.reset();
        collect();
        timers.cancel(timer);
        throw;
    }

    readEnd.reset();
    const Collected collected = collect();
    timers.cancel(timer);
    return RunResult{collected.status, collected.cancelled, collected.timedOut,
                     std::move(kept).take()};
}

void ProcessTask::cancel(CancelReason reason) {
    std::shared_ptr<Child> child;
    bool grouped = false;
    std::chrono::milliseconds killAfter{};
    TimerQueue* timers = nullptr;
    {
        std::lock_guard guard(state_->lock);
        state_->cancelled = true;
        if (reason == CancelReason::timeLimit)
            state_->timedOut = true;
        if (!state_->process)
            return;
        child = state_->process;
        grouped = state_->grouped;
        killAfter = state_->killAfter;
        timers = state_->timers;
        // A grouped child that has exited may have left descendants that
        // still hold the output open (and so keep run() waiting): the group
        // is signalled as long as its leader is unreaped. A lone child that
        // has exited needs nothing.
        if (!grouped && !isRunning(*child))
            return;
        // Sent under the lock, unlike the lock's other uses would suggest:
        // released first, the run could reap the child in between and the pid
        // could name another process by the time kill(2) runs. kill does not
        // block, so cancel still never waits beyond the lock.
        sendStopSignal(*child, grouped, SIGINT);
    }

    timers->schedule(
        killAfter, [weakTask = weak_from_this(), weakChild = std::weak_ptr<Child>(child), grouped] {
            const auto task = weakTask.lock();
            const auto target = weakChild.lock();
            if (!task || !target)
                return;
            std::lock_guard guard(task->state_->lock);
            if (target->reaped)
                return;
            // The group may hold descendants after its leader has exited.
            if (grouped || isRunning(*target))
                sendStopSignal(*target, grouped, SIGKILL);
        });
}

} // namespace lumenkite
