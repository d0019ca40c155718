// A child for the process tests. Its arguments are a small script, run in
// order:
//   out:HEX  err:HEX       write the bytes to standard output / error
//   repeat:N:HEX           write the bytes N times to standard output
//   count:N                write "line 1" ... "line N", one per line
//   pid                    write "pid <pid>"
//   ids                    write "ids <pid> <process group> <parent pid>"
//   signals                write "SIGINT ignored=<0|1> blocked=<0|1>"
//   getenv:NAME            write "NAME=<value>" ("NAME unset" when unset)
//   fds                    write "fds" and the open descriptors, e.g. "fds 0 1 2"
//   stdin                  write "stdin <what descriptor 0 names>"
//   ignore:SIG             ignore the signal
//   on:SIG:CODE            on the signal, write "signal <SIG>" and exit CODE
//   alarm:SECONDS          end by SIGALRM after that long, whatever happens
//   fork ... end           the ops in between run in a forked child, which
//                          then exits 0; this process skips them
//   setsid                 leave the process group for a session of its own
//   spawn ARGS...          start the remaining arguments as a child (it
//                          shares the standard streams), write "spawned"
//                          and wait forever, as an application does while
//                          its job runs
//   thread-spawn ARGS...   the same, but start the child from a thread that
//                          ends at once
//   pause                  wait for a signal forever
//   exit:CODE  raise:SIG   end
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <thread>

#include <dirent.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

int exitCodes[NSIG];

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0)
            _exit(100);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void onSignal(int signal) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "signal %d\n", signal);
    (void)::write(STDOUT_FILENO, text, static_cast<std::size_t>(length));
    _exit(exitCodes[signal]);
}

std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// Starts argv[first..] as a child and then waits forever.
[[noreturn]] void spawnAndWait(int first, char* argv[], bool fromThread) {
    const auto spawn = [&] {
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[first], nullptr, nullptr, argv + first, environ) != 0)
            _exit(103);
    };
    if (fromThread)
        std::thread(spawn).join();
    else
        spawn();
    writeAll(STDOUT_FILENO, "spawned\n");
    for (;;)
        pause();
}

int number(std::string_view text) {
    return std::atoi(std::string(text).c_str());
}

// "a:b:c" -> {"a", "b", "c"}
std::vector<std::string_view> fields(std::string_view op) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto colon = op.find(':');
        parts.push_back(op.substr(0, colon));
        if (colon == std::string_view::npos)
            return parts;
        op.remove_prefix(colon + 1);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const auto f = fields(argv[i]);
        const std::string_view op = f[0];
        if (op == "out" || op == "err") {
            writeAll(op == "out" ? STDOUT_FILENO : STDERR_FILENO, fromHex(f.at(1)));
        } else if (op == "repeat") {
            const std::string unit = fromHex(f.at(2));
            long remaining = std::atol(std::string(f.at(1)).c_str());
            std::string block;
            while (block.size() < 65536 && remaining > 0) {
                block += unit;
                --remaining;
            }
            const long perBlock = static_cast<long>(block.size() / unit.size());
            writeAll(STDOUT_FILENO, block);
            for (; remaining >= perBlock; remaining -= perBlock)
                writeAll(STDOUT_FILENO, block);
            for (; remaining > 0; --remaining)
                writeAll(STDOUT_FILENO, unit);
        } else if (op == "count") {
            std::string text;
            for (int n = 1; n <= number(f.at(1)); ++n)
                text += "line " + std::to_string(n) + "\n";
            writeAll(STDOUT_FILENO, text);
        } else if (op == "pid") {
            writeAll(STDOUT_FILENO, "pid " + std::to_string(getpid()) + "\n");
        } else if (op == "ids") {
            writeAll(STDOUT_FILENO, "ids " + std::to_string(getpid()) + " " +
                                        std::to_string(getpgrp()) + " " +
                                        std::to_string(getppid()) + "\n");
        } else if (op == "signals") {
            struct sigaction current {};
            sigaction(SIGINT, nullptr, &current);
            sigset_t mask;
            sigprocmask(SIG_SETMASK, nullptr, &mask);
            writeAll(STDOUT_FILENO,
                     "SIGINT ignored=" + std::to_string(current.sa_handler == SIG_IGN) +
                         " blocked=" + std::to_string(sigismember(&mask, SIGINT)) + "\n");
        } else if (op == "getenv") {
            const std::string name(f.at(1));
            const char* value = std::getenv(name.c_str());
            writeAll(STDOUT_FILENO, value ? name + "=" + value + "\n" : name + " unset\n");
        } else if (op == "fds") {
            DIR* directory = opendir("/proc/self/fd");
            std::vector<int> open;
            while (const dirent* entry = readdir(directory)) {
                const int fd = std::atoi(entry->d_name);
                if (entry->d_name[0] != '.' && fd != dirfd(directory))
                    open.push_back(fd);
            }
            closedir(directory);
            std::sort(open.begin(), open.end());
            std::string text = "fds";
            for (const int fd : open) {
                text += ' ';
                text += std::to_string(fd);
            }
            writeAll(STDOUT_FILENO, text + "\n");
        } else if (op == "stdin") {
            char target[256] = {};
            (void)readlink("/proc/self/fd/0", target, sizeof target - 1);
            writeAll(STDOUT_FILENO, std::string("stdin ") + target + "\n");
        } else if (op == "ignore") {
            std::signal(number(f.at(1)), SIG_IGN);
        } else if (op == "on") {
            const int signal = number(f.at(1));
            exitCodes[signal] = number(f.at(2));
            std::signal(signal, onSignal);
        } else if (op == "alarm") {
            alarm(static_cast<unsigned>(number(f.at(1))));
        } else if (op == "fork") {
            const pid_t pid = fork();
            if (pid < 0)
                return 101;
            if (pid > 0) {
                while (i < argc && std::string_view(argv[i]) != "end")
                    ++i;
            }
        } else if (op == "setsid") {
            if (setsid() < 0)
                return 104;
        } else if (op == "spawn" || op == "thread-spawn") {
            spawnAndWait(i + 1, argv, op == "thread-spawn");
        } else if (op == "end") {
            _exit(0);
        } else if (op == "pause") {
            for (;;)
                pause();
        } else if (op == "exit") {
            return number(f.at(1));
        } else if (op == "raise") {
            std::signal(number(f.at(1)), SIG_DFL);
            raise(number(f.at(1)));
        } else {
            std::fprintf(stderr, "helper: unknown op %s\n", argv[i]);
            return 102;
        }
    }
    return 0;
}
