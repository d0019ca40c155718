#pragma once

// Turns the signals that ask a desktop program to end (SIGTERM from a
// logout, `kill` or the service manager, SIGHUP from a closed terminal,
// SIGINT from Ctrl+C) into one call on the main thread, so that they take
// the application's own way out instead of ending it on the spot with its
// tools still running. Main thread only (checked: MainThread.h); one at a time per process.

#include <array>
#include <functional>
#include <memory>

#include <csignal>

class QSocketNotifier;

namespace lumenkite::app {

class TerminationSignals {
public:
    // From now until destruction, each of the three signals leads to
    // `onSignal` on the main thread, once per turn of the event loop however
    // many arrived.
    explicit TerminationSignals(std::function<void()> onSignal);
    // Gives the signals their former handling back.
    ~TerminationSignals();

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    std::function<void()> onSignal_;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::array<struct sigaction, 3> previous_{};
};

} // namespace lumenkite::app
