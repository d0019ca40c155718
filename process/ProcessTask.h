#pragma once

#include "process/LineKeeping.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumenkite {

// What one finished child run left behind.
struct RunResult {
    // The exit code, or the number of the signal that ended the child;
    // -1 when the run was cancelled before the child was started.
    std::int32_t status = 0;
    // Someone asked the run to stop (cancel()), or its time limit did.
    bool cancelled = false;
    // The time limit stopped the run; `cancelled` is set as well.
    bool timedOut = false;
    // The kept output lines (at most the last 1500, see LineKeeping), oldest
    // first, exactly as they were handed to the line callback.
    std::vector<std::string> lines;
    // One output line grew past the size limit (16 MiB): the run stopped its
    // child itself, and its lines end with "ERROR: 解析结果超出大小限制。" in
    // place of that line; the output after it was read and thrown away. Not
    // a cancel: `cancelled` stays false unless someone asked as well.
    bool outputTooLarge = false;
};

// Why a run is asked to stop.
enum class CancelReason {
    // Someone asked (the user's cancel, the end of the application).
    user,
    // The run's time limit passed; the result reports timedOut as well.
    timeLimit,
};

class TimerQueue;

// One step of stopping a child.
struct StopStep {
    enum class Action {
        // SIGINT to the child (to its whole group when the run is grouped).
        interrupt,
        // SIGKILL likewise.
        kill,
        // Stops waiting for the end of the output: a descendant that left
        // the process group (setsid) may hold it open for good, out of the
        // kill's reach.
        abandonOutput,
    };
    Action action;
    std::chrono::milliseconds after{0};
};

// Interrupt at once, kill 2 s later, give up the output 1 s after that.
inline std::vector<StopStep> defaultStopSteps() {
    using namespace std::chrono_literals;
    return {{StopStep::Action::interrupt, 0ms},
            {StopStep::Action::kill, 2s},
            {StopStep::Action::abandonOutput, 1s}};
}

// How one child is run.
struct RunOptions {
    // The child leads a new process group, and stop signals go to the whole
    // group, so that what it starts in turn is stopped with it.
    bool grouped = false;
    // Once this has passed since the launch, the run is stopped as by
    // cancel(CancelReason::timeLimit).
    std::chrono::milliseconds timeLimit = std::chrono::hours(24);
    // How a stop goes: its steps in order, each `after` the one before it
    // (the first: after the request). The sequence ends early once the
    // child has been collected.
    std::vector<StopStep> stopSteps = defaultStopSteps();
    // Where the time limit and the stop's later steps are timed; null
    // means TimerQueue::shared(). Must outlive the run.
    TimerQueue* timers = nullptr;
    // Which output lines the result keeps.
    LineKeeping keeping{};
    // "NAME=VALUE" entries the child gets on top of the inherited
    // environment, each in place of an inherited variable of that name
    // (PATH and PYTHONUNBUFFERED stay the run's own).
    std::vector<std::string> environment{};
    // Standard input is a channel the task keeps, not the null device: the
    // child waits on it for its arguments, handed over later by handOver()
    // (or for its end, closeInput()). The time limit then counts from the
    // hand-over. The child may answer one byte on the same channel once it
    // is ready: 'R' ready, anything else not (see Preparation).
    bool heldInput = false;
};

// How far a child started with held input (RunOptions::heldInput) has got
// before its hand-over.
struct Preparation {
    enum class State {
        // Started, not ready yet.
        preparing,
        // Told that it is ready for its arguments.
        ready,
        // Told that it could not get ready, or ended (or was never started,
        // or was handed over or closed already): nothing can be handed to it.
        unusable,
    };
    State state = State::unusable;
    // The launch, by the clock of the run's TimerQueue.
    std::chrono::steady_clock::time_point startedAt{};
    // When the run's reading saw the child ready; absent until then.
    std::optional<std::chrono::steady_clock::time_point> readyAt;
};

// The child could not be started. what() is the operating system's own
// description of the failure (strerror of the spawn error).
class LaunchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One child-process run from launch to collection.
//
// Threads: run() is called once, on a worker thread that it blocks for the
// whole run; the line callback is called on that same thread. cancel() may
// be called from any thread, any number of times, before, during or after
// run(). The task is always owned through a shared_ptr (see create()) so
// that the time limit and the forced stop can hold it weakly.
class ProcessTask : public std::enable_shared_from_this<ProcessTask> {
public:
    // Takes each line as a view that is valid only during the call: most
    // lines are handed over straight from the read buffer, without a copy.
    using LineHandler = std::function<void(std::string_view)>;

    static std::shared_ptr<ProcessTask> create();
    ~ProcessTask();

    ProcessTask(const ProcessTask&) = delete;
    ProcessTask& operator=(const ProcessTask&) = delete;

    // Runs `executable` with `arguments` (given after the program name),
    // once per task,
    // standard input from /dev/null, standard output and error on one pipe,
    // and returns once the child has ended and its output is closed, or,
    // after a stop, once the output has been given up (see
    // StopStep::Action::abandonOutput). Throws LaunchError when the child cannot
    // be started.
    RunResult run(const std::filesystem::path& executable,
                  const std::vector<std::string>& arguments, const RunOptions& options,
                  const LineHandler& onLine);

    // Asks the child to stop, through RunOptions::stopSteps (by default
    // SIGINT now, SIGKILL 2 s later, to the whole process group when the run
    // is grouped). Never blocks beyond the task's mutex. Before the launch it only marks the task,
    // and run() then starts nothing.
    void cancel(CancelReason reason);

    // For a run with held input: writes `arguments` to the child's input,
    // each ended by a NUL byte, closes the input, and starts the time limit.
    // From here on the run is an ordinary one. Never blocks beyond the
    // task's mutex. False, and nothing written, when the child has ended,
    // has said it could not get ready, has been handed over or closed
    // before, or the run was cancelled; then the caller runs the command
    // another way.
    bool handOver(const std::vector<std::string>& arguments, std::chrono::milliseconds timeLimit);

    // For a run with held input that is not wanted any more: closes the
    // child's input, which tells it to end on its own, without an interrupt,
    // and then takes the run's stop steps from its first kill on (see
    // RunOptions::stopSteps): at their times for `afterItsGrace`, with the
    // kill at once for `killNow`. The result then reports the run as
    // cancelled. Does nothing after a hand-over.
    enum class InputEnd { afterItsGrace, killNow };
    void closeInput(InputEnd end);

    // Whether the child of a run with held input can be handed its
    // arguments. Never blocks beyond the task's mutex.
    Preparation preparation();

private:
    enum class StopCause { user, timeLimit, outputLimit };

    ProcessTask();
    void stop(StopCause cause);
    // Call with the task's lock held.
    void startTimeLimit(std::chrono::milliseconds limit);
    std::vector<std::string> readLines(int fd, int readiness, const RunOptions& options,
                                       const LineHandler& onLine);
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace lumenkite
