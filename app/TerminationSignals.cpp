#include "app/TerminationSignals.h"

#include "app/MainThread.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace lumenkite::app {

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGHUP, SIGINT};

// Where the handler writes; -1 while no TerminationSignals exists.
std::atomic<int> signalPipe{-1};

// Runs on whichever thread the signal lands on, between any two
// instructions: only write(2), which is async-signal-safe, and errno is
// left as it was found. The pipe never blocks; a full one already holds a
// wake-up.
extern "C" void onTerminationSignal(int signal) {
    const int savedErrno = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written =
        ::write(signalPipe.load(std::memory_order_relaxed), &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal)
    : onSignal_(std::move(onSignal)) {
    assertMainThread();
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("pipe2: " + std::to_string(errno));
    }
    readEnd_ = fds[0];
    writeEnd_ = fds[1];
    signalPipe.store(writeEnd_);

    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        std::array<char, 64> bytes{};
        while (::read(readEnd_, bytes.data(), bytes.size()) > 0) {
        }
        onSignal_();
    });

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &action, &previous_.at(i));
    }
}

TerminationSignals::~TerminationSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &previous_.at(i), nullptr);
    }
    signalPipe.store(-1);
    notifier_.reset();
    ::close(readEnd_);
    ::close(writeEnd_);
}

} // namespace lumenkite::app
