#pragma once

// Test doubles for the model: a main-thread queue the test drains by hand,
// and a tools directory whose yt-dlp is a small script that plays scripted
// scenarios, run through the real task-host.

#include "model/Model.h"
#include "tests/model/VideoModelTesting.h"
#include "tests/support/Loopback.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumenkite {

namespace testing {

// Posts may come from any thread; the work runs only when the test drains,
// on the test's thread, in posting order.
class FakeMainQueue : public MainQueue {
public:
    void post(std::function<void()> work) override;

    // Runs what was queued before the call (not what that work posts).
    // Returns how many items ran.
    std::size_t drain();

    // Drains until `done` holds, waiting for new work in between. False when
    // the deadline passed first.
    bool waitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds deadline = std::chrono::seconds(60));

    std::size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> work_;
};

// A resource directory whose Tools folder holds the real task-host, trivial
// ffmpeg, ffprobe and deno (with a trivial deno binary for its launcher to
// start), and a yt-dlp script. The script plays the
// scenario named by its first argument when that reads "scenario=<name>",
// else the scenario "default", and records its own path and arguments in
// args-<name>.txt.
class FakeTools {
public:
    FakeTools();

    const std::filesystem::path& resourceDirectory() const { return dir_.path(); }
    std::filesystem::path toolDirectory() const { return dir_.path() / "Tools"; }
    // The folder the scenarios may use for hand-shake files ("$here" in a body).
    const std::filesystem::path& root() const { return dir_.path(); }

    // Prints `lines` (each followed by "\n") and exits with `status`.
    void scenario(const std::string& name, const std::vector<std::string>& lines, int status);
    // Runs `body` as a /bin/sh script; `$here` is root().
    void scenarioScript(const std::string& name, const std::string& body);
    // What the script received: its own path, then its arguments.
    std::vector<std::string> received(const std::string& name) const;

private:
    TempDir dir_;
};

// A model on a fake queue and the given resource directory, with a Downloads
// folder that is never touched.
struct ModelUnderTest {
    explicit ModelUnderTest(const std::filesystem::path& resourceDirectory);
    // Lets every job end and the model go, so no worker outlives the queue.
    ~ModelUnderTest();

    std::shared_ptr<FakeMainQueue> queue = std::make_shared<FakeMainQueue>();
    std::shared_ptr<VideoModel> model;
};

// Dependencies with only the queue and the two folders; the desktop services
// are left empty.
ModelDependencies
dependencies(std::shared_ptr<MainQueue> queue, const std::filesystem::path& resourceDirectory,
             const std::filesystem::path& downloadsFolder = "/nonexistent/Downloads");

void writeExecutable(const std::filesystem::path& path, const std::string& content);
void writeFile(const std::filesystem::path& path, const std::string& content);

} // namespace testing
} // namespace lumenkite
