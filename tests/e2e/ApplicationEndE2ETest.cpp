// The built application itself (bin/lumenkite) on an X display of its own,
// driven through the X server (xdotool) as a person would, ended while a
// download is in ffmpeg's merge, or while the yt-dlp it prepared for the
// next click waits, in each of the ways an application ends: a
// request to end (SIGTERM, SIGHUP, SIGINT), SIGKILL and a crash. No process
// of the job may outlive it by more than three seconds.
//
// The merge of the loopback DASH clip takes a few milliseconds; the test
// holds the real ffmpeg in it (SIGSTOP) once it has started, so that the
// application always ends with a grandchild of its job in the middle of its
// work.

#include "tests/e2e/E2ESupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace lumenkite::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using lumenkite::testing::LoopbackServer;
using lumenkite::testing::Media;
using lumenkite::testing::TempDir;

// The text up to its first line feed.
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The file's contents; what could be read of it when reading fails (a
// process's file in /proc fails once the process is gone).
std::string readWhole(const fs::path& file) {
    std::string text;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buffer[4096];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return text;
}

// The children of every thread of `pid`.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code error;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (fs::directory_iterator it(tasks, error), end; !error && it != end; it.increment(error)) {
        std::istringstream list(readWhole(it->path() / "children"));
        for (pid_t child = 0; list >> child;) {
            children.push_back(child);
        }
    }
    return children;
}

std::string commandLine(pid_t pid) {
    std::string text = readWhole("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// The process's short name ("python3", "ffmpeg").
std::string processName(pid_t pid) {
    std::string name = readWhole("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

// Gone, or ended and waiting to be collected.
bool hasEnded(pid_t pid) {
    const std::string stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
}

// The first process below `root` (children first) that `is`, or 0. Read
// from every process's own parent, which is exact; a thread's list of
// children may miss one that is being born.
pid_t descendant(pid_t root, const std::function<bool(pid_t)>& is) {
    const std::vector<ProcessEntry> table = processTable();
    std::vector<pid_t> below = {root};
    for (std::size_t i = 0; i < below.size(); ++i) {
        for (const auto& entry : table) {
            if (entry.parent != below[i] || entry.state == 'Z') {
                continue;
            }
            if (is(entry.pid)) {
                return entry.pid;
            }
            below.push_back(entry.pid);
        }
    }
    return 0;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline,
             std::chrono::microseconds step = 20ms) {
    const auto until = Clock::now() + deadline;
    while (!done()) {
        if (Clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(step);
    }
    return true;
}

// The environment of this process with `changes` applied ("NAME=value" sets,
// "NAME" alone removes).
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> result;
    const auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view name = nameOf(*entry);
        if (std::none_of(changes.begin(), changes.end(),
                         [&](const std::string& change) { return nameOf(change) == name; })) {
            result.emplace_back(*entry);
        }
    }
    for (const std::string& change : changes) {
        if (change.find('=') != std::string::npos) {
            result.push_back(change);
        }
    }
    return result;
}

// Starts `argv` with `environment`; its standard output and error go to
// `output` (a file), or stay ours when empty.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const fs::path& output = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
    return pid;
}

// An Xvfb display, ended with the object.
class Display {
public:
    Display() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb",         "-displayfd", "3",         "-screen", "0",
                              "1280x1024x24", "-noreset",   "-nolisten", "tcp",     nullptr};
        const int error =
            posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (error == 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(fds[0]);
        if (error != 0 || number.empty()) {
            throw std::runtime_error("Xvfb did not start (scripts/setup installs it)");
        }
        name_ = ":" + number;
    }
    ~Display() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

struct EndCase {
    const char* name;
    int signal;
    // The application takes its own way out and exits.
    bool endsByItself;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class ApplicationEnd : public ::testing::TestWithParam<EndCase> {
protected:
    void SetUp() override {
        // What the application leaves behind comes to this process, which
        // can then see every one of them end and collect it.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        fs::create_directories(home_.path() / "Downloads");
        fs::create_directories(home_.path() / ".config");
        display_ = std::make_unique<Display>();
        environment_ = environmentWith({
            "DISPLAY=" + display_->name(),
            "QT_QPA_PLATFORM=xcb",
            "HOME=" + home_.path().string(),
            "XDG_CONFIG_HOME=" + (home_.path() / ".config").string(),
            "XDG_DATA_HOME=" + (home_.path() / ".local/share").string(),
            "XDG_CACHE_HOME=" + (home_.path() / ".cache").string(),
            "DBUS_SESSION_BUS_ADDRESS",
            "WAYLAND_DISPLAY",
            "XAUTHORITY",
        });
    }

    void TearDown() override {
        if (application_ > 0 && ::waitpid(application_, nullptr, WNOHANG) == 0) {
            ::kill(application_, SIGKILL);
            ::waitpid(application_, nullptr, 0);
        }
        if (group_ > 0) {
            for (const pid_t pid : jobLeft(group_)) {
                ::kill(pid, SIGKILL);
            }
        }
        waitFor(
            [&] {
                collectOrphans();
                return group_ <= 0 || jobLeft(group_).empty();
            },
            5s);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    // Runs xdotool on the application's display and returns what it wrote.
    std::string xdotool(const std::vector<std::string>& arguments) {
        const fs::path out = home_.path() / "xdotool.out";
        fs::remove(out);
        std::vector<std::string> argv = {"timeout", "60", "xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const pid_t pid = spawn(argv, environment_, out);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "xdotool " << arguments.front() << ": " << readWhole(out);
        return readWhole(out);
    }

    // yt-dlp of the application's job, or 0: the Python that runs it (which
    // renames itself "yt-dlp"), not the launcher that started it. With
    // `mark`, only one whose command line holds it as well: a yt-dlp
    // prepared for the download waits beside the parse's, or after it.
    pid_t runningTool(const std::string& mark = "yt-dlp") const {
        return descendant(application_, [&mark](pid_t pid) {
            const std::string line = commandLine(pid);
            return processName(pid) != "task-host" && line.find("yt-dlp") != std::string::npos &&
                   line.find(mark) != std::string::npos;
        });
    }

    // Opens the application and types `address` into its address field.
    void openAndType(const std::string& address) {
        application_ = spawn({LUMENKITE_APP_BINARY}, environment_, home_.path() / "app.log");
        const std::string window =
            firstLine(xdotool({"search", "--sync", "--onlyvisible", "--name", "Lumenkite"}));
        ASSERT_FALSE(window.empty()) << readWhole(home_.path() / "app.log");

        // Without a window manager nothing has the keyboard yet: a click on
        // the window's margin makes it active, with the keyboard in the
        // address field, where it starts. Keys that come before the window
        // has taken the keyboard go nowhere (a loaded machine showed the
        // address without its "h"), so the typing waits for it.
        xdotool({"mousemove", "--window", window, "6", "60", "click", "1"});
        ASSERT_TRUE(waitFor(
            [&] {
                return firstLine(xdotool({"getwindowfocus", "-f"})) == window;
            },
            20s))
            << "the window never took the keyboard";
        xdotool({"type", "--delay", "15", address});
    }

    // Opens the application, parses the DASH clip and starts its download.
    void startDownload(const std::string& address) {
        ASSERT_NO_FATAL_FAILURE(openAndType(address));
        xdotool({"key", "Return"});
        const std::string parse = "--dump-single-json";
        ASSERT_TRUE(waitFor([&] { return runningTool(parse) != 0; }, 20s)) << "no parse started";
        ASSERT_TRUE(waitFor([&] { return runningTool(parse) == 0; }, 120s))
            << "the parse never ended";
        // The window shows the result and enables the download buttons.
        std::this_thread::sleep_for(800ms);

        // The parse leaves the keyboard on 下载并播放; 下载视频 stands before it.
        xdotool({"key", "--delay", "60", "shift+Tab", "space"});
        ASSERT_TRUE(waitFor([&] { return runningTool() != 0; }, 20s))
            << "no download started: " << readWhole(home_.path() / "app.log");
    }

    // Waits for ffmpeg's merge under yt-dlp and holds it there; returns its
    // pid, or 0 when the download ended without one.
    pid_t holdTheMerge() {
        const pid_t tool = runningTool();
        pid_t merge = 0;
        waitFor(
            [&] {
                for (const pid_t child : childrenOf(tool)) {
                    const std::string line = commandLine(child);
                    if (line.find("ffmpeg") != std::string::npos &&
                        line.find(" -map ") != std::string::npos) {
                        ::kill(child, SIGSTOP);
                        merge = child;
                        return true;
                    }
                }
                return hasEnded(tool);
            },
            120s, 200us);
        return merge;
    }

    // Every process of the job's group that has not ended.
    std::vector<pid_t> jobLeft(pid_t group) const {
        std::vector<pid_t> left;
        for (const auto& entry : processTable()) {
            if (entry.group == group && entry.state != 'Z') {
                left.push_back(entry.pid);
            }
        }
        return left;
    }

    // Sends `signal` to the application and collects it, with its wait
    // status in `status`, once it has ended.
    void signalTheApplication(int signal, int& status) {
        ASSERT_EQ(::kill(application_, signal), 0);
        ASSERT_TRUE(
            waitFor([&] { return ::waitpid(application_, &status, WNOHANG) == application_; }, 20s))
            << "the application did not end";
        application_ = -1;
    }

    // Collects what came to this process from the application and has
    // ended.
    void collectOrphans() {
        for (const auto& entry : processTable()) {
            if (entry.parent == ::getpid() && entry.state == 'Z' && entry.pid != application_ &&
                entry.group == group_) {
                ::waitpid(entry.pid, nullptr, WNOHANG);
            }
        }
    }

    TempDir home_;
    std::unique_ptr<Display> display_;
    std::vector<std::string> environment_;
    pid_t application_ = -1;
    pid_t group_ = -1;
};

TEST_P(ApplicationEnd, NoProcessOfTheJobOutlivesTheApplication) {
    LoopbackServer server(Media::root(), LoopbackServer::Options{.slow = true});
    const std::string address = server.url(Media::dash());

    pid_t merge = 0;
    for (int attempt = 0; attempt < 3 && merge == 0; ++attempt) {
        if (attempt > 0) {
            // The merge was over before it could be held: a new window and a
            // new download.
            ::kill(application_, SIGKILL);
            ::waitpid(application_, nullptr, 0);
        }
        ASSERT_NO_FATAL_FAILURE(startDownload(address));
        merge = holdTheMerge();
    }
    ASSERT_NE(merge, 0) << "the merge was never caught";
    group_ = ::getpgid(merge);
    ASSERT_GT(group_, 0);
    ASSERT_GE(jobLeft(group_).size(), 2u) << "yt-dlp and ffmpeg at least";

    const EndCase& c = GetParam();
    int status = 0;
    ASSERT_NO_FATAL_FAILURE(signalTheApplication(c.signal, status));
    const auto ended = Clock::now();
    if (c.endsByItself) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "status " << status << "\n"
            << readWhole(home_.path() / "app.log");
    }

    const bool jobEnded = waitFor(
        [&] {
            collectOrphans();
            return jobLeft(group_).empty();
        },
        3s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ended);
    std::vector<ProcessEntry> left;
    for (const auto& entry : processTable()) {
        if (entry.group == group_ && entry.state != 'Z') {
            left.push_back(entry);
        }
    }
    EXPECT_TRUE(jobEnded) << "left " << took.count() << " ms after the application's end:\n"
                          << describe(left);
}

const EndCase kEndCases[] = {
    {"Sigterm", SIGTERM, true},  {"Sighup", SIGHUP, true},    {"Sigint", SIGINT, true},
    {"Sigkill", SIGKILL, false}, {"Sigsegv", SIGSEGV, false}, {"Sigabrt", SIGABRT, false},
};

// The yt-dlp the application prepares once typing has paused, waiting for a
// click that never comes.
TEST_P(ApplicationEnd, NoPreparedToolOutlivesTheApplication) {
    LoopbackServer server(Media::root());
    ASSERT_NO_FATAL_FAILURE(openAndType(server.url(Media::mp4())));
    pid_t tool = 0;
    ASSERT_TRUE(waitFor([&] { return (tool = runningTool()) != 0; }, 20s)) << "none prepared";
    // Ready and waiting, by now.
    std::this_thread::sleep_for(3s);
    ASSERT_FALSE(hasEnded(tool));
    group_ = ::getpgid(tool);
    ASSERT_GT(group_, 0);

    const EndCase& c = GetParam();
    int status = 0;
    ASSERT_NO_FATAL_FAILURE(signalTheApplication(c.signal, status));
    const bool ended = waitFor(
        [&] {
            collectOrphans();
            return jobLeft(group_).empty();
        },
        3s);
    std::vector<ProcessEntry> left;
    for (const auto& entry : processTable()) {
        if (entry.group == group_ && entry.state != 'Z') {
            left.push_back(entry);
        }
    }
    EXPECT_TRUE(ended) << describe(left);
}

INSTANTIATE_TEST_SUITE_P(Signals, ApplicationEnd, ::testing::ValuesIn(kEndCases),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace lumenkite::e2e
