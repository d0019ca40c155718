#pragma once

#include "model/Desktop.h"
#include "process/ProcessTask.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace lumenkite {

// The launcher could not start the run; `description` is the system's
// account of why.
struct LaunchFailure {
    std::string description;
};

// How a job's run ended.
using JobOutcome = std::variant<RunResult, LaunchFailure>;

// The worker threads of the model's jobs. Each job runs its ProcessTask on a
// thread of its own, blocked in run() for the whole run, and hands every
// output line and then the outcome to the main thread through the
// MainQueue, in that order, so every line of a job is handled before its
// outcome.
//
// Threads: start(), allFinished() and the destructor on the main thread
// only; the handlers are called there too.
class JobWorkers {
public:
    // What the worker runs.
    struct Command {
        std::filesystem::path executable;
        std::vector<std::string> arguments;
        RunOptions options;
    };
    // Called once per output line.
    using LineHandler = std::function<void(const std::string& line)>;
    // Called once, after the last line.
    using EndHandler = std::function<void(const JobOutcome&)>;

    JobWorkers() = default;
    JobWorkers(const JobWorkers&) = delete;
    JobWorkers& operator=(const JobWorkers&) = delete;

    // Joins the workers, which must be past their run: see start().
    ~JobWorkers();

    // Runs `command` with `task` on a new worker and returns at once. The
    // worker holds `onLine`, and with it whatever the handler holds, until
    // the run has returned; it then hands that hold to the main thread, so
    // it is released there, and only after that posts `onEnd`. A model that
    // keeps its JobWorkers and is held by its line handler therefore goes
    // only on the main thread, once every run has returned, and the
    // destructor then waits at most for workers to finish posting.
    // Workers that have finished are joined here as well.
    void start(const std::shared_ptr<MainQueue>& queue, std::shared_ptr<ProcessTask> task,
               Command command, LineHandler onLine, EndHandler onEnd);

    // Every worker has posted its last work and has nothing left to do but
    // return.
    bool allFinished() const;

private:
    struct Worker {
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread thread;
    };
    void joinFinished();

    std::vector<Worker> workers_;
};

} // namespace lumenkite
