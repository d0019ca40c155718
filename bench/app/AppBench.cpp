// What the application adds to the work of its tools, each figure against a
// baseline measured in the same run, rounds alternating between the two so
// that both meet the same machine. Every figure prints one markdown row:
//   | what | figure | baseline | ratio | goal | met |
//
//   app_bench parse <plain zipapp> <rounds>   title shown vs yt-dlp run directly
//   app_bench parse-updated <data folder> <rounds>  an updated yt-dlp vs the bundled one
//   app_bench download <folder> <file> <rounds> "已保存：" vs yt-dlp run directly
//   app_bench fragments hls|dash <MiB/s> <rounds>  fragments at once vs one at a time
//   app_bench flood <seconds>                 event-loop delay under 100,000 lines/s
//   app_bench peak-memory                     a 20,000,000-byte line vs idle
//   app_bench progress-flood <megabytes>      progress lines at full speed vs idle
//   app_bench long-lines                      40 lines of 16,000,000 bytes vs idle
//   app_bench cancel <rounds>                 button to "已取消"
//   app_bench prepared <rounds>               click after a prepared yt-dlp vs run cold
//   app_bench play-start <rounds>             event-loop delay while playback starts vs idle
//   app_bench start <lumenkite_probed> <bare_window> <rounds>  first frame, idle memory
//
// LUMENKITE_BENCH_VERBOSE=1 prints the rounds of parse, download and start-up,
// and the processors each ran on, on standard error.
//
// The figures that need the window run the real LumenkiteApp on the platform
// named by QT_QPA_PLATFORM (scripts/bench uses offscreen for all of them).
#include "app/App.h"
#include "app/MediaSide.h"
#include "bench/Processors.h"
#include "bench/Statistics.h"
#include "commands/Commands.h"
#include "tests/model/VideoModelTesting.h"
#include "tests/support/Loopback.h"
#include "tests/support/ProcessTable.h"
#include "tests/support/QtWait.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using lumenkite::VideoModel;
using lumenkite::app::ContentView;
using lumenkite::app::LumenkiteApp;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using lumenkite::bench::median;

// The mean of the fastest quarter of the rounds. On a shared machine noise
// only ever adds time, so the fastest rounds of each side are the ones least
// disturbed, and the two stay comparable from run to run where medians
// wander with the load. The single fastest round of a side is itself a
// matter of luck (tool runs swing by a third here, and the application's
// start, which touches more fresh memory than the bare window's, by a
// quarter); a few of the fastest together are not.
double fastestQuarter(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t count = std::max<std::size_t>(1, values.size() / 4);
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += values[i];
    }
    return sum / static_cast<double>(count);
}

// The tools run with glibc's allocator on fixed thresholds, on both sides of
// a comparison alike (they inherit this process's environment, which is
// read at exec; this process's own allocator is already set up). Left to
// glibc's sliding threshold, a download by yt-dlp took either about 22,000
// or about 32,000 page faults, depending on how its block sizes and frees
// fell in time, at some 12 µs a fault here a tenth of its run; which side
// got more of the cheaper runs changed from one build of the benchmark to
// the next. Fixed, every run takes about 14,000.
void fixToolAllocator() {
    ::setenv("GLIBC_TUNABLES",
             "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=67108864", 1);
}

// Where a round runs. Some of this machine's processors run at half speed
// for minutes at a time, and a tool run that landed on one took half again
// as long, on either side of a comparison. So before each round a short
// piece of arithmetic on every processor picks those at full speed, and the
// round places everything itself, the same for every side: the children
// already running (the loopback server) on the fastest, every tool run of
// the round, with the thread that starts and reads it, on the next, and the
// rest of this process on the others.
struct Placement {
    int tool = -1;
    std::vector<int> rest;
};

// The processors at full speed right now, fastest first; at least four
// where there are as many.
std::vector<int> fastProcessorsForRound() {
    const auto fast = lumenkite::bench::fastProcessorsNow(4);
    if (std::getenv("LUMENKITE_BENCH_VERBOSE") != nullptr) {
        std::fprintf(stderr, "processors, fastest first:");
        for (int cpu : fast) {
            std::fprintf(stderr, " %d", cpu);
        }
        std::fprintf(stderr, "\n");
    }
    return fast;
}

Placement placeRound() {
    namespace bench = lumenkite::bench;
    const auto fast = fastProcessorsForRound();
    Placement placement;
    if (fast.size() >= 3) {
        for (const auto& child : bench::childProcesses()) {
            bench::keepOn(child, {fast[0]});
        }
        placement.tool = fast[1];
        placement.rest.assign(fast.begin() + 2, fast.end());
    } else {
        placement.rest = fast;
    }
    bench::keepOn("self", placement.rest);
    return placement;
}

// While it lives, the calling thread sits on the round's tool processor, so
// that a tool started meanwhile, and a thread started to read it, run there.
class OnToolProcessor {
public:
    explicit OnToolProcessor(const Placement& placement) : placement_(placement) {
        lumenkite::bench::pinTo(placement_.tool);
    }
    ~OnToolProcessor() { release(); }
    OnToolProcessor(const OnToolProcessor&) = delete;
    OnToolProcessor& operator=(const OnToolProcessor&) = delete;
    // Back among the rest before the end, the tool staying where it is.
    void release() {
        if (placement_.tool >= 0) {
            lumenkite::bench::keepThreadOn(placement_.rest);
        }
    }

private:
    const Placement& placement_;
};

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index =
        static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void row(const std::string& what, const std::string& figure, const std::string& baseline,
         const std::string& ratio, const std::string& goal, bool met) {
    std::printf("| %s | %s | %s | %s | %s | %s |\n", what.c_str(), figure.c_str(), baseline.c_str(),
                ratio.c_str(), goal.c_str(), met ? "yes" : "**no**");
    std::fflush(stdout);
}

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string selfPath() {
    return fs::read_symlink("/proc/self/exe").string();
}

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == field) {
            status >> value;
            break;
        }
        status.ignore(4096, '\n');
    }
    return value;
}

// --- Children run directly, as a user would from a terminal ----------------

struct Spawned {
    pid_t pid = 0;
    int output = -1; // standard output (and error, when asked) of the child
};

Spawned spawnChild(const std::string& program, const std::vector<std::string>& arguments,
                   bool mergeError, const std::vector<std::string>& extraEnvironment = {}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (mergeError) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<std::string> strings{program};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    // `extraEnvironment` entries replace the inherited ones of the same name.
    std::vector<std::string> environment(extraEnvironment);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view inherited(*entry);
        const auto replaced = [&](const std::string& extra) {
            const auto name = extra.substr(0, extra.find('=') + 1);
            return inherited.starts_with(name);
        };
        if (std::none_of(extraEnvironment.begin(), extraEnvironment.end(), replaced)) {
            environment.emplace_back(inherited);
        }
    }
    std::vector<char*> envp;
    for (auto& s : environment) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    Spawned child;
    const int error =
        posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (error != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    }
    child.output = fds[0];
    return child;
}

// Reads the child's output to its end and returns it with the exit status;
// `onOutput`, when set, sees the output read so far after each read.
std::pair<std::string, int> finish(const Spawned& child,
                                   const std::function<void(const std::string&)>& onOutput = {}) {
    std::string output;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(child.output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        if (output.size() < (1U << 26)) {
            output.append(buffer, static_cast<std::size_t>(n));
        }
        if (onOutput) {
            onOutput(output);
        }
    }
    ::close(child.output);
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {std::move(output), WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

// `program` started as the application starts a tool, its output on one
// pipe for both streams. The child gets the search path and unbuffered output
// the application gives every tool run, so both find the same python3
// (/usr/bin/python3, for which the zipapp holds bytecode) whatever the shell
// that started the benchmark has on its PATH.
Spawned spawnTool(const std::string& program, const std::vector<std::string>& arguments) {
    const std::string tools = fs::path(program).parent_path().string();
    return spawnChild(program, arguments, true,
                      {"PATH=" + tools + ":/usr/bin:/bin:/usr/sbin:/sbin", "PYTHONUNBUFFERED=1"});
}

// Seconds from the start of `program` to its end, started and read as
// spawnTool does.
double timeDirectRun(const std::string& program, const std::vector<std::string>& arguments) {
    const auto start = Clock::now();
    const auto [output, status] = finish(spawnTool(program, arguments));
    const double seconds = secondsSince(start);
    if (status != 0) {
        throw std::runtime_error(program + " failed (" + std::to_string(status) + "):\n" +
                                 output.substr(0, 2000));
    }
    return seconds;
}

// --- The real window -------------------------------------------------------

// The application as main() builds it, with a quit that needs no answer.
class Window {
public:
    explicit Window(lumenkite::ModelDependencies dependencies)
        : app_(std::move(dependencies), quitWithoutAnswer()) {
        app_.show();
        settle(200);
    }

    VideoModel& model() { return *app_.model(); }
    ContentView& view() { return *app_.contentView(); }

    template <typename Widget> Widget* find(const char* name) {
        auto* widget = app_.window()->findChild<Widget*>(QString::fromLatin1(name));
        if (widget == nullptr) {
            throw std::runtime_error(std::string("no widget ") + name);
        }
        return widget;
    }

    // Runs the event loop until `shown` holds and returns the moment it
    // did; `shown` reads the widgets, so the moment is that of the refresh
    // that showed it. Call right after the action that changes the model.
    Clock::time_point waitUntil(const std::function<bool()>& shown, double timeout = 120) {
        const auto at = lumenkite::testing::waitUntil(
            shown, std::chrono::milliseconds(static_cast<long long>(timeout * 1000)));
        if (!at) {
            throw std::runtime_error(
                "the window did not show the expected state in time; status: " +
                find<QLabel>("statusLabel")->text().toStdString() +
                "; log: " + model().log().substr(0, 2000));
        }
        return *at;
    }

    // Parses `url` as a user does and waits for the title to show.
    void parse(const std::string& url) {
        model().setInput(url);
        settle(50); // the parse button is enabled by the refresh that follows
        auto* title = find<QLabel>("titleLabel");
        find<QPushButton>("parseButton")->click();
        waitUntil([&] { return title->isVisible() && !title->text().isEmpty(); });
    }

    static void settle(int milliseconds) {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    }

private:
    static LumenkiteApp::Options quitWithoutAnswer() {
        LumenkiteApp::Options options;
        options.ask = [] { return lumenkite::app::QuitAnswer::endAndQuit; };
        options.endApplication = [] {};
        return options;
    }

    LumenkiteApp app_;
};

// The desktop's dependencies with the tools of `resourceDirectory`.
lumenkite::ModelDependencies dependencies(const fs::path& resourceDirectory = {}) {
    lumenkite::ModelDependencies result = lumenkite::app::desktopDependencies();
    if (!resourceDirectory.empty()) {
        result.resourceDirectory = resourceDirectory;
    }
    return result;
}

// A resource directory whose Tools hold the real task-host, ffmpeg, ffprobe
// and deno and, as yt-dlp, a script that runs `command`.
class FakeTools {
public:
    FakeTools(const fs::path& realTools, const std::string& command) {
        const fs::path tools = folder_.path() / "Tools";
        fs::create_directories(tools);
        for (const char* name : {"task-host", "ffmpeg", "ffprobe", "deno"}) {
            fs::create_symlink(fs::canonical(realTools / name), tools / name);
        }
        // The deno launcher starts the binary beside the tools directory.
        fs::create_symlink(fs::canonical(realTools / ".." / "deno"), folder_.path() / "deno");
        lumenkite::testing::writeFile(tools, "yt-dlp", "#!/bin/sh\n" + command + "\n");
        fs::permissions(tools / "yt-dlp",
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }
    fs::path resourceDirectory() const { return folder_.path(); }

private:
    lumenkite::testing::TempDir folder_;
};

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// Seconds from a click on "解析链接" to the title shown; the click, and the
// tool it starts, on the round's tool processor.
double timeParseClick(Window& window, const Placement& placement) {
    auto* parse = window.find<QPushButton>("parseButton");
    auto* title = window.find<QLabel>("titleLabel");
    OnToolProcessor onTool(placement);
    const auto start = Clock::now();
    parse->click();
    onTool.release();
    const auto shown =
        window.waitUntil([&] { return title->isVisible() && !title->text().isEmpty(); });
    return std::chrono::duration<double>(shown - start).count();
}

// --- Figures ---------------------------------------------------------------

int parseFigure(const std::string& plainZipapp, int rounds) {
    fixToolAllocator();
    lumenkite::testing::LoopbackServer server(lumenkite::testing::Media::root());
    const std::string url = server.url(lumenkite::testing::Media::mp4());
    Window window(dependencies());
    const fs::path tools = window.model().toolDirectory();
    const auto arguments = lumenkite::Commands::info(url, tools, lumenkite::BrowserSession::none);
    window.model().setInput(url);

    Placement placement;
    auto parseInWindow = [&] {
        lumenkite::VideoModelTesting::setInfo(window.model(), std::nullopt);
        window.settle(10);
        return timeParseClick(window, placement);
    };
    // One untimed round of each warms the file cache and the interpreter.
    parseInWindow();
    timeDirectRun((tools / "yt-dlp").string(), arguments);
    timeDirectRun(plainZipapp, arguments);

    std::vector<double> ours, direct, plain;
    const std::function<void()> runs[] = {
        [&] { ours.push_back(parseInWindow()); },
        [&] {
            const OnToolProcessor onTool(placement);
            direct.push_back(timeDirectRun((tools / "yt-dlp").string(), arguments));
        },
        [&] {
            const OnToolProcessor onTool(placement);
            plain.push_back(timeDirectRun(plainZipapp, arguments));
        },
    };
    // The order turns by one each round, so that each of the three follows
    // each of the others equally often.
    for (int round = 0; round < rounds; ++round) {
        placement = placeRound();
        for (int i = 0; i < 3; ++i) {
            runs[(round + i) % 3]();
        }
    }
    if (std::getenv("LUMENKITE_BENCH_VERBOSE") != nullptr) {
        for (int round = 0; round < rounds; ++round) {
            std::fprintf(stderr,
                         "parse round %d: window %.3f s, direct %.3f s, plain zipapp %.3f s\n",
                         round, ours[round], direct[round], plain[round]);
        }
    }
    const double a = fastestQuarter(ours), b = fastestQuarter(direct), c = fastestQuarter(plain);
    row("parse of a loopback link, button to title shown",
        format("%.3f s", a) + " (mean of the fastest quarter of " + std::to_string(rounds) +
            " rounds)",
        "Tools/yt-dlp, same info command line, run directly: " + format("%.3f s", b),
        format("%.3f", a / b), "≤ 1.05", a / b <= 1.05);
    row("the same parse", format("%.3f s", a),
        "plain zipapp of the same release (no bytecode), run directly: " + format("%.3f s", c),
        format("%.3f", a / c), "≤ 0.7", a / c <= 0.7);
    return 0;
}

// One side of a comparison: a run that returns its seconds, and where they go.
struct Side {
    std::function<double()> run;
    std::vector<double>& seconds;
};

// ABBA: each side goes first in every other round, so that what the
// previous run left behind (dirty pages, a freed file) meets both.
// `beforeRound`, when set, prepares each round.
void alternate(int rounds, const std::string& what, const std::function<void()>& beforeRound,
               Side first, Side second) {
    for (int round = 0; round < rounds; ++round) {
        if (beforeRound) {
            beforeRound();
        }
        Side* order[] = {&first, &second};
        if (round % 2 != 0) {
            std::swap(order[0], order[1]);
        }
        for (Side* side : order) {
            side->seconds.push_back(side->run());
        }
        if (std::getenv("LUMENKITE_BENCH_VERBOSE") != nullptr) {
            std::fprintf(stderr, "%s round %d: %.3f s, then %.3f s\n", what.c_str(), round,
                         order[0]->seconds.back(), order[1]->seconds.back());
        }
    }
}

// The same parse with a verified update of yt-dlp in use (a copy under the
// data folder, prepared as the update prepares it) and with the bundled
// copy, in one window: between rounds the copy's folder is renamed in or
// out of use, as the model looks the copy up afresh for every job.
int parseUpdatedFigure(const fs::path& dataFolder, int rounds) {
    fixToolAllocator();
    lumenkite::testing::LoopbackServer server(lumenkite::testing::Media::root());
    const std::string url = server.url(lumenkite::testing::Media::mp4());
    lumenkite::ModelDependencies made = dependencies();
    made.dataFolder = dataFolder;
    Window window(std::move(made));
    const lumenkite::YtDlpInUse updated = window.model().ytDlpInUse();
    if (!updated.updated) {
        throw std::runtime_error("no updated yt-dlp under " + dataFolder.string());
    }
    const fs::path copy = updated.executable.parent_path();
    const fs::path away = copy.parent_path() / ("." + copy.filename().string());
    window.model().setInput(url);

    Placement placement;
    auto parseWith = [&](bool useUpdated) {
        if (fs::exists(useUpdated ? away : copy)) {
            fs::rename(useUpdated ? away : copy, useUpdated ? copy : away);
        }
        if (window.model().ytDlpInUse().updated != useUpdated) {
            throw std::runtime_error("the yt-dlp in use is not the one meant");
        }
        lumenkite::VideoModelTesting::setInfo(window.model(), std::nullopt);
        window.settle(10);
        return timeParseClick(window, placement);
    };
    // One untimed round of each warms the file cache and the interpreter.
    parseWith(true);
    parseWith(false);
    std::vector<double> withUpdate, bundled;
    alternate(
        rounds, "parse with an updated yt-dlp", [&] { placement = placeRound(); },
        Side{[&] { return parseWith(true); }, withUpdate},
        Side{[&] { return parseWith(false); }, bundled});
    parseWith(true);
    const double a = fastestQuarter(withUpdate), b = fastestQuarter(bundled);
    row("parse of a loopback link with an updated yt-dlp (" + updated.version->text() +
            ", under the data folder), button to title shown",
        format("%.3f s", a) + " (mean of the fastest quarter of " + std::to_string(rounds) +
            " rounds)",
        "the same parse in the same window with the bundled yt-dlp: " + format("%.3f s", b),
        format("%.3f", a / b), "≤ 1.05", a / b <= 1.05);
    return 0;
}

int downloadFigure(const fs::path& served, const std::string& file, int rounds) {
    fixToolAllocator();
    lumenkite::testing::LoopbackServer server(served);
    const std::string url = server.url(file);
    const double megabytes = static_cast<double>(fs::file_size(served / file)) / 1e6;
    // Saved to memory when the system has a tmpfs there, so that the disk's
    // write-back of earlier rounds does not land on later ones.
    std::optional<std::string> oldTemp;
    if (const char* temp = std::getenv("TMPDIR")) {
        oldTemp = temp;
    }
    if (fs::is_directory("/dev/shm")) {
        ::setenv("TMPDIR", "/dev/shm", 1);
    }
    lumenkite::testing::TempDir saves;
    if (oldTemp) {
        ::setenv("TMPDIR", oldTemp->c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    Window window(dependencies());
    VideoModel& model = window.model();
    lumenkite::VideoModelTesting::setFolder(model, saves.path());
    window.parse(url);
    auto* status = window.find<QLabel>("statusLabel");
    auto* download = window.find<QPushButton>("downloadButton");
    const std::string ytdlp = (model.toolDirectory() / "yt-dlp").string();

    Placement placement;
    auto downloadInWindow = [&] {
        OnToolProcessor onTool(placement);
        const auto start = Clock::now();
        download->click();
        onTool.release();
        const auto saved = window.waitUntil(
            [&] { return !model.busy() && status->text().startsWith(QStringLiteral("已保存：")); },
            600);
        const double seconds = std::chrono::duration<double>(saved - start).count();
        if (std::getenv("LUMENKITE_BENCH_VERBOSE") != nullptr && model.savedFile()) {
            std::fprintf(stderr, "saved %s, %ju bytes\nlog:\n%s\n", model.savedFile()->c_str(),
                         static_cast<std::uintmax_t>(fs::file_size(*model.savedFile())),
                         model.log().c_str());
        }
        fs::remove_all(*model.runFolder());
        window.settle(200);
        return seconds;
    };
    auto downloadDirectly = [&] {
        const fs::path runFolder = saves.path() / "direct";
        fs::create_directory(runFolder);
        const auto arguments = lumenkite::Commands::download(url, model.toolDirectory(),
                                                             lumenkite::BrowserSession::none,
                                                             model.quality(), runFolder);
        OnToolProcessor onTool(placement);
        const double seconds = timeDirectRun(ytdlp, arguments);
        onTool.release();
        fs::remove_all(runFolder);
        return seconds;
    };
    std::vector<double> ours, direct;
    alternate(rounds, "download", [&] { placement = placeRound(); }, {downloadDirectly, direct},
              {downloadInWindow, ours});
    // A download here is mostly yt-dlp's own Python work, whose single runs
    // swing by a third with the machine's load (on both sides alike).
    const double a = fastestQuarter(ours), b = fastestQuarter(direct), ratio = a / b;
    row("download of a " + format("%.0f", megabytes) + " MB loopback file, button to \"已保存：\"",
        format("%.3f s", a) + " (mean of the fastest quarter of " + std::to_string(rounds) +
            " rounds)",
        "yt-dlp, same download command line, run directly: " + format("%.3f s", b),
        format("%.3f", ratio), "≤ 1.03", ratio <= 1.03);
    return 0;
}

// What the window showed at one moment of a download: the bar, and the
// speed and time left of its transfer text ("4.00MiB/s · 剩余 00:05").
struct ShownSample {
    double seconds = 0; // steady clock
    int bar = 0;
    int barMaximum = 0;
    std::optional<double> bytesPerSecond;
    std::optional<double> secondsLeft;
};

std::optional<double> readSpeed(const std::string& text) {
    char unit[8] = {};
    double value = 0;
    if (std::sscanf(text.c_str(), "%lf%7[KMGTPi]B/s", &value, unit) == 2 ||
        std::sscanf(text.c_str(), "%lfB/s", &value) == 1) {
        const std::string_view prefix(unit);
        const std::string_view units[] = {"", "Ki", "Mi", "Gi", "Ti", "Pi"};
        for (std::size_t power = 0; power < std::size(units); ++power) {
            if (prefix == units[power]) {
                return value * std::pow(1024.0, static_cast<double>(power));
            }
        }
    }
    return std::nullopt;
}

std::optional<double> readTimeLeft(const std::string& text) {
    const std::string prefix = "剩余 ";
    const std::size_t at = text.find(prefix);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    int a = 0, b = 0, c = 0;
    const char* clock = text.c_str() + at + prefix.size();
    if (std::sscanf(clock, "%d:%d:%d", &a, &b, &c) == 3) {
        return a * 3600.0 + b * 60.0 + c;
    }
    if (std::sscanf(clock, "%d:%d", &a, &b) == 2) {
        return a * 60.0 + b;
    }
    return std::nullopt;
}

// How far what a download showed was from what happened, judged against the
// bytes the server sent (its log): the bar, and after the first tenth of
// the bytes the speed (against the bytes sent in the second before) and the
// time left (against the moment the last byte left; the text gives whole
// seconds rounded up, so "00:05" stands for more than 4 and at most 5).
struct Accuracy {
    bool forwardOnly = true;
    int timesFull = 0;
    bool fullBeforeLastByte = false;
    std::vector<double> speedErrors; // relative, one per sample showing a speed
    std::vector<double> timeErrors;  // relative, one per sample showing a time left
    int samples = 0;                 // after the first tenth, before the last byte
};

void judge(const std::vector<ShownSample>& shown,
           const std::vector<lumenkite::testing::ServedPiece>& pieces, Accuracy& accuracy) {
    if (pieces.empty()) {
        throw std::runtime_error("the server sent nothing");
    }
    double total = 0;
    for (const auto& piece : pieces) {
        total += static_cast<double>(piece.bytes);
    }
    const double end = pieces.back().seconds;
    double tenth = end;
    double sent = 0;
    for (const auto& piece : pieces) {
        sent += static_cast<double>(piece.bytes);
        if (sent >= total / 10) {
            tenth = piece.seconds;
            break;
        }
    }
    const auto sentBetween = [&](double from, double to) {
        double bytes = 0;
        for (const auto& piece : pieces) {
            if (piece.seconds > from && piece.seconds <= to) {
                bytes += static_cast<double>(piece.bytes);
            }
        }
        return bytes;
    };
    int last = 0;
    for (const ShownSample& sample : shown) {
        if (sample.barMaximum <= 0) {
            continue;
        }
        accuracy.forwardOnly = accuracy.forwardOnly && sample.bar >= last;
        if (sample.bar == sample.barMaximum && last < sample.barMaximum) {
            ++accuracy.timesFull;
            accuracy.fullBeforeLastByte = accuracy.fullBeforeLastByte || sample.seconds < end;
        }
        last = sample.bar;
        if (sample.seconds < tenth || sample.seconds >= end) {
            continue;
        }
        ++accuracy.samples;
        if (sample.bytesPerSecond) {
            const double from = std::max(pieces.front().seconds, sample.seconds - 1);
            const double truth = sentBetween(from, sample.seconds) / (sample.seconds - from);
            accuracy.speedErrors.push_back(std::abs(*sample.bytesPerSecond - truth) / truth);
            if (std::getenv("LUMENKITE_BENCH_VERBOSE") != nullptr) {
                std::fprintf(stderr, "at %.2f s of %.2f: speed shown %.2f MiB/s, sent %.2f MiB/s\n",
                             sample.seconds - pieces.front().seconds, end - pieces.front().seconds,
                             *sample.bytesPerSecond / (1 << 20), truth / (1 << 20));
            }
        }
        if (sample.secondsLeft) {
            const double truth = end - sample.seconds;
            const double low = std::max(0.0, *sample.secondsLeft - 1), high = *sample.secondsLeft;
            const double off = truth < low ? low - truth : truth > high ? truth - high : 0;
            accuracy.timeErrors.push_back(off / truth);
        }
    }
}

double shareWithin(const std::vector<double>& errors, double bound) {
    if (errors.empty()) {
        return 0;
    }
    const auto within = std::count_if(errors.begin(), errors.end(),
                                      [bound](double error) { return error <= bound; });
    return static_cast<double>(within) / static_cast<double>(errors.size());
}

// A stream cut into fragments from a server that limits every connection:
// the window's download, which fetches several fragments at once, against
// yt-dlp run directly with the same command line less that option, one
// fragment at a time as yt-dlp does by default. The window's rounds also
// give the accuracy of what it showed meanwhile.
int fragmentsFigure(const std::string& kind, double bytesPerSecond, int rounds) {
    fixToolAllocator();
    namespace testing = lumenkite::testing;
    const bool dash = kind == "dash";
    const std::string media = dash ? testing::Media::longDash() : testing::Media::longHls();
    testing::TempDir saves;
    const fs::path servedLog = saves.path() / "served.log";
    testing::LoopbackServer server(testing::Media::root(),
                                   {.bytesPerSecond = bytesPerSecond, .servedLog = servedLog});
    const std::string url = server.url(media);
    Window window(dependencies());
    VideoModel& model = window.model();
    lumenkite::VideoModelTesting::setFolder(model, saves.path() / "window");
    fs::create_directory(saves.path() / "window");
    window.parse(url);
    auto* status = window.find<QLabel>("statusLabel");
    auto* bar = window.find<QProgressBar>("progressBar");
    auto* transfer = window.find<QLabel>("transferLabel");
    auto* download = window.find<QPushButton>("downloadButton");
    const std::string ytdlp = (model.toolDirectory() / "yt-dlp").string();

    const auto piecesSince = [&](double from) {
        auto pieces = testing::readServedLog(servedLog);
        std::erase_if(pieces, [from](const auto& piece) { return piece.seconds < from; });
        return pieces;
    };
    const auto now = [] {
        return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    };
    Accuracy accuracy;
    std::uintmax_t fileBytes = 0;
    int mostAtOnce = 0;
    auto downloadInWindow = [&] {
        std::vector<ShownSample> shown;
        QTimer sampler;
        sampler.setTimerType(Qt::PreciseTimer);
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            if (!bar->isVisible()) {
                return;
            }
            const std::string text = transfer->text().toStdString();
            shown.push_back(
                {now(), bar->value(), bar->maximum(), readSpeed(text), readTimeLeft(text)});
        });
        const double from = now();
        const auto start = Clock::now();
        download->click();
        sampler.start(50);
        const auto saved = window.waitUntil(
            [&] { return !model.busy() && status->text().startsWith(QStringLiteral("已保存：")); },
            600);
        sampler.stop();
        const double seconds = std::chrono::duration<double>(saved - start).count();
        const auto pieces = piecesSince(from);
        judge(shown, pieces, accuracy);
        mostAtOnce = std::max(mostAtOnce, testing::mostConnectionsAtOnce(pieces));
        fileBytes = fs::file_size(*model.savedFile());
        fs::remove_all(*model.runFolder());
        window.settle(200);
        return seconds;
    };
    auto downloadDirectly = [&] {
        const fs::path runFolder = saves.path() / "direct";
        fs::create_directory(runFolder);
        auto arguments = lumenkite::Commands::download(url, model.toolDirectory(),
                                                       lumenkite::BrowserSession::none,
                                                       model.quality(), runFolder);
        const auto option = std::find(arguments.begin(), arguments.end(), "--concurrent-fragments");
        if (option != arguments.end()) {
            arguments.erase(option, option + 2);
        }
        const double seconds = timeDirectRun(ytdlp, arguments);
        fs::remove_all(runFolder);
        return seconds;
    };
    std::vector<double> ours, direct;
    alternate(rounds, "fragments " + kind, {}, {downloadInWindow, ours},
              {downloadDirectly, direct});
    const double a = median(ours), b = median(direct), ratio = a / b;
    const std::string what =
        dash ? "download of a DASH pair (picture in 20 fragments, sound apart, merged)"
             : "download of an HLS stream of 20 fragments";
    const std::string limit = format("%.0f MiB/s", bytesPerSecond / (1 << 20));
    row(what + format(", %.0f MB", static_cast<double>(fileBytes) / 1e6) +
            ", from a loopback server limiting each connection to " + limit +
            ", button to \"已保存：\"",
        format("%.2f s", a) + " (median of " + std::to_string(rounds) + " rounds; at most " +
            std::to_string(mostAtOnce) + " connections at once)",
        "yt-dlp, the download command line without --concurrent-fragments, run directly: " +
            format("%.2f s", b),
        format("%.3f", ratio), "≤ 0.35", ratio <= 0.35);

    const double speedMedian = median(accuracy.speedErrors);
    const double timeMedian = median(accuracy.timeErrors);
    const double speedShare = shareWithin(accuracy.speedErrors, 0.2);
    const double timeShare = shareWithin(accuracy.timeErrors, 0.2);
    const bool barMet =
        accuracy.forwardOnly && accuracy.timesFull == rounds && !accuracy.fullBeforeLastByte;
    row("progress during that download (" + std::to_string(rounds) + " rounds)",
        std::string("bar ") + (accuracy.forwardOnly ? "only forward" : "**moved back**") +
            ", full " + std::to_string(accuracy.timesFull) + " times in " + std::to_string(rounds) +
            " downloads" + (accuracy.fullBeforeLastByte ? " (**before the last byte**)" : "") +
            "; after the first 10 %, of " + std::to_string(accuracy.samples) +
            " samples 50 ms apart: speed shown in " + std::to_string(accuracy.speedErrors.size()) +
            format(", within 20 %% in %.0f %%", speedShare * 100) +
            format(" (median error %.1f %%)", speedMedian * 100) + ", time left shown in " +
            std::to_string(accuracy.timeErrors.size()) +
            format(", within 20 %% in %.0f %%", timeShare * 100) +
            format(" (median error %.1f %%)", timeMedian * 100),
        "the bytes the server sent: in the second before (speed), until the last byte (time left)",
        "—", "bar forward only, full once; median errors ≤ 20 %",
        barMet && speedMedian <= 0.2 && timeMedian <= 0.2);
    return 0;
}

// Writes `perSecond` lines a second for `seconds`, in 10 ms batches: every
// other line a progress marker, the rest ordinary log lines.
int floodChild(double perSecond, double seconds) {
    const auto start = Clock::now();
    long long written = 0;
    const auto total = static_cast<long long>(perSecond * seconds);
    std::string batch;
    while (written < total) {
        const auto due =
            std::min(total, static_cast<long long>(secondsSince(start) * perSecond) + 1);
        batch.clear();
        for (; written < due; ++written) {
            if (written % 2 == 0) {
                batch += "LK_PROGRESS: " + std::to_string(written * 100 / total) +
                         ".0%|  12.34MiB/s|00:0" + std::to_string(written % 10) + "\n";
            } else {
                batch += "[download] fragment " + std::to_string(written) +
                         " of the stream written to disk\n";
            }
        }
        for (std::size_t done = 0; done < batch.size();) {
            const ssize_t n = ::write(STDOUT_FILENO, batch.data() + done, batch.size() - done);
            if (n <= 0) {
                return 1;
            }
            done += static_cast<std::size_t>(n);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// Event-loop delays sampled by a 5 ms timer, and the largest number of view
// refreshes seen in one turn of the event loop.
class LoopProbe {
public:
    LoopProbe(ContentView& view) : view_(view) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kIntervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            if (recording_ && last_) {
                const double late =
                    std::chrono::duration<double, std::milli>(now - *last_).count() - kIntervalMs;
                delays_.push_back(std::max(0.0, late));
            }
            last_ = now;
        });
        QObject::connect(
            QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [this] {
                const int count = view_.refreshCount();
                if (recording_) {
                    ++turns_;
                    maxRefreshesPerTurn_ = std::max(maxRefreshesPerTurn_, count - refreshesAtTurn_);
                }
                refreshesAtTurn_ = count;
            });
        timer_.start();
    }
    void start() {
        delays_.clear();
        turns_ = 0;
        maxRefreshesPerTurn_ = 0;
        refreshesAtStart_ = view_.refreshCount();
        refreshesAtTurn_ = refreshesAtStart_;
        last_.reset();
        recording_ = true;
    }
    void stop() { recording_ = false; }
    const std::vector<double>& delays() const { return delays_; }
    long turns() const { return turns_; }
    int maxRefreshesPerTurn() const { return maxRefreshesPerTurn_; }
    int refreshes() const { return view_.refreshCount() - refreshesAtStart_; }

private:
    static constexpr int kIntervalMs = 5;
    ContentView& view_;
    QTimer timer_;
    bool recording_ = false;
    std::optional<Clock::time_point> last_;
    std::vector<double> delays_;
    long turns_ = 0;
    int refreshesAtStart_ = 0;
    int refreshesAtTurn_ = 0;
    int maxRefreshesPerTurn_ = 0;
};

int floodFigure(double seconds) {
    constexpr double kLinesPerSecond = 100000;
    const fs::path realTools = lumenkite::app::desktopDependencies().resourceDirectory / "Tools";
    FakeTools tools(realTools, "exec " + quoted(selfPath()) + " --flood-child " +
                                   std::to_string(static_cast<long>(kLinesPerSecond)) + " " +
                                   std::to_string(seconds));
    Window window(dependencies(tools.resourceDirectory()));
    VideoModel& model = window.model();
    model.setShowLog(true); // the worst case: the log view follows every line
    model.setInput("http://127.0.0.1:9/flood");
    auto* parse = window.find<QPushButton>("parseButton");
    LoopProbe probe(window.view());
    // Main-thread CPU time, to turn the flood into a cost per line.
    auto cpuSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    };

    std::vector<double> idle, flood;
    double idleCpu = 0, floodCpu = 0, floodWall = 0, idleWall = 0;
    long turns = 0;
    int refreshes = 0, maxPerTurn = 0;
    constexpr int kRounds = 2;
    for (int round = 0; round < kRounds; ++round) {
        probe.start();
        double cpu = cpuSeconds();
        auto start = Clock::now();
        window.settle(static_cast<int>(seconds * 1000));
        idleWall += secondsSince(start);
        idleCpu += cpuSeconds() - cpu;
        probe.stop();
        idle.insert(idle.end(), probe.delays().begin(), probe.delays().end());

        probe.start();
        cpu = cpuSeconds();
        start = Clock::now();
        parse->click();
        window.waitUntil([&] { return !model.busy(); });
        floodWall += secondsSince(start);
        floodCpu += cpuSeconds() - cpu;
        probe.stop();
        flood.insert(flood.end(), probe.delays().begin(), probe.delays().end());
        turns += probe.turns();
        refreshes += probe.refreshes();
        maxPerTurn = std::max(maxPerTurn, probe.maxRefreshesPerTurn());
    }
    const double lines = kLinesPerSecond * seconds * kRounds;
    const double p99 = percentile(flood, 0.99), p99Idle = percentile(idle, 0.99);
    const double perLine = (floodCpu - idleCpu * floodWall / idleWall) / lines * 1e6;
    row("main-thread cost of one output line under 100,000 lines/s (log shown)",
        format("p99 event-loop delay %.1f ms", p99) +
            format(", %.1f µs main-thread CPU per line", perLine) +
            format(", main thread %.0f%% busy", floodCpu / floodWall * 100) + ", " +
            std::to_string(refreshes) + " refreshes in " + std::to_string(turns) +
            " turns, at most " + std::to_string(maxPerTurn) + " per turn",
        format("the same window idle: p99 delay %.1f ms", p99Idle) +
            format(", main thread %.1f%% busy", idleCpu / idleWall * 100),
        "—", "p99 ≤ 50 ms, ≤ 1 refresh per turn", p99 <= 50 && maxPerTurn <= 1);
    return 0;
}

// Writes `lines` lines of `bytes` letters each, every one ended by a line
// feed; with `lines` 0, one line of `bytes` letters and no line feed.
int longLineChild(long long bytes, long long lines) {
    const std::string block(65536, 'x');
    const auto writeAll = [](const char* data, long long size) {
        while (size > 0) {
            const ssize_t n = ::write(STDOUT_FILENO, data, static_cast<std::size_t>(size));
            if (n <= 0) {
                return false;
            }
            data += n;
            size -= n;
        }
        return true;
    };
    for (long long line = 0; line < std::max(lines, 1LL); ++line) {
        for (long long left = bytes; left > 0;) {
            const long long size = std::min<long long>(left, static_cast<long long>(block.size()));
            if (!writeAll(block.data(), size)) {
                return 1;
            }
            left -= size;
        }
        if (lines > 0 && !writeAll("\n", 1)) {
            return 1;
        }
    }
    return 0;
}

// The peak of resident memory while a stand-in yt-dlp runs `child` for a
// parse, against the idle window.
int peakMemoryFigure(const std::string& what, const std::string& child, double goalMiB) {
    const fs::path realTools = lumenkite::app::desktopDependencies().resourceDirectory / "Tools";
    FakeTools tools(realTools, "exec " + quoted(selfPath()) + " " + child);
    Window window(dependencies(tools.resourceDirectory()));
    VideoModel& model = window.model();
    model.setInput("http://127.0.0.1:9/long-line");
    window.settle(500);
    const long idle = statusKiB("VmRSS:");
    // Start the peak afresh from what is resident now.
    bool reset = false;
    if (std::ofstream clear("/proc/self/clear_refs"); clear) {
        clear << "5";
        reset = static_cast<bool>(clear.flush());
    }
    window.find<QPushButton>("parseButton")->click();
    window.waitUntil([&] { return !model.busy(); });
    window.settle(200);
    const long peak = statusKiB("VmHWM:");
    const double grown = static_cast<double>(peak - idle) / 1024;
    row(what,
        format("VmHWM %.1f MiB", static_cast<double>(peak) / 1024) +
            format(" (idle + %.1f MiB)", grown) + (reset ? "" : ", peak not reset"),
        format("idle VmRSS %.1f MiB", static_cast<double>(idle) / 1024),
        format("%.3f", static_cast<double>(peak) / static_cast<double>(idle)),
        format("idle + %.0f MiB at most", goalMiB), grown <= goalMiB);
    return 0;
}

// Writes `bytes` of progress lines as fast as the pipe takes them, the
// percent climbing from 0 to 100 over the whole run, in blocks of 64 KiB.
int progressChild(long long bytes) {
    std::string block;
    long long written = 0;
    long long line = 0;
    const long long lines = bytes / 40; // about as long as each line below
    while (written < bytes) {
        block.clear();
        while (block.size() < 65536) {
            const double percent =
                std::min(99.9, static_cast<double>(line) * 100 / static_cast<double>(lines));
            char text[96];
            const int length =
                std::snprintf(text, sizeof text, "LK_PROGRESS: %5.1f%%|  %5.2fMiB/s|00:%02lld\n",
                              percent, static_cast<double>(line % 9000) / 100, line % 60);
            block.append(text, static_cast<std::size_t>(length));
            ++line;
        }
        for (std::size_t done = 0; done < block.size();) {
            const ssize_t n = ::write(STDOUT_FILENO, block.data() + done, block.size() - done);
            if (n <= 0) {
                return 1;
            }
            done += static_cast<std::size_t>(n);
        }
        written += static_cast<long long>(block.size());
    }
    const char last[] = "LK_PROGRESS:100.0%|  99.99MiB/s|00:00\n";
    return ::write(STDOUT_FILENO, last, sizeof last - 1) == sizeof last - 1 ? 0 : 1;
}

// The window while a download prints nothing but progress, faster than any
// window can show it: how late the event loop answers, and how much memory
// the lines take on their way, against the same window idle.
int progressFloodFigure(double megabytes) {
    const auto bytes = static_cast<long long>(megabytes * 1e6);
    const fs::path realTools = lumenkite::app::desktopDependencies().resourceDirectory / "Tools";
    FakeTools tools(realTools,
                    "exec " + quoted(selfPath()) + " --progress-child " + std::to_string(bytes));
    Window window(dependencies(tools.resourceDirectory()));
    VideoModel& model = window.model();
    model.setInput("http://127.0.0.1:9/progress");
    LoopProbe probe(window.view());

    probe.start();
    window.settle(1000);
    probe.stop();
    const std::vector<double> idle = probe.delays();
    const long idleKiB = statusKiB("VmRSS:");
    bool reset = false;
    if (std::ofstream clear("/proc/self/clear_refs"); clear) {
        clear << "5";
        reset = static_cast<bool>(clear.flush());
    }

    probe.start();
    const auto start = Clock::now();
    window.find<QPushButton>("parseButton")->click();
    window.waitUntil([&] { return !model.busy(); }, 600);
    const double seconds = secondsSince(start);
    probe.stop();
    const long peakKiB = statusKiB("VmHWM:");
    if (model.transfer() != "99.99MiB/s · 剩余 00:00") {
        throw std::runtime_error("the window does not show the last progress line: " +
                                 model.transfer());
    }
    const std::vector<double>& flood = probe.delays();
    const double p99 = percentile(flood, 0.99), p99Idle = percentile(idle, 0.99);
    const double worst = flood.empty() ? 0 : *std::max_element(flood.begin(), flood.end());
    const double grown = static_cast<double>(peakKiB - idleKiB) / 1024;
    row(format("%.0f MB of progress lines at full speed", megabytes),
        format("p99 event-loop delay %.1f ms", p99) + format(" (worst %.0f ms)", worst) +
            format(", VmHWM idle + %.1f MiB", grown) + (reset ? "" : " (peak not reset)") +
            format(", %.1f s to the end", seconds) + ", " + std::to_string(probe.refreshes()) +
            " refreshes",
        format("the same window idle: p99 delay %.1f ms", p99Idle) +
            format(", VmRSS %.1f MiB", static_cast<double>(idleKiB) / 1024),
        "—", "p99 ≤ 50 ms, VmHWM ≤ idle + 40 MiB", p99 <= 50 && grown <= 40);
    return 0;
}

int cancelFigure(int rounds) {
    const fs::path realTools = lumenkite::app::desktopDependencies().resourceDirectory / "Tools";
    // The shell is replaced by sleep, which ends at SIGINT.
    FakeTools tools(realTools, "echo ready\nexec sleep 600");
    Window window(dependencies(tools.resourceDirectory()));
    VideoModel& model = window.model();
    model.setInput("http://127.0.0.1:9/cancel");
    window.settle(50);
    auto* parse = window.find<QPushButton>("parseButton");
    auto* cancel = window.find<QPushButton>("cancelButton");
    auto* status = window.find<QLabel>("statusLabel");
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        parse->click();
        window.waitUntil(
            [&] { return model.log().find("ready") != std::string::npos && cancel->isVisible(); });
        const auto start = Clock::now();
        cancel->click();
        const auto cancelled = window.waitUntil(
            [&] { return !model.busy() && status->text() == QStringLiteral("已取消"); }, 30);
        times.push_back(std::chrono::duration<double, std::milli>(cancelled - start).count());
    }
    const double worst = *std::max_element(times.begin(), times.end());
    row("cancel of a child that obeys SIGINT, button to \"已取消\"",
        format("median %.1f ms", median(times)) + ", worst of " + std::to_string(rounds) +
            format(" %.1f ms", worst),
        "—", "—", "≤ 100 ms", worst <= 100);
    return 0;
}

// --- Playback start ---------------------------------------------------------

// One first play of a process, as after the application starts (the media
// library and Qt's media backend load then): the window idle for a second,
// then "播放" pressed on a saved file, until the first frame is drawn and a
// second after. Prints the longest the event loop did not turn while idle,
// the same while playback started, and the seconds to the first frame.
int playChild(const std::string& file) {
    Window window(dependencies());
    VideoModel& model = window.model();
    lumenkite::VideoModelTesting::setSavedFile(model, fs::path(file));
    Window::settle(300);
    LoopProbe probe(window.view());
    probe.start();
    Window::settle(1000);
    probe.stop();
    const std::vector<double> idle = probe.delays();
    probe.start();
    const auto start = Clock::now();
    window.find<QPushButton>("playButton")->click();
    window.waitUntil(
        [&] {
            auto* view = window.view().findChild<QWidget*>(QStringLiteral("playerView"));
            lumenkite::app::MediaSide* side = lumenkite::app::mediaSide();
            QObject* player =
                view != nullptr && side != nullptr ? side->mediaObjectIn(view) : nullptr;
            return player != nullptr && player->property("position").toLongLong() > 0;
        },
        60);
    const double toFrame = secondsSince(start);
    Window::settle(1000);
    probe.stop();
    const auto worst = [](const std::vector<double>& delays) {
        return delays.empty() ? 0.0 : *std::max_element(delays.begin(), delays.end());
    };
    std::printf("idle %.3f start %.3f frame %.3f\n", worst(idle), worst(probe.delays()), toFrame);
    return 0;
}

int playStartFigure(int rounds) {
    const fs::path tools = lumenkite::app::desktopDependencies().resourceDirectory / "Tools";
    const lumenkite::testing::TempDir folder;
    const std::string clip = (folder.path() / "clip.mp4").string();
    timeDirectRun((tools / "ffmpeg").string(),
                  {"-loglevel", "error", "-f", "lavfi", "-i",
                   "testsrc2=size=1280x720:rate=30:duration=20", "-f", "lavfi", "-i",
                   "sine=frequency=440:duration=20", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                   "-c:a", "aac", "-shortest", clip});
    std::vector<double> idle, start, frame;
    for (int round = 0; round < rounds; ++round) {
        const auto [output, status] = finish(spawnChild(selfPath(), {"--play-child", clip}, false));
        double idleMs = 0, startMs = 0, frameSeconds = 0;
        if (status != 0 || std::sscanf(output.c_str(), "idle %lf start %lf frame %lf", &idleMs,
                                       &startMs, &frameSeconds) != 3) {
            throw std::runtime_error("the playing window failed (" + std::to_string(status) +
                                     "): " + output.substr(0, 2000));
        }
        if (std::getenv("LUMENKITE_BENCH_VERBOSE") != nullptr) {
            std::fprintf(stderr, "play round %d: idle %.1f ms, start %.1f ms, frame %.3f s\n",
                         round, idleMs, startMs, frameSeconds);
        }
        idle.push_back(idleMs);
        start.push_back(startMs);
        frame.push_back(frameSeconds);
    }
    const double figure = median(start);
    row("longest the window does not answer while playback starts (first play of a run, "
        "\"播放\" to the first frame and a second after, 720p H.264)",
        format("%.0f ms", figure) + " (median of " + std::to_string(rounds) +
            format(" rounds, worst %.0f ms", *std::max_element(start.begin(), start.end())) +
            format("; first frame after %.2f s)", median(frame)),
        format("the same window idle: longest %.0f ms", median(idle)), "—", "≤ 100 ms",
        figure <= 100);
    return 0;
}

struct StartSample {
    double firstFrame = 0; // seconds from exec
    double residentKiB = 0;
    double anonymousKiB = 0;
};

StartSample startOnce(const std::string& program) {
    const auto start = Clock::now();
    const auto [output, status] = finish(spawnChild(program, {}, false));
    StartSample sample;
    long long frameNs = 0;
    long rss = 0;
    long anonymous = 0;
    if (status != 0 ||
        std::sscanf(output.c_str(), "first-frame-ns %lld\nrss-kib %ld\nrss-anon-kib %ld", &frameNs,
                    &rss, &anonymous) != 3) {
        throw std::runtime_error(program + " did not report its first frame (status " +
                                 std::to_string(status) + "): " + output);
    }
    const auto startNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    sample.firstFrame = static_cast<double>(frameNs - startNs) / 1e9;
    sample.residentKiB = static_cast<double>(rss);
    sample.anonymousKiB = static_cast<double>(anonymous);
    return sample;
}

int startFigure(const std::string& lumenkite, const std::string& bare, int rounds) {
    startOnce(lumenkite); // warm the file cache for both
    startOnce(bare);
    std::vector<double> ourFrame, bareFrame, ourMemory, bareMemory, ourAnonymous, bareAnonymous;
    for (int round = 0; round < rounds; ++round) {
        StartSample ours, base;
        // Both binaries, with all of their threads, on the processors at
        // full speed.
        lumenkite::bench::keepOn("self", fastProcessorsForRound());
        if (round % 2 == 0) {
            ours = startOnce(lumenkite);
            base = startOnce(bare);
        } else {
            base = startOnce(bare);
            ours = startOnce(lumenkite);
        }
        ourFrame.push_back(ours.firstFrame);
        bareFrame.push_back(base.firstFrame);
        if (std::getenv("LUMENKITE_BENCH_VERBOSE") != nullptr) {
            std::fprintf(stderr, "start round %d: ours %.1f ms, bare %.1f ms\n", round,
                         ours.firstFrame * 1000, base.firstFrame * 1000);
        }
        ourMemory.push_back(ours.residentKiB);
        bareMemory.push_back(base.residentKiB);
        ourAnonymous.push_back(ours.anonymousKiB);
        bareAnonymous.push_back(base.anonymousKiB);
    }
    // The platform the windows ran on names the rows: offscreen draws into
    // memory only, xcb talks to an X server as a user's desktop does.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string on = platform != nullptr && std::string_view(platform) == "xcb"
                               ? ", on xcb under Xvfb"
                               : ", on Qt's offscreen platform";
    const auto mib = [](double kib) { return format("%.1f MiB", kib / 1024); };
    const double memory = median(ourMemory), bareRss = median(bareMemory);
    row("resident memory idle with the window shown" + on,
        mib(memory) + " (anonymous " + mib(median(ourAnonymous)) + ")",
        "a bare Qt window with one button: " + mib(bareRss) + " (anonymous " +
            mib(median(bareAnonymous)) + ")",
        format("%.3f", memory / bareRss), "≤ 1.5", memory / bareRss <= 1.5);
    const double frame = fastestQuarter(ourFrame), bareStart = fastestQuarter(bareFrame);
    row("start to first painted frame (the application's own main)" + on,
        format("%.1f ms", frame * 1000) + " (mean of the fastest quarter of " +
            std::to_string(rounds) + " rounds)",
        "a bare Qt window with one button: " + format("%.1f ms", bareStart * 1000),
        format("%.3f", frame / bareStart), "≤ 1.5", frame / bareStart <= 1.5);
    return 0;
}

// Seconds from the start of `program` to the first output line that holds
// `marker`; the run is then read to its end, as timeDirectRun reads it.
double timeDirectUntil(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& marker) {
    const auto start = Clock::now();
    std::optional<double> seen;
    const auto [output, status] =
        finish(spawnTool(program, arguments), [&](const std::string& sofar) {
            if (seen) {
                return;
            }
            const std::size_t at = sofar.find(marker);
            if (at != std::string::npos && sofar.find('\n', at) != std::string::npos) {
                seen = secondsSince(start);
            }
        });
    if (!seen || status != 0) {
        throw std::runtime_error(program + " did not print " + marker + ":\n" +
                                 output.substr(0, 2000));
    }
    return *seen;
}

// Resident memory of a process, in KiB; 0 when it is gone.
double residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double value = 0;
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

// The yt-dlp prepared while the address waits for its click: parse click to
// title shown when the click comes 1 s, 0.5 s and at once after the address
// is pasted, and download click to the first progress shown 1 s after the
// parse, each against the same command line run directly and cold; then
// the application's own memory with and without a prepared yt-dlp, and that
// yt-dlp's.
int preparedFigure(int rounds) {
    fixToolAllocator();
    lumenkite::testing::LoopbackServer server(lumenkite::testing::Media::root());
    const std::string url = server.url(lumenkite::testing::Media::mp4());
    lumenkite::testing::TempDir saved;
    Window window(dependencies());
    VideoModel& model = window.model();
    lumenkite::VideoModelTesting::setFolder(model, saved.path());
    const fs::path tools = model.toolDirectory();
    const std::string ytdlp = (tools / "yt-dlp").string();
    const auto info = lumenkite::Commands::info(url, tools, lumenkite::BrowserSession::none);
    auto* download = window.find<QPushButton>("downloadButton");
    auto* bar = window.find<QProgressBar>("progressBar");
    auto* status = window.find<QLabel>("statusLabel");
    Placement placement;

    // The address cleared (which ends what was prepared) and pasted again.
    const auto pasteAnew = [&] {
        model.setInput("");
        lumenkite::VideoModelTesting::setInfo(model, std::nullopt);
        window.settle(300);
        const OnToolProcessor onTool(placement);
        model.setInput(url);
    };
    const auto parseAfter = [&](double delay) {
        pasteAnew();
        // "At once" is the one refresh that enables the button.
        window.settle(std::max(10, static_cast<int>(delay * 1000)));
        return timeParseClick(window, placement);
    };
    const auto parseDirectly = [&] {
        const OnToolProcessor onTool(placement);
        return timeDirectRun(ytdlp, info);
    };
    const auto downloadAfterASecond = [&] {
        parseAfter(1.0);
        window.settle(1000);
        OnToolProcessor onTool(placement);
        const auto start = Clock::now();
        download->click();
        onTool.release();
        const auto shown = window.waitUntil([&] { return bar->isVisible() && bar->value() > 0; });
        window.waitUntil([&] { return !model.busy(); });
        if (!model.savedFile()) {
            throw std::runtime_error("the download failed: " + status->text().toStdString());
        }
        return std::chrono::duration<double>(shown - start).count();
    };
    const auto downloadDirectly = [&] {
        const fs::path folder =
            saved.path() / ("direct-" + std::to_string(Clock::now().time_since_epoch().count()));
        fs::create_directory(folder);
        const auto arguments = lumenkite::Commands::download(
            url, tools, lumenkite::BrowserSession::none, model.quality(), folder);
        const OnToolProcessor onTool(placement);
        return timeDirectUntil(ytdlp, arguments, "LK_PROGRESS:");
    };

    // One untimed round of each warms the file cache.
    parseAfter(1.0);
    parseDirectly();
    downloadDirectly();

    const double delays[] = {1.0, 0.5, 0.0};
    const char* const names[] = {"1 s", "0.5 s", "at once"};
    const double goals[] = {0.3, 0.7, 1.02};
    std::vector<double> ours[3], direct[3], downloads, downloadsDirect;
    for (int i = 0; i < 3; ++i) {
        const double delay = delays[i];
        alternate(rounds, std::string("prepared parse ") + names[i],
                  [&] { placement = placeRound(); }, {[&] { return parseAfter(delay); }, ours[i]},
                  {parseDirectly, direct[i]});
    }
    alternate(rounds, "prepared download", [&] { placement = placeRound(); },
              {downloadAfterASecond, downloads}, {downloadDirectly, downloadsDirect});

    for (int i = 0; i < 3; ++i) {
        const double a = fastestQuarter(ours[i]), b = fastestQuarter(direct[i]);
        row(std::string("parse of a loopback link, click ") + names[i] +
                " after the address is pasted, to title shown, on xcb under Xvfb",
            format("%.3f s", a) + " (mean of the fastest quarter of " + std::to_string(rounds) +
                " rounds)",
            "Tools/yt-dlp, same info command line, run directly and cold: " + format("%.3f s", b),
            format("%.3f", a / b), "≤ " + format("%.2f", goals[i]), a / b <= goals[i]);
    }
    {
        const double a = fastestQuarter(downloads), b = fastestQuarter(downloadsDirect);
        row("download of a loopback file, click 1 s after the parse, to the first progress "
            "shown, on xcb under Xvfb",
            format("%.3f s", a) + " (mean of the fastest quarter of " + std::to_string(rounds) +
                " rounds)",
            "Tools/yt-dlp, same download command line, run directly and cold, to its first "
            "progress line: " +
                format("%.3f s", b),
            format("%.3f", a / b), "≤ 0.30", a / b <= 0.3);
    }

    // Memory: the application alone, then with a yt-dlp prepared and waiting.
    std::vector<double> alone, beside, preparedMemory;
    for (int round = 0; round < 5; ++round) {
        model.setInput("");
        window.settle(1500);
        alone.push_back(static_cast<double>(statusKiB("VmRSS:")));
        model.setInput(url);
        window.waitUntil(
            [&] {
                const auto task = model.preparedTask();
                return task && task->preparation().state == lumenkite::Preparation::State::ready;
            },
            60);
        window.settle(200);
        beside.push_back(static_cast<double>(statusKiB("VmRSS:")));
        double sum = 0;
        for (const pid_t pid : lumenkite::testing::descendantsNaming(ytdlp)) {
            sum += residentKiB(pid);
        }
        preparedMemory.push_back(sum);
    }
    const auto mib = [](double kib) { return format("%.1f MiB", kib / 1024); };
    const double a = median(beside), b = median(alone);
    row("resident memory of the application idle with a yt-dlp prepared and waiting, on xcb under "
        "Xvfb",
        mib(a) + " (the prepared yt-dlp and its launcher beside it: " +
            mib(median(preparedMemory)) + ")",
        "the same window with nothing prepared: " + mib(b), format("%.3f", a / b), "≤ 1.02",
        a / b <= 1.02);
    return 0;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: app_bench "
        "parse|download|fragments|flood|peak-memory|long-lines|progress-flood|cancel|prepared|"
        "play-start|"
        "start ...\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--flood-child") {
        return floodChild(std::atof(args[1].c_str()), std::atof(args[2].c_str()));
    }
    if (args.size() == 2 && args[0] == "--progress-child") {
        return progressChild(std::atoll(args[1].c_str()));
    }
    if (args.size() == 2 && args[0] == "--play-child") {
        // A window of its own, as the application's main() starts it.
        lumenkite::app::preferGStreamerBackend();
        QApplication application(argc, argv);
        lumenkite::app::applyLook(application);
        lumenkite::app::useChineseQtTexts(application);
        return playChild(args[1]);
    }
    if ((args.size() == 2 || args.size() == 3) && args[0] == "--long-line-child") {
        return longLineChild(std::atoll(args[1].c_str()),
                             args.size() == 3 ? std::atoll(args[2].c_str()) : 0);
    }
    if (args.empty()) {
        return usage();
    }
    try {
        if (args[0] == "start" && args.size() == 4) {
            return startFigure(args[1], args[2], std::atoi(args[3].c_str()));
        }
        // The windows below start as in the application's own main().
        lumenkite::app::preferGStreamerBackend();
        QApplication application(argc, argv);
        lumenkite::app::applyLook(application);
        lumenkite::app::useChineseQtTexts(application);
        if (args[0] == "parse" && args.size() == 3) {
            return parseFigure(args[1], std::atoi(args[2].c_str()));
        }
        if (args[0] == "parse-updated" && args.size() == 3) {
            return parseUpdatedFigure(args[1], std::atoi(args[2].c_str()));
        }
        if (args[0] == "download" && args.size() == 4) {
            return downloadFigure(args[1], args[2], std::atoi(args[3].c_str()));
        }
        if (args[0] == "fragments" && args.size() == 4) {
            return fragmentsFigure(args[1], std::atof(args[2].c_str()) * (1 << 20),
                                   std::atoi(args[3].c_str()));
        }
        if (args[0] == "flood" && args.size() == 2) {
            return floodFigure(std::atof(args[1].c_str()));
        }
        if (args[0] == "peak-memory" && args.size() == 1) {
            return peakMemoryFigure(
                "peak memory while a child writes 20,000,000 bytes without a line feed",
                "--long-line-child 20000000", 40);
        }
        if (args[0] == "long-lines" && args.size() == 1) {
            return peakMemoryFigure("peak memory while a child writes 40 lines of 16,000,000 bytes",
                                    "--long-line-child 16000000 40", 80);
        }
        if (args[0] == "progress-flood" && args.size() == 2) {
            return progressFloodFigure(std::atof(args[1].c_str()));
        }
        if (args[0] == "prepared" && args.size() == 2) {
            return preparedFigure(std::atoi(args[1].c_str()));
        }
        if (args[0] == "play-start" && args.size() == 2) {
            return playStartFigure(std::atoi(args[1].c_str()));
        }
        if (args[0] == "cancel" && args.size() == 2) {
            return cancelFigure(std::atoi(args[1].c_str()));
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "app_bench %s: %s\n", args[0].c_str(), failure.what());
        return 1;
    }
    return usage();
}
