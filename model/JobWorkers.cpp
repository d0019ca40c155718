#include "model/JobWorkers.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <utility>

namespace lumenkite {

JobWorkers::~JobWorkers() {
    assert(std::none_of(workers_.begin(), workers_.end(),
                        [](const Worker& worker) {
                            return worker.thread.get_id() == std::this_thread::get_id();
                        }) &&
           "the owner of the workers must be released on the main thread (see MainQueue)");
    workers_.clear();
}

void JobWorkers::start(const std::shared_ptr<MainQueue>& queue, std::shared_ptr<ProcessTask> task,
                       Command command, LineHandler onLine, EndHandler onEnd) {
    joinFinished();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // Shared by every posted line, so a line costs no copy of the handler.
    auto lineHandler = std::make_shared<const LineHandler>(std::move(onLine));
    std::jthread thread([queue, task = std::move(task), command = std::move(command),
                         lineHandler = std::move(lineHandler), onEnd = std::move(onEnd),
                         finished]() mutable {
        JobOutcome outcome;
        try {
            outcome = task->run(command.executable, command.arguments, command.options,
                                [&queue, &lineHandler](std::string_view line) {
                                    queue->post([handler = lineHandler, line = std::string(line)] {
                                        (*handler)(line);
                                    });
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
        queue->post([hold = std::move(lineHandler)]() mutable { hold.reset(); });
        queue->post([onEnd = std::move(onEnd), outcome = std::move(outcome)] { onEnd(outcome); });
        finished->store(true, std::memory_order_release);
    });
    workers_.push_back(Worker{std::move(finished), std::move(thread)});
}

bool JobWorkers::allFinished() const {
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
