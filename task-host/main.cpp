// task-host: runs one program in a process group of its own and stays with
// it as the group's leader, so that the program and everything it starts end
// when the application that started them does, however it ends.
//
//   task-host <program> [argument...]
//
// The application stops a run by signalling the whole group (SIGINT, then
// SIGKILL), and it can do so only while it lives. Were the launcher to
// replace itself with the program, an application that crashed or was
// killed would leave the program and its children (yt-dlp, and ffmpeg in a
// merge) downloading on their own. So the launcher starts the program as its
// child and waits, and asks the kernel to tell it when the application goes
// (PR_SET_PDEATHSIG). It then stops the group itself: SIGINT to everyone in
// it, and SIGKILL, itself included, a second later.
//
// The launcher never gets in the way of the group's own stop:
// - Signals sent to the group reach the program directly, as they would
//   without a launcher; the launcher passes nothing on and does not die of
//   them (it blocks every signal and takes the two it needs from a signalfd).
//   SIGKILL to the group ends the launcher with everything else. So stop
//   requests go to the group: a signal sent to the launcher alone does not
//   reach the program, though a launcher killed on its own takes the program
//   with it (the program's own parent-death signal is SIGKILL).
// - The program's end is the launcher's end, at once and unchanged: its exit
//   code as the launcher's exit code, its death by a signal as the
//   launcher's death by the same signal (raised again with the default
//   action), so the application reads the program's own status.
//
// The kernel signals the death of the thread that started the launcher, not
// of its process; the application's worker thread lives as long as the run,
// and a signal while the parent process is still there is ignored (the
// kernel signals again when the next parent goes). The application may also
// be gone before the launcher asked: then its parent is no longer the one it
// started with, or, should that be too late to tell, nobody reads the
// output any more (the pipe's reader is gone); either stops the group too.
//
// Exit status when the program cannot be run: task-host/ExitStatus.h.

#include "task-host/ExitStatus.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using lumenkite::taskhost::kCannotRunStatus;
using lumenkite::taskhost::kNotFoundStatus;
using lumenkite::taskhost::kUsageStatus;
// What the kernel sends the launcher when its parent goes.
constexpr int kParentGone = SIGHUP;
// Between the interrupt and the kill of a group whose application has gone.
constexpr time_t kGraceSeconds = 1;
constexpr useconds_t kRetryMicroseconds = 10000;

// Dispositions and the mask survive exec. Whoever started us may have
// ignored SIGINT or SIGPIPE or blocked signals; the program must meet a stop
// request and a closed pipe the ordinary way.
void resetSignals() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            sigaction(signal, &standard, nullptr); // fails harmlessly for reserved signals
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void runProgram(char** argv) {
    resetSignals();
    execv(argv[0], argv);
    const int error = errno;
    std::fprintf(stderr, "task-host: cannot run %s: %s\n", argv[0], std::strerror(error));
    _exit((error == ENOENT || error == ENOTDIR) ? kNotFoundStatus : kCannotRunStatus);
}

// Ends the launcher by `signal`, with its default action.
[[noreturn]] void dieBy(int signal) {
    // The program has left its own core dump, if any; one of the launcher
    // would only be in the way.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal); // a signal that does not end a process by default
}

// Ends the launcher as the program ended.
[[noreturn]] void endAs(int status) {
    if (WIFEXITED(status)) {
        _exit(WEXITSTATUS(status));
    }
    dieBy(WTERMSIG(status));
}

// A signal that ends a process by default is waiting: it was meant for the
// group before the program was there to get it.
int pendingStop() {
    sigset_t pending;
    sigpending(&pending);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        if (sigismember(&pending, signal) == 1) {
            return signal;
        }
    }
    return 0;
}

// The application has gone: asks the group to stop, and a second later
// stops it, the launcher included; nobody is left to read its status.
[[noreturn]] void stopGroup() {
    kill(0, SIGINT);
    // Every signal is blocked, so the wait is not cut short.
    const timespec grace{kGraceSeconds, 0};
    nanosleep(&grace, nullptr);
    kill(0, SIGKILL);
    _exit(kCannotRunStatus); // not reached
}

// The signals that came tell that the application has gone. The kernel
// signals the end of the thread that started the launcher; the process is
// gone only once the launcher's parent is another.
bool parentGone(const pollfd& signals, pid_t parent) {
    if ((signals.revents & POLLIN) == 0) {
        return false;
    }
    bool told = false;
    signalfd_siginfo info{};
    while (read(signals.fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        told = told || static_cast<int>(info.ssi_signo) == kParentGone;
    }
    return told && getppid() != parent;
}

// Nobody reads the output any more: a pipe whose reader has closed it
// reports an error to its writers (a terminal, a hang-up). Output that
// cannot be watched is left alone from then on.
bool readerGone(pollfd& output) {
    if ((output.revents & POLLNVAL) != 0) {
        output.fd = -1;
        return false;
    }
    return (output.revents & (POLLERR | POLLHUP)) != 0;
}

// Waits for the program and returns its status; stops the group should the
// application go first.
int watch(pid_t program, pid_t parent, int signals) {
    std::array<pollfd, 2> fds{{{signals, POLLIN, 0}, {STDOUT_FILENO, 0, 0}}};
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(program, &status, WNOHANG);
        if (ended == program || (ended < 0 && errno == ECHILD)) {
            return status;
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (getppid() != parent) {
                stopGroup();
            }
            usleep(kRetryMicroseconds); // no way to wait: look again shortly
            continue;
        }
        if (parentGone(fds[0], parent) || readerGone(fds[1])) {
            stopGroup();
        }
    }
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
    // The launcher, too, must not inherit an ignored SIGCHLD: its children
    // would be reaped by the kernel and their status lost.
    resetSignals();

    // Every signal is blocked from here on, and the two the launcher needs are
    // read from a signalfd: the group's stop signals are the program's
    // business, and a SIGCHLD must not slip by before the wait.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, kParentGone);
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGCHLD);
    sigaddset(&wanted, kParentGone);
    const int signals = signalfd(-1, &wanted, SFD_CLOEXEC | SFD_NONBLOCK);

    // A stop that came before the program was there would otherwise be lost.
    if (const int signal = pendingStop(); signal != 0) {
        dieBy(signal);
    }
    if (getppid() != parent) {
        dieBy(kParentGone); // gone before the kernel was asked to tell
    }

    const pid_t launcher = getpid();
    const pid_t program = signals < 0 ? -1 : fork();
    if (program == 0) {
        // Should the launcher be killed on its own, the program goes with
        // it rather than run on unwatched.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != launcher) {
            _exit(kCannotRunStatus);
        }
        runProgram(argv + 1);
    }
    if (program < 0) {
        // Without a way to watch, the program runs in the launcher's place,
        // as it always could.
        if (signals >= 0) {
            close(signals);
        }
        runProgram(argv + 1);
    }
    // The launcher reads nothing. Should standard input be a channel the
    // application talks to the program over, the program alone holds it
    // from now on, so that its end is seen there as soon as the program ends.
    if (const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC); nothing >= 0) {
        dup2(nothing, STDIN_FILENO);
        close(nothing);
    }
    endAs(watch(program, parent, signals));
}
