// task-host: runs one program as the leader of a process group of its own.
//
//   task-host <program> [argument...]
//
// The launcher replaces itself with the program (exec in place) rather than
// starting it as a child and waiting. The program then has the launcher's
// pid, which is the group id, so everything it starts is in the group that
// the stop signals address; and its end is the launcher's end: an exit code
// stays that exit code and a death by signal stays a death by that signal,
// with no translation and no middle process that could die first, swallow a
// signal or outlive the program.
//
// Exit status when the program cannot be run, following the shells and
// env(1): 127 the program was not found, 126 it was found but could not be
// run, 125 the launcher was called without a program.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

constexpr int kUsageStatus = 125;
constexpr int kCannotRunStatus = 126;
constexpr int kNotFoundStatus = 127;

// Dispositions and the mask survive exec. Whoever started us may have
// ignored SIGINT or SIGPIPE or blocked signals; the program must meet a stop
// request and a closed pipe the ordinary way.
void resetSignals() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP)
            continue;
        sigaction(signal, &standard, nullptr); // fails harmlessly for reserved signals
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fputs("task-host: usage: task-host <program> [argument...]\n", stderr);
        return kUsageStatus;
    }
    // Already a leader when the parent asked for a new group at spawn time;
    // setpgid(0, 0) then changes nothing. It fails only for a session leader,
    // which leads its own group anyway.
    setpgid(0, 0);
    resetSignals();

    execv(argv[1], argv + 1);

    const int error = errno;
    std::fprintf(stderr, "task-host: cannot run %s: %s\n", argv[1], std::strerror(error));
    return (error == ENOENT || error == ENOTDIR) ? kNotFoundStatus : kCannotRunStatus;
}
