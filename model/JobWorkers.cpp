#include "model/JobWorkers.h"

#include "model/LineInbox.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <utility>

namespace lumenkite {

// One job as its worker and the main thread share it. The worker reaches
// only the inbox and the outcome; the handlers are the main thread's.
struct JobWorkers::Job {
    Job(LineHandler line, EndHandler end) : onLine(std::move(line)), onEnd(std::move(end)) {}

    LineInbox inbox;
    // Written by the worker before inbox.end(); read on the main thread once
    // the inbox says it has ended.
    JobOutcome outcome;
    LineHandler onLine;
    EndHandler onEnd;
};

JobWorkers::~JobWorkers() {
    ownerThread_.check();
    assert(std::none_of(workers_.begin(), workers_.end(),
                        [](const Worker& worker) {
                            return worker.thread.get_id() == std::this_thread::get_id();
                        }) &&
           "the owner of the workers must be released on the main thread (see MainQueue)");
    for (Worker& worker : workers_) {
        // A worker still waiting for the window to take its lines stops
        // waiting, and handlers nobody will call go here, on this thread.
        worker.job->inbox.close();
        LineHandler onLine = std::exchange(worker.job->onLine, nullptr);
        EndHandler onEnd = std::exchange(worker.job->onEnd, nullptr);
    }
    workers_.clear();
}

void JobWorkers::start(const std::shared_ptr<MainQueue>& queue, std::shared_ptr<ProcessTask> task,
                       Command command, LineHandler onLine, EndHandler onEnd) {
    ownerThread_.check();
    joinFinished();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto job = std::make_shared<Job>(std::move(onLine), std::move(onEnd));
    // The worker's hold on the job never releases the handlers: those go on
    // the main thread before the job can (see takeTurn), or with the workers.
    std::jthread thread(
        [queue, task = std::move(task), command = std::move(command), job, finished] {
            // The posted work holds the queue weakly: a queue that holds work
            // that holds it would never go, nor release that work.
            const auto ask = [&queue, &job] {
                queue->post([weak = std::weak_ptr<MainQueue>(queue), job] { takeTurn(weak, job); });
            };
            JobOutcome outcome;
            try {
                outcome = task->run(command.executable, command.arguments, command.options,
                                    [&job, &ask](std::string_view line) {
                                        if (job->inbox.put(line)) {
                                            ask();
                                        }
                                    });
            } catch (const LaunchError& error) {
                outcome = LaunchFailure{error.what()};
            } catch (const std::exception& error) {
                // Anything else that stops the run before it could report (out of
                // memory, no thread for the time limit) would otherwise leave the
                // job running for good; it is a failure to start as far as the
                // user can tell.
                outcome = LaunchFailure{error.what()};
            }
            job->outcome = std::move(outcome);
            if (job->inbox.end()) {
                ask();
            }
            finished->store(true, std::memory_order_release);
        });
    workers_.push_back(Worker{std::move(job), std::move(finished), std::move(thread)});
}

void JobWorkers::takeTurn(const std::weak_ptr<MainQueue>& queue, const std::shared_ptr<Job>& job) {
    if (!job->onEnd) {
        return; // the workers have gone, and with them whoever wanted the lines
    }
    const LineInbox::Left left =
        job->inbox.take([&job](std::string_view line) { job->onLine(line); });
    if (left == LineInbox::Left::more) {
        // Behind whatever the window has waiting, so it keeps its turns.
        if (auto main = queue.lock()) {
            main->post([queue, job] { takeTurn(queue, job); });
        }
        return;
    }
    if (left == LineInbox::Left::ended) {
        // The line handler goes first, and with it perhaps the last hold on
        // its owner, so that the end sees an owner that is gone as gone.
        EndHandler onEnd = std::exchange(job->onEnd, nullptr);
        LineHandler onLine = std::exchange(job->onLine, nullptr);
        onLine = nullptr;
        onEnd(job->outcome);
    }
}

bool JobWorkers::allFinished() const {
    ownerThread_.check();
    return std::all_of(workers_.begin(), workers_.end(), [](const Worker& worker) {
        return worker.finished->load(std::memory_order_acquire);
    });
}

void JobWorkers::joinFinished() {
    // A finished worker has nothing left to do but return, so these joins
    // never wait on a running child.
    std::erase_if(workers_, [](const Worker& worker) {
        return worker.finished->load(std::memory_order_acquire);
    });
}

} // namespace lumenkite
