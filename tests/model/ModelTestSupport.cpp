/*
 * Implements the model test doubles. FakeMainQueue stores posted work under a mutex until the test
 * thread drains it, and wakes waitFor on each post. FakeTools builds a temporary resource
 * directory whose yt-dlp is a shell dispatcher that sources a per-scenario script. ModelUnderTest
 * ties a model to such a queue and, on teardown, keeps draining until the model is gone. File
 * writes go through writeFile, which throws when writing fails.
 */
#include "tests/model/ModelTestSupport.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace lumenkite::testing {

namespace fs = std::filesystem;

void FakeMainQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    // Notifies after the lock is released, so a waiting waitFor can take the lock at once.
    posted_.notify_all();
}

std::size_t FakeMainQueue::drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        // Swapping takes the whole queue in one step. Work that the running items post waits for
        // the next drain, and the lock is free while items run, so they may post.
        batch.swap(work_);
    }
    const std::size_t count = batch.size();
    // Each item goes as soon as it has run, with what it holds, as the
    // application's event loop does.
    while (!batch.empty()) {
        std::function<void()> work = std::move(batch.front());
        batch.pop_front();
        work();
    }
    return count;
}

// Drains before each check, so `done` sees the effect of all pending work. A condition that holds
// on the last check still returns true.
bool FakeMainQueue::waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    // Some conditions change without a post (a worker marking itself
    // finished, a file appearing), so look again every few milliseconds.
    constexpr auto kRecheck = std::chrono::milliseconds(5);
    for (;;) {
        drain();
        if (done()) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return false;
        }
        std::unique_lock lock(mutex_);
        // Sleeps until new work is posted, 5 ms pass, or the deadline comes, whichever is first.
        // With a 60 s deadline, a check therefore happens at least every 5 ms.
        posted_.wait_until(lock, std::min(until, now + kRecheck),
                           [this] { return !work_.empty(); });
    }
}

std::size_t FakeMainQueue::pending() const {
    // The mutex is mutable so this const reader can lock it.
    std::lock_guard lock(mutex_);
    return work_.size();
}

void writeFile(const fs::path& path, const std::string& content) {
    // Binary mode writes the bytes unchanged, and trunc replaces any earlier content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Checked after writing, so a failed open or write throws with the path.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void writeExecutable(const fs::path& path, const std::string& content) {
    writeFile(path, content);
    // Mode 0755.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

namespace {
// Sets $here to the parent of the script's folder, which is root(). It takes the scenario name
// from a first argument "scenario=<name>", writes $0 and each argument on its own line to
// args-<name>.txt, then sources the scenario script in the same shell so that script sees $here.
constexpr const char* kDispatcher = R"(#!/bin/sh
here=$(cd "$(dirname "$0")/.." && pwd)
name=default
case "$1" in scenario=*) name=${1#scenario=} ;; esac
printf '%s\n' "$0" "$@" > "$here/args-$name.txt"
. "$here/scenarios/$name.sh"
)";
} // namespace

FakeTools::FakeTools() {
    fs::create_directories(toolDirectory());
    fs::create_directories(root() / "scenarios");
    for (const char* name : {"ffmpeg", "ffprobe", "deno"}) {
        writeExecutable(toolDirectory() / name, "#!/bin/sh\nexit 0\n");
    }
    fs::create_directories(root() / "deno");
    writeExecutable(root() / "deno" / "deno", "#!/bin/sh\nexit 0\n");
    // Links to the task-host in builtToolDirectory(), so jobs run through the real one.
    fs::create_symlink(builtToolDirectory() / "task-host", toolDirectory() / "task-host");
    writeExecutable(toolDirectory() / "yt-dlp", kDispatcher);
}

void FakeTools::scenario(const std::string& name, const std::vector<std::string>& lines,
                         int status) {
    // For lines {"a", "b"} and status 0, the .lines file holds "a\nb\n" and the script is "cat
    // …\nexit 0\n".
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    writeFile(root() / "scenarios" / (name + ".lines"), text);
    scenarioScript(name, "cat \"$here/scenarios/" + name + ".lines\"\nexit " +
                             std::to_string(status) + "\n");
}

void FakeTools::scenarioScript(const std::string& name, const std::string& body) {
    writeFile(root() / "scenarios" / (name + ".sh"), body);
}

std::vector<std::string> FakeTools::received(const std::string& name) const {
    // A scenario that never ran leaves no file, and the read then yields an empty vector.
    std::ifstream in(root() / ("args-" + name + ".txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

ModelDependencies dependencies(std::shared_ptr<MainQueue> queue, const fs::path& resourceDirectory,
                               const fs::path& downloadsFolder) {
    // Fields not set here keep their defaults.
    ModelDependencies result;
    result.mainQueue = std::move(queue);
    result.resourceDirectory = resourceDirectory;
    result.downloadsFolder = downloadsFolder;
    return result;
}

ModelUnderTest::ModelUnderTest(const fs::path& resourceDirectory)
    : model(VideoModel::create(dependencies(queue, resourceDirectory))) {}

ModelUnderTest::~ModelUnderTest() {
    std::weak_ptr<VideoModel> weak = model;
    model.reset();
    // Running jobs keep the model; it goes on the test thread once they end.
    queue->waitFor([&weak] { return weak.expired(); });
}

} // namespace lumenkite::testing
