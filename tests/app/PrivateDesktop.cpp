/*
 * Gives the test process a desktop of its own: it clears the session's desktop variables and
 * starts Xvfb, and optionally dbus-daemon, as children that report readiness over fd 3. It then
 * points DISPLAY and the bus address at those children and puts a recording xdg-open script first
 * on PATH. A file-level pointer holds the live instance for current(). The destructor clears that
 * pointer and stops the bus before the display. The script's record files are read back by
 * xdgOpenCalls and deleted by forgetXdgOpenCalls.
 */
#include "tests/app/PrivateDesktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lumenkite::app::testing {

namespace fs = std::filesystem;

namespace {

// Set at the end of the constructor and cleared by the destructor, so it holds at most one
// desktop; a second instance would replace it.
PrivateDesktop* currentDesktop = nullptr;

struct Started {
    pid_t pid = -1;
    std::string line;
};

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error("private desktop: " + message);
}

// Starts `argv` with its fd 3 on a pipe and reads the first line the child
// writes there (its display number or bus address, written once it serves).
// The child gets SIGTERM when this process dies, so no server outlives a
// crashed test.
Started startAndReadLine(const std::vector<std::string>& argv) {
    int fds[2];
    // Both ends are close-on-exec, so neither leaks into other children; only the child's fd 3 is
    // made inheritable below.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        fail("pipe: " + std::to_string(errno));
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork: " + std::to_string(errno));
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died between fork and prctl, no death signal would ever arrive, so the
        // child gives up.
        if (getppid() != parent) {
            _exit(127);
        }
        // dup2 onto the same descriptor does nothing and would leave close-on-exec set, so the
        // flag is cleared instead.
        if (fds[1] == 3) {
            fcntl(3, F_SETFD, 0);
        } else {
            dup2(fds[1], 3);
        }
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // With the parent's write end closed, read returns 0 as soon as the child exits, rather than
    // the loop waiting out the deadline.
    close(fds[1]);
    Started started{pid, {}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Reads accumulate until a newline; each poll is given only what remains of the 30 seconds.
    while (started.line.empty() || started.line.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{fds[0], POLLIN, 0};
        // A timeout (0) and an error such as EINTR (-1) both end the wait.
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[256];
        const ssize_t count = read(fds[0], buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        started.line.append(buffer, static_cast<std::size_t>(count));
    }
    close(fds[0]);
    // Output without a final newline counts as failure; for example, "1" followed by end of file.
    if (started.line.empty() || started.line.back() != '\n') {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        fail(argv[0] + " did not start (is it installed? scripts/setup installs it)");
    }
    // For example, Xvfb's "1\n" becomes "1", and the constructor sets DISPLAY to ":1".
    started.line.pop_back();
    return started;
}

void stop(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

} // namespace

PrivateDesktop::PrivateDesktop(bool sessionBus) {
    // A display and a bus of our own: nothing of the user's session leaks in,
    // and parallel test processes never share one.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "QT_QPA_PLATFORMTHEME",
                             "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "XAUTHORITY"}) {
        unsetenv(name);
    }
    // LUMENKITE_TEST_SCALE runs Qt at that scale factor on screens that many
    // times larger, so that in Qt's pixels they keep their sizes.
    const char* scaleText = std::getenv("LUMENKITE_TEST_SCALE");
    // atoi gives 0 for text that is not a number, and negatives are possible, so both are raised
    // to 1.
    const int scale = std::max(1, scaleText != nullptr ? std::atoi(scaleText) : 1);
    if (scale > 1) {
        setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
    }
    std::vector<std::string> server = {"Xvfb", "-displayfd", "3"};
    int number = 0;
    // For example, with scale 2 the first screen becomes "-screen 0 2560x2048x24".
    for (const QSize& size : kScreens) {
        server.insert(server.end(), {"-screen", std::to_string(number++),
                                     std::to_string(size.width() * scale) + "x" +
                                         std::to_string(size.height() * scale) + "x24"});
    }
    server.insert(server.end(), {"-noreset", "-nolisten", "tcp"});
    const Started xvfb = startAndReadLine(server);
    xvfbPid_ = xvfb.pid;
    setenv("DISPLAY", (":" + xvfb.line).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);

    if (sessionBus) {
        const Started bus =
            startAndReadLine({"dbus-daemon", "--session", "--nofork", "--print-address=3"});
        busPid_ = bus.pid;
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.line.c_str(), 1);
    } else {
        // A socket path inside the temporary folder where nothing listens.
        const std::string nowhere = "unix:path=" + (dir_.path() / "no-bus").string();
        setenv("DBUS_SESSION_BUS_ADDRESS", nowhere.c_str(), 1);
    }

    // Qt starts the launcher it finds on PATH with the URL as its one
    // argument; this one keeps each argument list, NUL-separated, in a file
    // of its own.
    fs::create_directories(dir_.path() / "bin");
    fs::create_directories(dir_.path() / "calls");
    const fs::path xdgOpen = dir_.path() / "bin" / "xdg-open";
    {
        std::ofstream script(xdgOpen);
        // The script writes to "<record>.part" and then renames it, so a reader never sees a
        // half-written list. Names begin with the time in nanoseconds, followed by the shell's
        // pid.
        script << "#!/bin/sh\n"
               << "record=\"" << (dir_.path() / "calls").string() << "/$(date +%s%N)-$$\"\n"
               << "printf '%s\\0' \"$@\" > \"$record.part\" && mv \"$record.part\" \"$record\"\n";
    }
    // owner_all includes execute permission, which lets the script run from PATH.
    fs::permissions(xdgOpen, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    std::string searched = (dir_.path() / "bin").string();
    if (path != nullptr) {
        searched += ':';
        searched += path;
    }
    setenv("PATH", searched.c_str(), 1);

    // Set only after every step has succeeded, so current() never returns a half-built desktop.
    currentDesktop = this;
}

PrivateDesktop::~PrivateDesktop() {
    currentDesktop = nullptr;
    // The bus is stopped before the display.
    stop(busPid_);
    stop(xvfbPid_);
}

PrivateDesktop& PrivateDesktop::current() {
    if (currentDesktop == nullptr) {
        fail("no private desktop in this process");
    }
    return *currentDesktop;
}

std::vector<std::vector<std::string>> PrivateDesktop::xdgOpenCalls() const {
    std::vector<fs::path> records;
    for (const auto& entry : fs::directory_iterator(dir_.path() / "calls")) {
        // Skips lists that are still being written.
        if (entry.path().extension() != ".part") {
            records.push_back(entry.path());
        }
    }
    // Sorting by name orders the records by the timestamp that starts each name.
    std::sort(records.begin(), records.end());
    std::vector<std::vector<std::string>> calls;
    for (const fs::path& record : records) {
        std::ifstream in(record, std::ios::binary);
        const std::string contents{std::istreambuf_iterator<char>(in), {}};
        std::vector<std::string> arguments;
        std::size_t start = 0;
        // Each argument ends with a NUL. Bytes after the last NUL are dropped, and a call with no
        // arguments yields an empty list.
        for (std::size_t end; (end = contents.find('\0', start)) != std::string::npos;
             start = end + 1) {
            arguments.push_back(contents.substr(start, end - start));
        }
        calls.push_back(std::move(arguments));
    }
    return calls;
}

void PrivateDesktop::forgetXdgOpenCalls() const {
    for (const auto& entry : fs::directory_iterator(dir_.path() / "calls")) {
        // Removes ".part" files as well as finished records.
        fs::remove(entry.path());
    }
}

} // namespace lumenkite::app::testing
