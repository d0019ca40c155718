#include "process/ProcessTask.h"

#include "process/LineAssembler.h"
#include "process/Posix.h"
#include "process/SignalObserver.h"
#include "process/TimerQueue.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc declares it only for _GNU_SOURCE, other systems not at all.
extern char** environ; // NOLINT(readability-redundant-declaration)

namespace lumenkite {
namespace {

constexpr std::string_view kFixedSearchPath = ":/usr/bin:/bin:/usr/sbin:/sbin";
// A pipe holds 64 KiB by default. A larger one lets a fast writer (an info
// run prints megabytes of JSON on one line) run ahead with fewer wake-ups on
// both sides; the line assembler's reads take a good part of it at once.
constexpr int kPipeCapacity = 1024 * 1024;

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
    // `inputFd` becomes the child's standard input; -1 for the null device.
    SpawnPlan(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
              int outputFd, int inputFd, bool grouped, const std::vector<std::string>& environment)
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

        buildEnvironment(executable, environment);

        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
        // Standard input is the null device: a tool that asks a question must
        // not wait for an answer that never comes. A held input is the one
        // exception, and the child reads from it only what it was made for.
        if (inputFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions_, inputFd, STDIN_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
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

    void buildEnvironment(const std::filesystem::path& executable,
                          const std::vector<std::string>& added) {
        const auto isReplaced = [&added](std::string_view entry) {
            const std::string_view name = entry.substr(0, entry.find('=') + 1);
            return name == "PATH=" || name == "PYTHONUNBUFFERED=" ||
                   std::ranges::any_of(added, [name](std::string_view other) {
                       return other.substr(0, other.find('=') + 1) == name;
                   });
        };
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            if (!isReplaced(*entry))
                environment_.emplace_back(*entry);
        }
        const auto directory = std::filesystem::absolute(executable).parent_path().string();
        environment_.push_back("PATH=" + directory + std::string(kFixedSearchPath));
        environment_.emplace_back("PYTHONUNBUFFERED=1");
        for (const auto& entry : added) {
            if (entry.find('=') != std::string::npos && !entry.starts_with("PATH=") &&
                !entry.starts_with("PYTHONUNBUFFERED="))
                environment_.push_back(entry);
        }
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

} // namespace

namespace detail {
void setSignalObserver(SignalObserver observer) {
    signalObserver.store(observer);
}
} // namespace detail

namespace {

// The pipe the child writes its standard output and error to.
struct OutputPipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;
};

OutputPipe openOutputPipe() {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0)
        throw LaunchError(errorText(errno));
    OutputPipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
    // Only a hint: the system may refuse (its limit for unprivileged users is
    // /proc/sys/fs/pipe-max-size), and the default pipe works as well.
    (void)::fcntl(pipe.readEnd.get(), F_SETPIPE_SZ, kPipeCapacity);
    return pipe;
}

// The channel of a held input: the parent's end, a second descriptor of it
// for the reading thread (which watches it for the child's readiness while
// another thread may close the first), and the child's end.
struct HeldInput {
    UniqueFd parentEnd;
    UniqueFd readiness;
    UniqueFd childEnd;
};

HeldInput openHeldInput() {
    std::array<int, 2> fds{};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()) != 0)
        throw LaunchError(errorText(errno));
    HeldInput input{UniqueFd(fds[0]), UniqueFd(), UniqueFd(fds[1])};
    input.readiness = UniqueFd(::fcntl(fds[0], F_DUPFD_CLOEXEC, 0));
    if (input.readiness.get() < 0)
        throw LaunchError(errorText(errno));
    return input;
}

// The child is told its arguments as NUL-ended strings; the last NUL tells
// it that nothing was cut off.
std::optional<std::string> handOverPayload(const std::vector<std::string>& arguments) {
    std::string payload;
    for (const auto& argument : arguments) {
        if (argument.find('\0') != std::string::npos)
            return std::nullopt;
        payload.append(argument).push_back('\0');
    }
    return payload;
}

struct Collected {
    std::int32_t status = 0;
    bool cancelled = false;
    bool timedOut = false;
    bool outputTooLarge = false;
    std::optional<TimerQueue::Ticket> timeLimit;
};

} // namespace

struct ProcessTask::State {
    std::mutex lock;
    std::shared_ptr<Child> process;
    bool cancelled = false;
    bool timedOut = false;
    bool outputTooLarge = false;
    bool grouped = false;
    // The output is given up: the run stops reading at its next wake-up.
    bool outputAbandoned = false;
    std::vector<StopStep> stopSteps;
    TimerQueue* timers = nullptr;
    // run() has been called; it may be only once.
    bool started = false;
    // Wakes the reading thread from its wait for output (an eventfd); made
    // before the launch and kept as long as the state, so that a timer that
    // still holds the task can always write to it.
    UniqueFd wake;
    // The time limit, once it is running.
    std::optional<TimerQueue::Ticket> timeLimit;

    // A run with held input: the parent's end of it until the hand-over or
    // closeInput(), and what the child has said about its readiness.
    bool heldInput = false;
    UniqueFd input;
    bool handedOver = false;
    bool inputClosed = false;
    bool ready = false;
    bool unready = false;
    TimerQueue::Clock::time_point startedAt{};
    std::optional<TimerQueue::Clock::time_point> readyAt;

    // Starts the child and publishes it, in one hold of the lock, so that a
    // concurrent cancel either comes first (and nothing is started: null is
    // returned) or finds the child.
    std::shared_ptr<Child> launch(SpawnPlan& plan, const RunOptions& options, UniqueFd heldEnd) {
        std::lock_guard guard(lock);
        if (cancelled)
            return nullptr;
        pid_t pid = 0;
        if (const int error = plan.spawn(pid); error != 0)
            throw LaunchError(errorText(error));
        process = std::make_shared<Child>(pid);
        grouped = options.grouped;
        stopSteps = options.stopSteps;
        timers = options.timers != nullptr ? options.timers : &TimerQueue::shared();
        heldInput = options.heldInput;
        input = std::move(heldEnd);
        startedAt = timers->time();
        return process;
    }

    // The child's one byte about its readiness, or the end of the channel.
    void told(std::optional<char> answer) {
        std::lock_guard guard(lock);
        if (answer == 'R') {
            ready = true;
            readyAt = timers->time();
        } else {
            unready = true;
        }
    }

    // Call with the lock held. The child of a held input runs and has not
    // let go of its input: a child that ended (or closed it) hangs it up,
    // even while its launcher still runs.
    bool isWaitingForInput() const {
        if (!heldInput || inputClosed || cancelled || !process || !isRunning(*process)) {
            return false;
        }
        pollfd channel{input.get(), POLLOUT, 0};
        return ::poll(&channel, 1, 0) >= 0 && (channel.revents & (POLLHUP | POLLERR)) == 0;
    }

    // Call with the lock held. Ends the held input: the child reads the end
    // of its input.
    void closeHeldInput() {
        if (input.get() >= 0) {
            ::shutdown(input.get(), SHUT_WR);
            input.reset();
        }
        inputClosed = true;
    }

    // Waits for the child to exit without reaping it, then reaps it under the
    // lock, so that no signal can be sent between the reaping and the moment
    // the task forgets the child.
    Collected collect(Child& child) {
        siginfo_t info{};
        const int waited = retryOnInterrupt([&] {
            return ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT);
        });
        Collected collected;
        std::lock_guard guard(lock);
        int status = 0;
        if (waited == 0 &&
            retryOnInterrupt([&] { return ::waitpid(child.pid, &status, 0); }) == child.pid) {
            if (WIFEXITED(status))
                collected.status = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                collected.status = WTERMSIG(status);
        } else {
            // Someone else reaped it (SIGCHLD set to SIG_IGN, or a waitpid(-1)
            // elsewhere in the process); its status is lost.
            collected.status = -1;
        }
        child.reaped = true;
        process.reset();
        closeHeldInput();
        collected.cancelled = cancelled;
        collected.timedOut = timedOut;
        collected.outputTooLarge = outputTooLarge;
        collected.timeLimit = timeLimit;
        return collected;
    }

    void kill(const Child& child) {
        std::lock_guard guard(lock);
        sendStopSignal(child, grouped, SIGKILL);
    }

    // Takes step `index` of the stop of `target`, unless the run has
    // collected it by then, and schedules the next. Steps that signal are
    // sent under the lock, unlike the lock's other uses would suggest:
    // released first, the run could reap the child in between and the pid
    // could name another process by the time kill(2) runs. kill does not
    // block, so cancel still never waits beyond the lock.
    void takeStopStep(std::size_t index, const std::shared_ptr<Child>& target,
                      const std::weak_ptr<ProcessTask>& task) {
        bool abandon = false;
        {
            std::lock_guard guard(lock);
            if (target->reaped || index >= stopSteps.size()) {
                return;
            }
            switch (stopSteps[index].action) {
            case StopStep::Action::interrupt:
            case StopStep::Action::kill:
                // A grouped child that has exited may have left descendants
                // that still hold the output open (and so keep run()
                // waiting): the group is signalled as long as its leader is
                // unreaped. A lone child that has exited needs no signal,
                // though what it started may still hold the output (see
                // abandonOutput).
                if (grouped || isRunning(*target)) {
                    sendStopSignal(
                        *target, grouped,
                        stopSteps[index].action == StopStep::Action::interrupt ? SIGINT : SIGKILL);
                }
                break;
            case StopStep::Action::abandonOutput:
                abandon = true;
                break;
            }
        }
        if (abandon) {
            abandonOutput();
        }
        scheduleStopStep(index + 1, target, task);
    }

    void scheduleStopStep(std::size_t index, const std::shared_ptr<Child>& target,
                          const std::weak_ptr<ProcessTask>& task) {
        if (index >= stopSteps.size()) {
            return; // the vector is fixed from the launch on
        }
        timers->schedule(stopSteps[index].after,
                         [index, task, weakChild = std::weak_ptr<Child>(target)] {
                             const auto stillThere = task.lock();
                             const auto child = weakChild.lock();
                             if (stillThere && child) {
                                 stillThere->state_->takeStopStep(index, child, task);
                             }
                         });
    }

    void abandonOutput() {
        {
            std::lock_guard guard(lock);
            outputAbandoned = true;
        }
        // An eventfd only fails to count on when its counter is full, and a
        // full one wakes the reader all the same.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake.get(), &one, sizeof one);
    }

    bool isOutputAbandoned() {
        // Resets the eventfd's counter; it may already be zero (EAGAIN).
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(wake.get(), &count, sizeof count);
        std::lock_guard guard(lock);
        return outputAbandoned;
    }
};

namespace {

enum class Awaited { output, wake, readiness };

// Blocks until the output has something to read (or has ended), the run is
// woken, or the child of a held input says whether it is ready (`readiness`,
// -1 when not watched).
Awaited awaitOutput(int output, int wake, int readiness) {
    std::array<pollfd, 3> fds{{{output, POLLIN, 0}, {wake, POLLIN, 0}, {readiness, POLLIN, 0}}};
    for (;;) {
        if (retryOnInterrupt([&] { return ::poll(fds.data(), fds.size(), -1); }) < 0) {
            return Awaited::output; // let the read report what is wrong
        }
        if (fds[0].revents != 0) {
            return Awaited::output;
        }
        if (fds[1].revents != 0) {
            return Awaited::wake;
        }
        if (fds[2].revents != 0) {
            return Awaited::readiness;
        }
    }
}

// The byte the child said, or nothing for a channel that ended first.
std::optional<char> readReadiness(int fd) {
    char answer = 0;
    const ssize_t count = retryOnInterrupt([&] { return ::recv(fd, &answer, 1, MSG_DONTWAIT); });
    if (count == 1) {
        return answer;
    }
    return std::nullopt;
}

} // namespace

// Reads the output to its end and hands over its lines; returns the kept
// ones. A line past the size limit stops the run and ends the lines: the
// output is still read to its end, so that the child is never left blocked
// on a full pipe, but thrown away. Once a stop has been forced and the wait
// after it has passed, the reading ends without waiting for the end of the
// output.
std::vector<std::string> ProcessTask::readLines(int fd, int readiness, const RunOptions& options,
                                                const LineHandler& onLine) {
    LineAssembler lines(onLine, options.keeping);
    for (;;) {
        const Awaited awaited = awaitOutput(fd, state_->wake.get(), readiness);
        if (awaited == Awaited::readiness) {
            // One byte at most: watched no further either way.
            state_->told(readReadiness(readiness));
            readiness = -1;
            continue;
        }
        if (awaited == Awaited::wake) {
            if (state_->isOutputAbandoned()) {
                break;
            }
            continue;
        }
        const std::span<char> room = lines.buffer();
        const ssize_t count =
            retryOnInterrupt([&] { return ::read(fd, room.data(), room.size()); });
        if (count <= 0) {
            break; // end of output; a read error on a pipe is treated the same
        }
        if (lines.append(static_cast<std::size_t>(count)) ==
            LineAssembler::Appended::pastSizeLimit) {
            stop(StopCause::outputLimit);
            lines.dropOversizedLine();
        }
    }
    return std::move(lines).finish();
}

std::shared_ptr<ProcessTask> ProcessTask::create() {
    return std::shared_ptr<ProcessTask>(new ProcessTask());
}

ProcessTask::ProcessTask() : state_(std::make_shared<State>()) {}

ProcessTask::~ProcessTask() = default;

RunResult ProcessTask::run(const std::filesystem::path& executable,
                           const std::vector<std::string>& arguments, const RunOptions& options,
                           const LineHandler& onLine) {
    {
        std::lock_guard guard(state_->lock);
        assert(!state_->started && "a ProcessTask runs once");
        state_->started = true;
    }
    OutputPipe pipe = openOutputPipe();
    if (state_->wake.get() < 0) {
        state_->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (state_->wake.get() < 0) {
            throw LaunchError(errorText(errno));
        }
    }
    HeldInput input = options.heldInput ? openHeldInput() : HeldInput{};
    SpawnPlan plan(executable, arguments, pipe.writeEnd.get(), input.childEnd.get(),
                   options.grouped, options.environment);
    const std::shared_ptr<Child> child = state_->launch(plan, options, std::move(input.parentEnd));
    if (!child)
        return RunResult{-1, true, false, {}};

    // From here on only the child and its descendants hold the write end, so
    // end of output means all of them have closed it.
    pipe.writeEnd.reset();
    input.childEnd.reset();
    TimerQueue& timers = *state_->timers;
    if (!options.heldInput) {
        std::lock_guard guard(state_->lock);
        startTimeLimit(options.timeLimit);
    }

    std::vector<std::string> lines;
    try {
        lines = readLines(pipe.readEnd.get(), input.readiness.get(), options, onLine);
    } catch (...) {
        // The line handler (or an allocation) failed: nobody will read the
        // rest, so the child is stopped hard rather than left running.
        state_->kill(*child);
        pipe.readEnd.reset();
        if (const auto ticket = state_->collect(*child).timeLimit) {
            timers.cancel(*ticket);
        }
        throw;
    }

    pipe.readEnd.reset();
    const Collected collected = state_->collect(*child);
    if (collected.timeLimit) {
        timers.cancel(*collected.timeLimit);
    }
    RunResult result{collected.status, collected.cancelled, collected.timedOut, std::move(lines)};
    result.outputTooLarge = collected.outputTooLarge;
    return result;
}

void ProcessTask::startTimeLimit(std::chrono::milliseconds limit) {
    // Scheduled under the lock, so that the run's collection, which takes
    // the ticket under it, never misses it.
    state_->timeLimit = state_->timers->schedule(limit, [weakTask = weak_from_this()] {
        if (const auto task = weakTask.lock())
            task->cancel(CancelReason::timeLimit);
    });
}

bool ProcessTask::handOver(const std::vector<std::string>& arguments,
                           std::chrono::milliseconds timeLimit) {
    const std::optional<std::string> payload = handOverPayload(arguments);
    if (!payload) {
        return false;
    }
    std::lock_guard guard(state_->lock);
    if (!state_->isWaitingForInput() || state_->unready) {
        return false;
    }
    // A socket of the system's default size takes a command line many times
    // over, so this never waits; should it ever be full, the child gets a
    // cut payload, which it tells from a whole one and ends on.
    std::size_t sent = 0;
    while (sent < payload->size()) {
        const ssize_t count = retryOnInterrupt([&] {
            return ::send(state_->input.get(), payload->data() + sent, payload->size() - sent,
                          MSG_NOSIGNAL | MSG_DONTWAIT);
        });
        if (count <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(count);
    }
    state_->closeHeldInput();
    if (sent < payload->size()) {
        state_->cancelled = true;
        return false;
    }
    state_->handedOver = true;
    startTimeLimit(timeLimit);
    return true;
}

void ProcessTask::closeInput(InputEnd end) {
    std::shared_ptr<Child> child;
    {
        std::lock_guard guard(state_->lock);
        if (state_->handedOver) {
            return;
        }
        state_->cancelled = true;
        state_->closeHeldInput();
        if (!state_->process) {
            return; // not launched: it never will be now
        }
        child = state_->process;
    }
    // The run's own stop, but for its interrupts: the closed input has asked
    // the child to end, and an interrupt would only make it say so.
    const auto& steps = state_->stopSteps;
    const auto forced =
        static_cast<std::size_t>(std::find_if(steps.begin(), steps.end(),
                                              [](const StopStep& step) {
                                                  return step.action != StopStep::Action::interrupt;
                                              }) -
                                 steps.begin());
    if (end == InputEnd::killNow) {
        state_->takeStopStep(forced, child, weak_from_this());
    } else {
        state_->scheduleStopStep(forced, child, weak_from_this());
    }
}

Preparation ProcessTask::preparation() {
    std::lock_guard guard(state_->lock);
    Preparation preparation;
    preparation.startedAt = state_->startedAt;
    preparation.readyAt = state_->readyAt;
    if (state_->isWaitingForInput() && !state_->unready) {
        preparation.state =
            state_->ready ? Preparation::State::ready : Preparation::State::preparing;
    }
    return preparation;
}

void ProcessTask::cancel(CancelReason reason) {
    stop(reason == CancelReason::timeLimit ? StopCause::timeLimit : StopCause::user);
}

void ProcessTask::stop(StopCause cause) {
    std::shared_ptr<Child> child;
    {
        std::lock_guard guard(state_->lock);
        if (cause == StopCause::outputLimit) {
            state_->outputTooLarge = true;
        } else {
            state_->cancelled = true;
        }
        if (cause == StopCause::timeLimit) {
            state_->timedOut = true;
        }
        if (!state_->process)
            return;
        child = state_->process;
    }
    // The first step, when it comes at once, is taken here, so that the
    // interrupt has been sent when cancel() returns.
    if (state_->stopSteps.empty() || state_->stopSteps.front().after.count() > 0) {
        state_->scheduleStopStep(0, child, weak_from_this());
    } else {
        state_->takeStopStep(0, child, weak_from_this());
    }
}

} // namespace lumenkite
