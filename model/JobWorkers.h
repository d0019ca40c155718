#pragma once

#include "model/Desktop.h"
#include "model/OwnerThread.h"
#include "process/ProcessTask.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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
// thread of its own, blocked in run() for the whole run, and hands its output
// lines and then the outcome to the main thread through a LineInbox and the
// MainQueue: every line the window is to see is handled before the outcome,
// and one piece of main-thread work hands over one bounded batch of lines,
// so the window keeps its turns however fast the child prints.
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
    // Called with the output lines the window is to see, in output order,
    // but for progress lines that give way to later ones (see LineInbox).
    // The view is valid only during the call.
    using LineHandler = std::function<void(std::string_view line)>;
    // Called once, after the last line.
    using EndHandler = std::function<void(const JobOutcome&)>;

    JobWorkers() = default;
    JobWorkers(const JobWorkers&) = delete;
    JobWorkers& operator=(const JobWorkers&) = delete;

    // Joins the workers, which must be past their run: see start().
    ~JobWorkers();

    // Runs `command` with `task` on a new worker and returns at once. The
    // handlers, and whatever they hold, stay on the main thread: `onLine` is
    // released there once every line has been handed over and the run has
    // returned, and only after that is `onEnd` called. A model that keeps
    // its JobWorkers and is held by its line handler therefore goes only on
    // the main thread, once every run has returned, and the destructor then
    // waits at most for workers to finish posting. Workers that have
    // finished are joined here as well.
    void start(const std::shared_ptr<MainQueue>& queue, std::shared_ptr<ProcessTask> task,
               Command command, LineHandler onLine, EndHandler onEnd);

    // Every worker has posted its last work and has nothing left to do but
    // return.
    bool allFinished() const;

private:
    struct Job;
    struct Worker {
        std::shared_ptr<Job> job;
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread thread;
    };
    void joinFinished();
    static void takeTurn(const std::weak_ptr<MainQueue>& queue, const std::shared_ptr<Job>& job);

    std::vector<Worker> workers_;
    OwnerThread ownerThread_;
};

} // namespace lumenkite
