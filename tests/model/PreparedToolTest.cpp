// The prepared tool with the real task-host, yt-dlp and ffmpeg against media
// served on 127.0.0.1: what a hand-over runs, and when the model ends it.

#include "model/PreparedTool.h"
#include "commands/Commands.h"
#include "model/Model.h"
#include "process/TimerQueue.h"
#include "process/ToolDirectory.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/Loopback.h"
#include "tests/support/ProcessTable.h"
#include "tests/support/RequireTools.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace lumenkite {
namespace {

namespace fs = std::filesystem;
using testing::descendantsNaming;
using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::Media;

// Reads the whole file as bytes; the CPU-time check below uses it on /proc stat files.
std::string readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What may differ between any two runs of the same command line: the
// browser's version in the user agent yt-dlp picks at random, and the time.
std::string withoutChance(const std::string& line) {
    // Compiled once for all calls. A user agent holding "Chrome/120.0.1" becomes "Chrome/N", and
    // "\"epoch\": 42" becomes "\"epoch\": N", so two runs' output can be compared line for line.
    static const std::regex chrome("Chrome/[0-9.]+");
    static const std::regex epoch("\"epoch\": [0-9]+");
    return std::regex_replace(std::regex_replace(line, chrome, "Chrome/N"), epoch, "\"epoch\": N");
}

// Takes the lines by value and rewrites that copy, leaving the caller's lines as they were.
std::vector<std::string> withoutChance(std::vector<std::string> lines) {
    for (auto& line : lines) {
        line = withoutChance(line);
    }
    return lines;
}

// Each test gets the built Tools folder and a loopback server serving the test media, so yt-dlp
// never needs the network.
class PreparedTool : public ::testing::Test {
protected:
    void SetUp() override {
        // Can leave the test skipped; PreparedByTheModel::SetUp checks IsSkipped right after
        // calling this.
        LUMENKITE_REQUIRE_TOOLS(lumenkite::toolsReady(tools),
                                "the built Tools folder is incomplete: run scripts/setup");
    }

    // A child prepared as the model prepares it for a parse, run on a thread
    // of its own; handed `arguments` once it is ready.
    struct PreparedRun {
        // Created with the object, before the thread starts, so the await helpers can poll its
        // preparation at once.
        std::shared_ptr<ProcessTask> task = ProcessTask::create();
        std::thread thread;
        RunResult result;

        // The child is launched through task-host with an info command for
        // prepared::kUnanswerableAddress, and held input makes it wait for a hand-over. If no
        // command could be built, the failed EXPECT_TRUE is reported and the run gets an empty
        // command line instead of crashing.
        PreparedRun(const fs::path& tools, TimerQueue* timers) {
            const auto command = prepared::command(
                tools / "yt-dlp", Commands::info(std::string(prepared::kUnanswerableAddress), tools,
                                                 BrowserSession::none));
            EXPECT_TRUE(command);
            // The lambda captures this, which is why copying is deleted below. result is written
            // on this thread and read only after join.
            thread = std::thread([this, tools, command, timers] {
                result =
                    task->run(tools / "task-host", command.value_or(std::vector<std::string>{}),
                              RunOptions{.grouped = true, .timers = timers, .heldInput = true},
                              [](std::string_view) {});
            });
        }
        // Runs when a test returns without joining, for example after a failed assertion. Closing
        // input with killNow ends the run so the join returns; a std::thread still joinable at
        // destruction would call std::terminate.
        ~PreparedRun() {
            if (thread.joinable()) {
                task->closeInput(ProcessTask::InputEnd::killNow);
                thread.join();
            }
        }
        PreparedRun(const PreparedRun&) = delete;
        PreparedRun& operator=(const PreparedRun&) = delete;

        // Polls every 10 ms for up to 60 s. It returns false on timeout rather than asserting, so
        // callers decide how to fail.
        bool awaitReady() {
            const auto until = std::chrono::steady_clock::now() + 60s;
            // Unusable, too, until the thread has launched it.
            while (task->preparation().state != Preparation::State::ready &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(10ms);
            }
            return task->preparation().state == Preparation::State::ready;
        }
        // Launched, ready or still preparing.
        bool awaitLaunch() {
            const auto until = std::chrono::steady_clock::now() + 60s;
            while (task->preparation().state == Preparation::State::unusable &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(1ms);
            }
            return task->preparation().state != Preparation::State::unusable;
        }
        // The hand-over must be accepted. The join then waits for the whole handed-over run, so
        // the returned result is final. The limit defaults to 120 s.
        RunResult handOver(const std::vector<std::string>& arguments,
                           std::chrono::milliseconds limit = 120s) {
            EXPECT_TRUE(task->handOver(arguments, limit));
            thread.join();
            return result;
        }
    };

    // The baseline: the same yt-dlp arguments run fresh through task-host, with no held input and
    // no preparation, for the hand-over's output to match.
    RunResult cold(const std::vector<std::string>& arguments) {
        std::vector<std::string> all{(tools / "yt-dlp").string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return ProcessTask::create()->run(tools / "task-host", all, RunOptions{.grouped = true},
                                          [](std::string_view) {});
    }

    fs::path tools = testing::builtToolDirectory();
    LoopbackServer server{Media::root()};
};

struct CommandCase {
    const char* name;
    std::function<std::vector<std::string>(const fs::path& tools, const LoopbackServer& server)>
        arguments;
};

// Four command lines, a success, a printed field, a missing page and an unknown option, each
// compared against its cold run. This covers exit status as well as output.
TEST_F(PreparedTool, AHandOverRunsAsTheCommandLineDoes) {
    const std::vector<CommandCase> cases = {
        {"the info of a video",
         [](const fs::path& dir, const LoopbackServer& site) {
             return Commands::info(site.url(Media::mp4()), dir, BrowserSession::none);
         }},
        {"a title printed",
         [](const fs::path& dir, const LoopbackServer& site) {
             std::vector<std::string> line = Commands::base(dir);
             for (const char* word : {"--skip-download", "--print", "%(title)s|%(ext)s", "--"}) {
                 line.emplace_back(word);
             }
             line.push_back(site.url(Media::mp4()));
             return line;
         }},
        {"a page that is not there",
         [](const fs::path& dir, const LoopbackServer& site) {
             return Commands::info(site.url("missing.mp4"), dir, BrowserSession::none);
         }},
        {"an option yt-dlp does not know",
         [](const fs::path& dir, const LoopbackServer& site) {
             std::vector<std::string> line = Commands::base(dir);
             line.emplace_back("--no-such-option");
             line.emplace_back("--");
             line.push_back(site.url(Media::mp4()));
             return line;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> arguments = c.arguments(tools, server);
        // The cold run is done once per case and reused for both hand-over timings.
        const RunResult expected = cold(arguments);
        // Handed over once ready, and at once, while it is still loading:
        // then it skips its warming and the run does all of it.
        for (const bool atOnce : {false, true}) {
            SCOPED_TRACE(atOnce ? "handed over at once" : "handed over once ready");
            // No timer queue is passed, so the 120 s limit of handOver is left to the task's own
            // timing.
            PreparedRun run(tools, nullptr);
            ASSERT_TRUE(atOnce ? run.awaitLaunch() : run.awaitReady());
            if (atOnce) {
                // Proves this branch really hands over before readiness, not after a fast warm-up.
                ASSERT_EQ(run.task->preparation().state, Preparation::State::preparing);
            }
            const RunResult handedOver = run.handOver(arguments);
            EXPECT_EQ(handedOver.status, expected.status);
            EXPECT_FALSE(handedOver.cancelled);
            // Only the random browser version and the time may differ; every other output line
            // must match in order.
            EXPECT_EQ(withoutChance(handedOver.lines), withoutChance(expected.lines));
            // Guards against a vacuous pass where both runs print nothing.
            EXPECT_FALSE(expected.lines.empty());
        }
    }
}

TEST_F(PreparedTool, AHandedOverRunIsCancelledAsAnyOther) {
    // A slow server keeps the large download in progress long enough to cancel it mid-transfer.
    LoopbackServer slow{Media::root(), LoopbackServer::Options{.slow = true}};
    testing::TempDir folder;
    const auto arguments = Commands::download(slow.url(Media::large()), tools, BrowserSession::none,
                                              Quality::best, folder.path());
    PreparedRun run(tools, nullptr);
    ASSERT_TRUE(run.awaitReady());
    ASSERT_TRUE(run.task->handOver(arguments, 120s));
    // Under way: the file has begun to arrive.
    const auto until = std::chrono::steady_clock::now() + 60s;
    // Waits up to 60 s for the first file to appear in the target folder, as proof that yt-dlp is
    // really downloading when the cancel comes.
    while (fs::is_empty(folder.path()) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    run.task->cancel(CancelReason::user);
    run.thread.join();
    EXPECT_TRUE(run.result.cancelled);
    EXPECT_FALSE(run.result.timedOut);
    // A cancelled run must not report success.
    EXPECT_NE(run.result.status, 0);
    ASSERT_FALSE(run.result.lines.empty());
    // yt-dlp's own words for an interrupt, as on the command line.
    EXPECT_EQ(run.result.lines.back(), "ERROR: Interrupted by user");
    // No process whose command names the Tools path may outlive the cancel.
    EXPECT_TRUE(descendantsNaming(tools.string()).empty());
}

// The timers are manual, so time passes only through advance. This makes the 5 s limit exact and
// independent of the machine's speed.
TEST_F(PreparedTool, TheTimeLimitCountsFromTheHandOver) {
    LoopbackServer slow{Media::root(), LoopbackServer::Options{.slow = true}};
    testing::TempDir folder;
    TimerQueue timers(TimerQueue::Time::manual);
    PreparedRun run(tools, &timers);
    ASSERT_TRUE(run.awaitReady());
    // Waiting is not running: no limit is counting yet.
    timers.advance(24h);
    ASSERT_EQ(run.task->preparation().state, Preparation::State::ready);

    ASSERT_TRUE(
        run.task->handOver(Commands::download(slow.url(Media::large()), tools, BrowserSession::none,
                                              Quality::best, folder.path()),
                           5s));
    // At 4 s the limit has not run out. The state is already unusable because the hand-over used
    // up the preparation.
    timers.advance(4s);
    EXPECT_EQ(run.task->preparation().state, Preparation::State::unusable);
    // Reaching 5 s since the hand-over triggers the limit; the earlier 24 h do not count.
    timers.advance(1s);
    // The interrupt has gone; the kill would follow two seconds later.
    timers.advance(2s);
    // The join returns only once the timed-out run has ended, so both flags are final here.
    run.thread.join();
    EXPECT_TRUE(run.result.cancelled);
    EXPECT_TRUE(run.result.timedOut);
}

// --- The model --------------------------------------------------------------

class PreparedByTheModel : public PreparedTool {
public:
    // The model gets the fake main queue, the built resource folder and the fixture's manual
    // timers, so tests drive both its posted work and its delays.
    void SetUp() override {
        PreparedTool::SetUp();
        // A skipped base SetUp leaves model null; TearDown then has nothing to wait for, since the
        // weak pointer is already expired.
        if (IsSkipped()) {
            return;
        }
        auto dependencies = testing::dependencies(queue, resources);
        dependencies.timers = timers;
        model = VideoModel::create(std::move(dependencies));
    }
    // Drops the fixture's reference and keeps running the fake main queue until the model is
    // really destroyed. The next test thus starts without the old model's tasks or children.
    void TearDown() override {
        std::weak_ptr<VideoModel> weak = model;
        model.reset();
        queue->waitFor([&weak] { return weak.expired(); });
    }

    // The processes of the model's tools.
    std::vector<pid_t> toolProcesses() const { return descendantsNaming(tools.string()); }

    // Waits on the fake main queue, 60 s by default, so work the model posts keeps running while
    // the condition is checked.
    bool eventually(const std::function<bool()>& done, std::chrono::milliseconds deadline = 60s) {
        return queue->waitFor(done, deadline);
    }

    // The model may have no prepared task at all; that counts as not ready.
    bool awaitPreparedReady() {
        return eventually([this] {
            const auto task = model->preparedTask();
            return task && task->preparation().state == Preparation::State::ready;
        });
    }

    // Asserts inside a helper only return from the helper, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE. On failure the model's error and log are printed to show why the
    // parse did not finish.
    void parseToTheEnd() {
        model->parse();
        ASSERT_TRUE(model->busy());
        ASSERT_TRUE(eventually([this] { return !model->busy(); }, 150s));
        // The exact status sentence the model shows when a parse has finished.
        ASSERT_EQ(model->status(), "解析完成，选择下载或播放。")
            << model->error().value_or("") << "\n"
            << model->log();
    }

    fs::path resources = testing::builtResourceDirectory();
    std::shared_ptr<testing::FakeMainQueue> queue = std::make_shared<testing::FakeMainQueue>();
    std::shared_ptr<TimerQueue> timers = std::make_shared<TimerQueue>(TimerQueue::Time::manual);
    std::shared_ptr<VideoModel> model;
};

// The prepared task must be the one the parse takes. Afterwards the model holds a different
// prepared task, for the download.
TEST_F(PreparedByTheModel, APastedAddressIsPreparedAndItsParseTakesIt) {
    model->setInput(server.url(Media::mp4()));
    const auto prepared = model->preparedTask();
    ASSERT_TRUE(prepared);
    ASSERT_TRUE(awaitPreparedReady());
    // Exactly two processes: task-host and the yt-dlp it holds waiting.
    EXPECT_EQ(toolProcesses().size(), 2U) << "the launcher and the waiting yt-dlp";

    ASSERT_NO_FATAL_FAILURE(parseToTheEnd());
    EXPECT_EQ(model->info()->title, "clip");
    // After the parse, one for the download.
    ASSERT_TRUE(model->preparedTask());
    EXPECT_NE(model->preparedTask(), prepared);
}

// Feeds the address one character at a time, as typing would.
TEST_F(PreparedByTheModel, TypingIsPreparedForOnlyOnceItPauses) {
    const std::string address = server.url(Media::mp4());
    for (std::size_t length = 1; length <= address.size(); ++length) {
        model->setInput(address.substr(0, length));
    }
    EXPECT_FALSE(model->preparedTask());
    // Ticks the manual timers; drain then runs whatever work they posted to the main queue.
    timers->advance(300ms);
    queue->drain();
    // 300 ms after the last keystroke, still nothing is prepared.
    EXPECT_FALSE(model->preparedTask());
    timers->advance(100ms);
    queue->drain();
    // By 400 ms in total it is, so the pause the model waits for lies between 300 and 400 ms.
    EXPECT_TRUE(model->preparedTask());
}

TEST_F(PreparedByTheModel, WaitingCostsNoTime) {
    model->setInput(server.url(Media::mp4()));
    ASSERT_TRUE(awaitPreparedReady());
    const auto cpuTime = [](pid_t pid) {
        // Reads the kernel's per-process stat line for this pid.
        const std::string stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
        // Parsing resumes after the last ')' because the process name in parentheses may itself
        // hold spaces or parentheses. Words then start at stat field 3, so index 11 is field 14
        // (utime) and index 12 is field 15 (stime), both in clock ticks.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
        return std::stoll(words.at(11)) + std::stoll(words.at(12)); // utime, stime
    };
    std::map<pid_t, long long> before;
    for (const pid_t pid : toolProcesses()) {
        before[pid] = cpuTime(pid);
    }
    // One second of waiting must add not a single tick of CPU time to any of the tool processes.
    std::this_thread::sleep_for(1s);
    for (const auto& [pid, spent] : before) {
        EXPECT_EQ(cpuTime(pid), spent) << "process " << pid;
    }
}

struct EndingCase {
    const char* name;
    std::function<void(PreparedByTheModel&)> end;
};

// Each way the model can stop needing its prepared child must drop the task and leave no tool
// process behind within 10 s.
TEST_F(PreparedByTheModel, EveryEndOfItsUseEndsItAndLeavesNoProcess) {
    const std::vector<EndingCase> cases = {
        {"the address stops validating", [](PreparedByTheModel& t) { t.model->setInput("视频"); }},
        {"another job starts",
         [](PreparedByTheModel& t) {
             // A different job, here yt-dlp --version, ends the prepared child even though it is
             // unrelated to the address.
             t.model->start({"--version"}, 10s, nullptr);
             EXPECT_TRUE(t.eventually([&t] { return !t.model->busy(); }));
         }},
        {"it waited two minutes",
         [](PreparedByTheModel& t) {
             // At 119 s the prepared task is still held; the next second reaches two minutes of
             // waiting and ends it.
             t.timers->advance(119s);
             t.queue->drain();
             EXPECT_TRUE(t.model->preparedTask());
             t.timers->advance(1s);
             t.queue->drain();
         }},
        {"the model goes",
         [](PreparedByTheModel& t) {
             std::weak_ptr<VideoModel> weak = t.model;
             t.model.reset();
             // Nothing else may keep the model alive, or its child would outlive it.
             EXPECT_TRUE(weak.expired());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case after the first finds model reset at the bottom of the loop, so a fresh model
        // is built with the same queue and timers.
        if (!model) {
            auto dependencies = testing::dependencies(queue, resources);
            dependencies.timers = timers;
            model = VideoModel::create(std::move(dependencies));
        }
        model->setInput(server.url(Media::mp4()));
        ASSERT_TRUE(awaitPreparedReady());
        ASSERT_FALSE(toolProcesses().empty());
        c.end(*this);
        // The "the model goes" case leaves no model to ask.
        if (model) {
            EXPECT_FALSE(model->preparedTask());
        }
        EXPECT_TRUE(eventually([this] { return toolProcesses().empty(); }, 10s));
        model.reset();
        // Runs the work left posted, so it cannot reach the next case's model.
        queue->drain();
    }
}

TEST_F(PreparedByTheModel, AnUpdatedToolIsNotHandedAnythingAndTheParseRunsAfresh) {
    // A Tools folder of our own, whose yt-dlp can be replaced.
    testing::TempDir own;
    // Everything but Tools is linked from the real resources, and inside Tools everything but
    // yt-dlp is linked too. yt-dlp is copied, so its modification time can change without touching
    // the built copy.
    fs::create_directories(own.path() / "Tools");
    for (const auto& entry : fs::directory_iterator(resources)) {
        if (entry.path().filename() != "Tools") {
            fs::create_symlink(entry.path(), own.path() / entry.path().filename());
        }
    }
    for (const auto& entry : fs::directory_iterator(tools)) {
        if (entry.path().filename() == "yt-dlp") {
            fs::copy_file(entry.path(), own.path() / "Tools" / "yt-dlp");
        } else {
            fs::create_symlink(entry.path(), own.path() / "Tools" / entry.path().filename());
        }
    }
    // Repointing the fixture's paths also makes toolProcesses look for processes under the new
    // Tools folder. The model is rebuilt to use it.
    tools = own.path() / "Tools";
    resources = own.path();
    model.reset();
    auto dependencies = testing::dependencies(queue, resources);
    dependencies.timers = timers;
    model = VideoModel::create(std::move(dependencies));

    model->setInput(server.url(Media::mp4()));
    ASSERT_TRUE(awaitPreparedReady());
    // A modification time an hour ahead makes the yt-dlp file look newer than the already waiting
    // child.
    fs::last_write_time(tools / "yt-dlp", fs::file_time_type::clock::now() + 1h);
    ASSERT_NO_FATAL_FAILURE(parseToTheEnd());
    EXPECT_EQ(model->info()->title, "clip");
    // The follow-up task must be prepared from the updated file.
    EXPECT_TRUE(model->preparedTask()) << "one for the download, of the new yt-dlp";
    model.reset();
    // The stale prepared child must not linger either.
    EXPECT_TRUE(eventually([this] { return toolProcesses().empty(); }, 10s));
}

TEST_F(PreparedByTheModel, OneKilledFromOutsideLeavesTheParseToAFreshRun) {
    model->setInput(server.url(Media::mp4()));
    ASSERT_TRUE(awaitPreparedReady());
    // Kills task-host and its waiting yt-dlp behind the model's back.
    for (const pid_t pid : toolProcesses()) {
        ::kill(pid, SIGKILL);
    }
    // Gone, whether or not the model has been told yet.
    ASSERT_TRUE(eventually([this] { return toolProcesses().empty(); }, 10s));
    // The parse must still finish, run afresh instead of through the dead child.
    ASSERT_NO_FATAL_FAILURE(parseToTheEnd());
    EXPECT_EQ(model->info()->title, "clip");
}

} // namespace
} // namespace lumenkite
