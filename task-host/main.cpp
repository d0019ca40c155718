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
//   without a launcher; the launcher passes nothing on and is not in the
//   group by the time they come (it also blocks every signal and takes the
//   two it needs from a signalfd). So stop requests go to the group: a
//   signal sent to the launcher alone does not reach the program, though a
//   launcher killed on its own takes the program with it (the program's own
//   parent-death signal is SIGKILL).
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
// Nothing the program starts outlives the job, whichever group or session
// it moves to. The launcher is the program's child subreaper
// (PR_SET_CHILD_SUBREAPER): whatever a descendant leaves behind when it
// ends comes to the launcher, not to init. When the program has ended, the
// launcher gives what is left of its descendants a moment to end on their
// own, then kills them, reaps them and says on standard error how many it
// had to end; only then does it end itself. So that the group's kill does
// not take the launcher with it before it has done so, the launcher leaves
// the group once the program is in it, for its parent's group: the group
// keeps the launcher's process id as its id, so stop signals sent to it
// still reach the program and what stayed with it.
//
// Exit status when the program cannot be run: task-host/ExitStatus.h.

#include "task-host/ExitStatus.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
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
// How long descendants left when the program has ended get to end on their
// own (a child still writing its last lines after the interrupt), and how
// long the launcher goes on killing what is left before it gives up on
// processes that cannot die (stuck in the kernel).
constexpr int kLeftoverGraceRounds = 20; // of kRetryMicroseconds
constexpr int kLeftoverKillRounds = 100; // of kRetryMicroseconds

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

// Reaps every child that has ended (the program's orphans come to the
// launcher); true when the program was one of them, its status in `status`.
bool reapEnded(pid_t program, int& status) {
    bool programEnded = false;
    for (;;) {
        int ended = 0;
        const pid_t pid = waitpid(-1, &ended, WNOHANG);
        if (pid <= 0) {
            return programEnded;
        }
        if (pid == program) {
            status = ended;
            programEnded = true;
        }
    }
}

// The state letter of a process from /proc ('Z' for a zombie), and its
// parent's process id; false when it has gone.
bool readStat(pid_t pid, char& state, pid_t& parent) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) {
        return false;
    }
    std::array<char, 1024> text{};
    const std::size_t length = std::fread(text.data(), 1, text.size() - 1, file);
    std::fclose(file);
    // "pid (name) state parent ...": the name may hold anything, so the
    // fields are read after its last parenthesis.
    const std::string stat(text.data(), length);
    const std::size_t close = stat.rfind(')');
    int parentId = 0;
    if (close == std::string::npos ||
        std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parentId) != 2) {
        return false;
    }
    parent = static_cast<pid_t>(parentId);
    return true;
}

// The numbered entries of a /proc folder.
std::vector<pid_t> numberedEntries(const std::string& folder) {
    std::vector<pid_t> numbers;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) {
        return numbers;
    }
    while (const dirent* entry = readdir(directory)) {
        if (std::isdigit(static_cast<unsigned char>(entry->d_name[0])) != 0) {
            numbers.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
        }
    }
    closedir(directory);
    return numbers;
}

// The children of `pid`, from the kernel's list of each of its threads'
// children; nothing when the kernel keeps no such list.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const pid_t thread : numberedEntries(tasks)) {
        FILE* file = std::fopen((tasks + "/" + std::to_string(thread) + "/children").c_str(), "re");
        if (file == nullptr) {
            continue;
        }
        int child = 0;
        while (std::fscanf(file, "%d", &child) == 1) {
            children.push_back(static_cast<pid_t>(child));
        }
        std::fclose(file);
    }
    return children;
}

// Who has which parent: every process (process, parent), for a kernel that
// keeps no lists of children; empty where it does.
using Parents = std::vector<std::pair<pid_t, pid_t>>;

Parents parentsWithoutLists() {
    Parents parents;
    if (access(("/proc/self/task/" + std::to_string(getpid()) + "/children").c_str(), R_OK) == 0) {
        return parents;
    }
    for (const pid_t pid : numberedEntries("/proc")) {
        char state = 0;
        pid_t parent = 0;
        if (readStat(pid, state, parent)) {
            parents.emplace_back(pid, parent);
        }
    }
    return parents;
}

// The children of `parent`: from the kernel's lists, or from `everyParent`
// when it holds anything.
std::vector<pid_t> childrenOf(pid_t parent, const Parents& everyParent) {
    if (everyParent.empty()) {
        return childrenOf(parent);
    }
    std::vector<pid_t> children;
    for (const auto& [pid, itsParent] : everyParent) {
        if (itsParent == parent) {
            children.push_back(pid);
        }
    }
    return children;
}

// The launcher's living descendants: every process whose chain of parents
// leads to the launcher. Zombies are left out: they are dead.
std::vector<pid_t> livingDescendants() {
    const Parents everyParent = parentsWithoutLists();
    std::vector<pid_t> found;
    std::vector<pid_t> parents{getpid()};
    std::set<pid_t> seen{getpid()};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        for (const pid_t child : childrenOf(parent, everyParent)) {
            char state = 0;
            pid_t itsParent = 0;
            if (!seen.insert(child).second || !readStat(child, state, itsParent)) {
                continue;
            }
            parents.push_back(child);
            if (state != 'Z') {
                found.push_back(child);
            }
        }
    }
    return found;
}

// Ends whatever the program left running, wherever it went, and reaps it.
// Returns how many the launcher had to kill.
std::size_t endLeftovers(bool waitFirst) {
    int ignored = 0;
    for (int round = 0; waitFirst && round < kLeftoverGraceRounds; ++round) {
        reapEnded(-1, ignored);
        if (livingDescendants().empty()) {
            return 0;
        }
        usleep(kRetryMicroseconds);
    }
    std::set<pid_t> killed;
    for (int round = 0; round < kLeftoverKillRounds; ++round) {
        reapEnded(-1, ignored);
        const std::vector<pid_t> living = livingDescendants();
        if (living.empty()) {
            break;
        }
        for (const pid_t pid : living) {
            kill(pid, SIGKILL);
            killed.insert(pid);
        }
        usleep(kRetryMicroseconds);
    }
    reapEnded(-1, ignored);
    return killed.size();
}

// Tells the task log that the launcher had to end what the program left.
void noteLeftovers(std::size_t count) {
    if (count > 0) {
        std::fprintf(stderr, "task-host：任务结束时仍有 %zu 个子进程在运行，已将其结束。\n", count);
    }
}

// The application has gone: asks the group to stop, and a second later
// stops it and whatever left it, the launcher last; nobody is left to read
// its status.
[[noreturn]] void stopGroup(pid_t group) {
    kill(-group, SIGINT);
    // Every signal is blocked, so the wait is not cut short.
    const timespec grace{kGraceSeconds, 0};
    nanosleep(&grace, nullptr);
    kill(-group, SIGKILL);
    endLeftovers(false);
    _exit(kCannotRunStatus);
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

// Waits for the program and returns its status, reaping the orphans that
// come to the launcher meanwhile; stops the group should the application go
// first.
int watch(pid_t program, pid_t group, pid_t parent, int signals) {
    std::array<pollfd, 2> fds{{{signals, POLLIN, 0}, {STDOUT_FILENO, 0, 0}}};
    for (;;) {
        int status = 0;
        if (reapEnded(program, status)) {
            return status;
        }
        if (kill(program, 0) != 0 && errno == ESRCH) {
            return status; // reaped by someone else: its status is lost
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (getppid() != parent) {
                stopGroup(group);
            }
            usleep(kRetryMicroseconds); // no way to wait: look again shortly
            continue;
        }
        if (parentGone(fds[0], parent) || readerGone(fds[1])) {
            stopGroup(group);
        }
    }
}

// Leaves the program's group for the parent's, so that the group's kill
// does not end the launcher before it has ended what the program left
// (see the top). Stays when it cannot (a parent in another session). A
// stop sent to the group before the program was in it reached only the
// launcher: it is passed on.
void leaveGroup(pid_t group, pid_t parent) {
    const pid_t parentGroup = getpgid(parent);
    if (parentGroup <= 0 || parentGroup == group || setpgid(0, parentGroup) != 0) {
        return;
    }
    if (const int signal = pendingStop(); signal != 0) {
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        const timespec now{0, 0};
        sigtimedwait(&only, nullptr, &now);
        kill(-group, signal);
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
    const pid_t group = getpgrp();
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
    // What the program's descendants leave behind comes to the launcher.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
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
    leaveGroup(group, parent);
    const int status = watch(program, group, parent, signals);
    noteLeftovers(endLeftovers(true));
    endAs(status);
}
