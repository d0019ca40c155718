/*
 * Starts helper programs with posix_spawn in two ways. runToCompletion merges stdout and stderr
 * into one pipe, reads to end of file, reaps the child and throws unless it exited 0.
 * LifelineChild gives the child a stdin pipe whose write end only the object holds, and waits for
 * one ready line within a deadline. When stopped, it closes that pipe, polls for the exit and
 * falls back to SIGKILL. Pipes are close-on-exec, and the parent drops its copies of the
 * child-side ends so that end of file reaches each side.
 */
#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumenkite::testing {
namespace {

using posix::retryOnInterrupt;
using Fd = posix::UniqueFd;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what);
}

[[noreturn]] void failErrno(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

struct Pipe {
    Fd read;
    Fd write;
};

Pipe makePipe() {
    int fds[2];
    // O_CLOEXEC keeps these ends out of any other child spawned meanwhile, which would otherwise
    // hold a pipe open and delay end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        failErrno("pipe2");
    return {Fd(fds[0]), Fd(fds[1])};
}

Fd openNullDevice() {
    const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        failErrno("/dev/null");
    return Fd(fd);
}

// Starts `argv` with the given standard streams. Signal mask and
// dispositions are reset: whatever the test process blocks or ignores must
// not leak into a tool that we later stop with a signal.
pid_t spawn(const std::vector<std::string>& argv, int in, int out, int err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 copies on descriptors 0 to 2 lose close-on-exec, so these three are the pipe ends
    // the child inherits.
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Without these flags the mask and default-disposition attributes set above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, argv.front().c_str(), &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number rather than setting errno, hence strerror(rc).
    if (rc != 0)
        fail("cannot start " + argv.front() + ": " + std::strerror(rc));
    return pid;
}

int reap(pid_t pid) {
    int status = 0;
    if (retryOnInterrupt([&] { return ::waitpid(pid, &status, 0); }) != pid)
        failErrno("waitpid");
    return status;
}

// Reads up to the first line feed, within `limit`.
std::string readFirstLine(int fd, pid_t pid, const std::string& name, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            fail(name + " (pid " + std::to_string(pid) + ") did not report that it is ready");
        pollfd entry{fd, POLLIN, 0};
        const int ready =
            retryOnInterrupt([&] { return ::poll(&entry, 1, static_cast<int>(left.count())); });
        if (ready < 0)
            failErrno("poll");
        // A timed-out poll returns 0; the next pass finds no time left and throws.
        if (ready == 0)
            continue;
        char c = 0;
        // Reading one byte at a time leaves anything after the line feed unread in the pipe.
        const ssize_t n = retryOnInterrupt([&] { return ::read(fd, &c, 1); });
        if (n < 0)
            failErrno("read");
        if (n == 0)
            fail(name + " ended before it was ready");
        if (c == '\n')
            return line;
        line.push_back(c);
    }
}

std::string commandLine(const std::vector<std::string>& argv) {
    std::string command;
    for (const auto& arg : argv)
        command += (command.empty() ? "" : " ") + arg;
    return command;
}

} // namespace

void runToCompletion(const std::vector<std::string>& argv) {
    const Fd null = openNullDevice();
    Pipe output = makePipe();
    const pid_t pid = spawn(argv, null.get(), output.write.get(), output.write.get());
    // The parent's write end is closed so that read returns 0 once the child and its descendants
    // have closed theirs.
    output.write.reset();

    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n =
            retryOnInterrupt([&] { return ::read(output.read.get(), buffer, sizeof buffer); });
        // The pipe is drained before waitpid, because a child that fills the pipe would block
        // while we wait for it; a read error also ends the loop.
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const int status = reap(pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return;
    // status is the raw waitpid value, so exit code 1 appears as 256.
    fail(argv.front() + " failed (status " + std::to_string(status) + "): " + commandLine(argv) +
         "\n" + text);
}

LifelineChild::LifelineChild(const std::vector<std::string>& argv, std::chrono::seconds limit) {
    Pipe input = makePipe();
    Pipe output = makePipe();
    pid_ = spawn(argv, input.read.get(), output.write.get(), STDERR_FILENO);
    // Closing the two child-side ends below leaves the child holding the only read end of the
    // lifeline and the only write end of its output.
    lifeline_ = std::move(input.write);
    input.read.reset();
    output.write.reset();
    try {
        firstLine_ = readFirstLine(output.read.get(), pid_, commandLine(argv), limit);
    } catch (...) {
        // A constructor that throws never gets its destructor run, so stop() reaps or kills the
        // child here.
        stop();
        throw;
    }
}

LifelineChild::~LifelineChild() {
    stop();
}

void LifelineChild::stop() {
    if (pid_ <= 0)
        return;
    // End of file on its standard input is the child's cue to tidy up after
    // itself (its own children included); the kill is for one that hangs.
    lifeline_.reset();
    // 500 checks 10 ms apart give the child about five seconds to quit on its own; a waitpid error
    // such as ECHILD is also taken as gone.
    for (int waited = 0; waited < 500; ++waited) {
        int status = 0;
        const pid_t done = retryOnInterrupt([&] { return ::waitpid(pid_, &status, WNOHANG); });
        if (done == pid_ || done < 0) {
            pid_ = -1;
            return;
        }
        ::usleep(10 * 1000);
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    retryOnInterrupt([&] { return ::waitpid(pid_, &status, 0); });
    pid_ = -1;
}

} // namespace lumenkite::testing
