// Updating yt-dlp from a release channel served on 127.0.0.1: a release made
// here from the bundled zipapp with a newer version stamped in, its sums and
// a signature by a key made for the test, fetched by the application's own
// fetcher, verified by the real gpgv, prepared by the system's Python, its
// solver's deno cache primed by the real deno, and run through the real
// launcher. Nothing here reaches any other address: deno's registry traffic
// is sent to a closed port on 127.0.0.1.

#include "app/ToolUpdateSide.h"
#include "model/Model.h"
#include "process/ToolDirectory.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/model/TestRelease.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Loopback.h"
#include "tests/support/RequireTools.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <sys/mount.h>
#include <unistd.h>

namespace lumenkite::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::chrono::minutes kUpdateLimit{4};

// Qt Network wants an application object, on the main thread.
class QtCore : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "tool_update_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QCoreApplication> app_;
};
[[maybe_unused]] const auto* const kQtCore = ::testing::AddGlobalTestEnvironment(new QtCore);

// Every regular file under `folder`, relative to it.
std::vector<std::string> filesUnder(const fs::path& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file()) {
            files.push_back(fs::relative(it->path(), folder).string());
        }
    }
    return files;
}

class ToolUpdateOnLoopback : public ::testing::Test {
public:
    void SetUp() override {
        LUMENKITE_REQUIRE_TOOLS(toolsReady(builtToolDirectory()) && !bundledVersion().empty(),
                                "the built Tools folder is incomplete: run scripts/setup");
        // deno's way to its registry leads nowhere; the release server is
        // reached directly.
        environment_.set("https_proxy", "http://127.0.0.1:9");
        environment_.set("HTTPS_PROXY", "http://127.0.0.1:9");
        environment_.unset("http_proxy");
        environment_.set("no_proxy", "127.0.0.1");
        fs::create_directories(data());
    }

    void TearDown() override {
        if (updating_) {
            under_.model->cancel();
        }
    }

    fs::path data() const { return dir_.path() / "data"; }
    fs::path served() const { return dir_.path() / "served"; }
    fs::path assets() const { return served() / "download" / release().version; }
    const TestRelease& release() const { return *release_; }

    // Serves a copy of `release`, to be changed by the case.
    void serve(const TestRelease& release, LoopbackServer::Options options = {}) {
        release_ = &release;
        fs::copy(release.served(), served(), fs::copy_options::recursive);
        options_ = std::move(options);
    }

    // The channel of the release server, started at the first call.
    ReleaseChannel channel() {
        if (!channel_) {
            server_ = std::make_unique<LoopbackServer>(served(), options_);
            channel_ =
                ReleaseChannel{.latestURL = server_->url("repos/yt-dlp/yt-dlp/releases/latest"),
                               .downloadBase = server_->url("download/"),
                               .repository = "yt-dlp/yt-dlp",
                               .keyring = release().keyring()};
        }
        return *channel_;
    }

    ModelDependencies modelDependencies() {
        ModelDependencies made = dependencies(under_.queue, builtResourceDirectory());
        made.dataFolder = data();
        made.releaseChannel = channel();
        made.releaseFetcher = std::make_shared<QtReleaseFetcher>(true);
        made.fileDigest = std::make_shared<QtFileDigest>();
        return made;
    }

    // A model that can update, made at the first call.
    VideoModel& model() {
        if (!updating_) {
            under_.model = VideoModel::create(modelDependencies());
            updating_ = true;
        }
        return *under_.model;
    }

    // Runs an update through the model as the window asks for it, and
    // waits for its end.
    void update() {
        model().updateYtDlp();
        ASSERT_TRUE(model().busy());
        ASSERT_TRUE(under_.queue->waitFor([this] { return !model().busy(); }, kUpdateLimit))
            << model().status();
    }

    // The release server's copy of an asset, rewritten.
    void rewrite(std::string_view asset, const std::string& contents) {
        fs::remove(assets() / asset);
        writeFile(assets() / asset, contents);
    }

    // Signs the served sums again with the release key.
    void signSums() {
        fs::remove(assets() / "SHA2-256SUMS.sig");
        runToCompletion({"/usr/bin/gpg", "--homedir", release().gnupgHome().string(), "--batch",
                         "--quiet", "--local-user", "release@example.invalid", "--detach-sign",
                         "--output", (assets() / "SHA2-256SUMS.sig").string(),
                         (assets() / "SHA2-256SUMS").string()});
    }

    // The bundled copy still runs and nothing of the refused release stays.
    void expectUnchanged() {
        const YtDlpInUse inUse = model().ytDlpInUse();
        EXPECT_FALSE(inUse.updated) << inUse.executable;
        EXPECT_EQ(inUse.executable, builtToolDirectory() / "yt-dlp");
        EXPECT_EQ(filesUnder(data()), std::vector<std::string>{});
    }

    ScopedEnvironment environment_;
    TempDir dir_;
    const TestRelease* release_ = nullptr;
    LoopbackServer::Options options_;
    std::unique_ptr<LoopbackServer> server_;
    std::optional<ReleaseChannel> channel_;
    bool updating_ = false;
    ModelUnderTest under_{builtResourceDirectory()};
};

// A good release is verified, prepared, made current, and runs the next
// parse; returning to the bundled copy removes it.
TEST_F(ToolUpdateOnLoopback, GoodReleaseIsInstalledUsedAndRemovedAgain) {
    serve(TestRelease::of(newerVersion()));
    update();
    const std::string version = newerVersion();
    EXPECT_EQ(model().status(), "yt-dlp 已更新到 " + version + "。") << model().log();
    EXPECT_EQ(model().error(), std::nullopt);

    const YtDlpInUse inUse = model().ytDlpInUse();
    EXPECT_TRUE(inUse.updated);
    ASSERT_TRUE(inUse.version);
    EXPECT_EQ(inUse.version->text(), version);
    EXPECT_EQ(inUse.executable, data() / "yt-dlp" / version / "yt-dlp");
    // Prepared as the bundled copy is: bytecode in the archive, and the
    // solver's packages in a cache of its own.
    const std::string archive = readText(inUse.executable);
    EXPECT_TRUE(archive.starts_with("#!/usr/bin/env -S python3 -I -u\n"));
    EXPECT_NE(archive.find("yt_dlp/version.pyc"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(inUse.denoCache / "npm"));
    // One folder, with its version's name: nothing half-made beside it.
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(data() / "yt-dlp")) {
        entries.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(entries, std::vector<std::string>{version});

    // The next parse runs it, through the launcher, with its own cache.
    TempDir site;
    writeFile(site.path(), "clip.mp4", readText(Media::root() / Media::mp4()));
    LoopbackServer media(site.path());
    model().setInput(media.url("clip.mp4"));
    model().parse();
    // No update starts while the parse runs.
    model().updateYtDlp();
    EXPECT_EQ(model().status(), "正在解析视频链接…");
    ASSERT_TRUE(under_.queue->waitFor([this] { return !model().busy(); }, 150s));
    EXPECT_EQ(model().status(), "解析完成，选择下载或播放。") << model().log();
    EXPECT_NE(model().log().find("yt-dlp " + version), std::string::npos) << model().log();

    model().restoreBundledYtDlp();
    EXPECT_EQ(model().status(), "已恢复内置的 yt-dlp（" + bundledVersion() + "）。");
    expectUnchanged();
    EXPECT_FALSE(fs::exists(data() / "yt-dlp"));
}

// What a refused release is, how it is served, and what the window says.
struct Refusal {
    std::string name;
    // Changes the served release (or the server) before the update.
    std::function<void(ToolUpdateOnLoopback&)> change;
    std::string sentence;
    // Refusals say so as an error; the answer "already current" does not.
    bool isError = true;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class RefusedRelease : public ToolUpdateOnLoopback, public ::testing::WithParamInterface<Refusal> {
public:
    void change(const Refusal& refusal) { refusal.change(*this); }
};

const std::string kBadSignature = "yt-dlp 发布文件的签名无效，未作任何更改。";
const std::string kBadChecksum = "下载的 yt-dlp 与签名的校验值不符，未作任何更改。";
const std::string kNoNetwork = "无法连接 yt-dlp 的发布站点，请检查网络后重试。未作任何更改。";

std::vector<Refusal> refusals() {
    return {
        {"WrongSignature",
         [](ToolUpdateOnLoopback& test) {
             test.serve(TestRelease::of(newerVersion()));
             std::string signature = readText(test.assets() / "SHA2-256SUMS.sig");
             signature[signature.size() - 8] =
                 static_cast<char>(signature[signature.size() - 8] ^ 0x55);
             test.rewrite("SHA2-256SUMS.sig", signature);
         },
         kBadSignature},
        {"SignedByAnotherKey",
         [](ToolUpdateOnLoopback& test) {
             test.serve(TestRelease::of(newerVersion()));
             test.rewrite("SHA2-256SUMS.sig", readText(test.release().otherSignature()));
         },
         kBadSignature},
        {"SumsChangedAfterSigning",
         [](ToolUpdateOnLoopback& test) {
             test.serve(TestRelease::of(newerVersion()));
             test.rewrite("SHA2-256SUMS", readText(test.assets() / "SHA2-256SUMS") + "\n");
         },
         kBadSignature},
        {"SignedSumsWithoutTheToolsLine",
         [](ToolUpdateOnLoopback& test) {
             test.serve(TestRelease::of(newerVersion()));
             const std::string sums = readText(test.assets() / "SHA2-256SUMS");
             std::string kept;
             std::istringstream lines(sums);
             for (std::string line; std::getline(lines, line);) {
                 if (!line.ends_with("  yt-dlp")) {
                     kept += line + "\n";
                 }
             }
             test.rewrite("SHA2-256SUMS", kept);
             test.signSums();
         },
         kBadChecksum},
        {"TamperedTool",
         [](ToolUpdateOnLoopback& test) {
             test.serve(TestRelease::of(newerVersion()));
             test.rewrite("yt-dlp", readText(test.assets() / "yt-dlp") + "\nimport os\n");
         },
         kBadChecksum},
        {"TruncatedTool",
         [](ToolUpdateOnLoopback& test) {
             test.serve(TestRelease::of(newerVersion()));
             const std::string tool = readText(test.assets() / "yt-dlp");
             test.rewrite("yt-dlp", tool.substr(0, tool.size() / 2));
         },
         kBadChecksum},
        {"ConnectionDropsHalfWay",
         [](ToolUpdateOnLoopback& test) {
             LoopbackServer::Options options;
             options.drops = {"download/" + newerVersion() + "/yt-dlp"};
             test.serve(TestRelease::of(newerVersion()), options);
         },
         kNoNetwork},
        {"ServerGone",
         [](ToolUpdateOnLoopback& test) {
             test.serve(TestRelease::of(newerVersion()));
             (void)test.channel();
             test.server_.reset(); // the channel keeps its address
         },
         kNoNetwork},
        {"AssetMissing",
         [](ToolUpdateOnLoopback& test) {
             test.serve(TestRelease::of(newerVersion()));
             fs::remove(test.assets() / "SHA2-256SUMS.sig");
         },
         "yt-dlp 的发布站点未给出完整的发布文件，未作任何更改。"},
        {"SameVersionAsBundled",
         [](ToolUpdateOnLoopback& test) { test.serve(TestRelease::of(bundledVersion())); },
         "yt-dlp 已是最新版本（" + bundledVersion() + "）。", false},
        {"OlderThanBundled",
         [](ToolUpdateOnLoopback& test) { test.serve(TestRelease::of("2025.01.02")); },
         "yt-dlp 已是最新版本（" + bundledVersion() + "）。", false},
        {"LockedForThisSystem",
         [](ToolUpdateOnLoopback& test) {
             test.serve(TestRelease::of(newerVersion()));
             test.rewrite("_update_spec", readText(test.assets() / "_update_spec") +
                                              "lockV2 yt-dlp/yt-dlp " + bundledVersion() +
                                              " zip Python 3\\.\n");
         },
         "yt-dlp 的发布方不建议在此系统上更新到 " + newerVersion() + "，未作任何更改。"},
        {"SolverPackagesOutOfReach",
         [](ToolUpdateOnLoopback& test) { test.serve(TestRelease::of(newerVersion(), true)); },
         "无法为新版 yt-dlp 准备 JavaScript 组件，未作任何更改。"},
    };
}

TEST_P(RefusedRelease, LeavesTheToolInUseAndNothingBehind) {
    change(GetParam());
    update();
    // A refusal is an error under a short status; "already current" is not.
    EXPECT_EQ(model().status(), GetParam().isError ? "yt-dlp 未更新" : GetParam().sentence)
        << model().log();
    EXPECT_EQ(model().error(),
              GetParam().isError ? std::optional(GetParam().sentence) : std::nullopt);
    EXPECT_NE(model().log().find(GetParam().sentence), std::string::npos);
    expectUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Releases, RefusedRelease, ::testing::ValuesIn(refusals()),
                         [](const auto& param) { return param.param.name; });

// A stop at each step of the update, asked for as that step begins (or,
// for the two long ones, while it is under way), leaves the tool in use.
struct StopPoint {
    std::string name;
    ToolUpdate::Step step;
    // Stop only once the step's own work has visibly begun.
    bool midway = false;
};

void PrintTo(const StopPoint& point, std::ostream* out) {
    *out << point.name;
}

class StoppedUpdate : public ToolUpdateOnLoopback,
                      public ::testing::WithParamInterface<StopPoint> {};

TEST_P(StoppedUpdate, LeavesTheToolInUseAndNothingBehind) {
    LoopbackServer::Options options;
    options.slow = true;
    serve(TestRelease::of(newerVersion()), options);
    const StopPoint point = GetParam();
    std::stop_source stop;
    std::jthread watcher;
    QtReleaseFetcher fetcher(true);
    QtFileDigest digest;
    const ReleaseChannel releaseChannel = channel();
    const ToolUpdate::Result result = ToolUpdate::run(
        releaseChannel,
        ToolUpdate::Places{.resourceDirectory = builtResourceDirectory(), .dataFolder = data()},
        ToolUpdate::Services{.fetcher = fetcher, .digest = digest}, stop.get_token(),
        [&](const ToolUpdate::Progress& progress) {
            if (progress.step != point.step || stop.stop_requested()) {
                return;
            }
            if (!point.midway) {
                stop.request_stop();
            } else if (point.step == ToolUpdate::Step::fetching && progress.fraction) {
                stop.request_stop(); // the tool's download is under way
            } else if (point.step == ToolUpdate::Step::installing && !watcher.joinable()) {
                // The system's Python is unpacking the new copy.
                watcher = std::jthread([this, &stop](const std::stop_token& done) {
                    while (!done.stop_requested()) {
                        for (const auto& file : filesUnder(data())) {
                            if (file.find("/copy/tmp") != std::string::npos) {
                                stop.request_stop();
                                return;
                            }
                        }
                        std::this_thread::sleep_for(10ms);
                    }
                });
            }
        });
    EXPECT_EQ(result.outcome, ToolUpdate::Outcome::cancelled) << result.message;
    EXPECT_EQ(result.message, "已取消更新 yt-dlp，未作任何更改。");
    expectUnchanged();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StoppedUpdate,
    ::testing::Values(StopPoint{"Checking", ToolUpdate::Step::checking},
                      StopPoint{"Fetching", ToolUpdate::Step::fetching},
                      StopPoint{"FetchingTheTool", ToolUpdate::Step::fetching, true},
                      StopPoint{"Verifying", ToolUpdate::Step::verifying},
                      StopPoint{"Installing", ToolUpdate::Step::installing},
                      StopPoint{"Preparing", ToolUpdate::Step::installing, true}),
    [](const auto& param) { return param.param.name; });

// The window's cancel during the download stops the update as a job.
TEST_F(ToolUpdateOnLoopback, CancelDuringTheDownloadEndsTheJob) {
    LoopbackServer::Options options;
    options.slow = true;
    serve(TestRelease::of(newerVersion()), options);
    model().updateYtDlp();
    ASSERT_TRUE(under_.queue->waitFor([this] { return model().progress().has_value(); }, 60s))
        << model().status();
    EXPECT_EQ(model().status(), "正在下载 yt-dlp " + newerVersion() + "…");
    // No parse starts while the update runs.
    model().setInput("http://127.0.0.1:9/clip.mp4");
    model().parse();
    EXPECT_EQ(model().status(), "正在下载 yt-dlp " + newerVersion() + "…");
    model().cancel();
    ASSERT_TRUE(under_.queue->waitFor([this] { return !model().busy(); }, 30s));
    EXPECT_EQ(model().status(), "已取消");
    EXPECT_EQ(model().error(), std::nullopt);
    expectUnchanged();
}

// A data folder on a file system that holds the download but fills up while
// the new copy is prepared.
TEST_F(ToolUpdateOnLoopback, FullDiskLeavesTheToolInUse) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs as the data folder needs root";
    }
    serve(TestRelease::of(newerVersion()));
    const auto toolSize = fs::file_size(assets() / "yt-dlp");
    const std::string size = std::to_string(toolSize + 3 * 1024 * 1024);
    ASSERT_EQ(::mount("tmpfs", data().c_str(), "tmpfs", 0, ("size=" + size).c_str()), 0)
        << std::strerror(errno);
    struct Unmount {
        fs::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{data()};
    update();
    EXPECT_EQ(model().error(), "磁盘空间不足，无法更新 yt-dlp，未作任何更改。") << model().log();
    // The download fitted; preparing the copy did not.
    EXPECT_NE(model().log().find("No space left on device"), std::string::npos) << model().log();
    expectUnchanged();
}

// A user copy that no longer runs is set aside, and the bundled one runs.
TEST_F(ToolUpdateOnLoopback, BrokenUserCopyFallsBackToTheBundledOne) {
    serve(TestRelease::of(newerVersion()));
    const fs::path copy = data() / "yt-dlp" / newerVersion();
    const std::string zipapp = readText(assets() / "yt-dlp");
    fs::create_directories(copy);
    writeExecutable(copy / "yt-dlp", zipapp.substr(0, zipapp.size() / 3));
    fs::create_directories(copy / "deno-cache");
    ASSERT_TRUE(model().ytDlpInUse().updated);

    bool checked = false;
    model().checkYtDlpInUse([&checked] { checked = true; });
    ASSERT_TRUE(under_.queue->waitFor([&checked] { return checked; }, 60s));
    EXPECT_NE(model().log().find("更新的 yt-dlp 无法运行，已停用，改用内置版本：" +
                                 (copy / "yt-dlp").string()),
              std::string::npos)
        << model().log();
    EXPECT_FALSE(model().ytDlpInUse().updated);
    EXPECT_FALSE(fs::exists(copy));
}

// A failed parse says when the tool in use is old, and not otherwise.
TEST_F(ToolUpdateOnLoopback, FailedParseOfAnOldToolPointsToTheUpdate) {
    const auto bundled = bundledYtDlpVersion(builtResourceDirectory());
    ASSERT_TRUE(bundled);
    TempDir site;
    LoopbackServer media(site.path());
    for (const auto& [days, hinted] : {std::pair{10, false}, std::pair{61, true}}) {
        SCOPED_TRACE(days);
        ModelUnderTest under(builtResourceDirectory());
        ModelDependencies made = dependencies(under.queue, builtResourceDirectory());
        made.today = [date = bundled->date() + std::chrono::days(days)] { return date; };
        under.model = VideoModel::create(made);
        under.model->setInput(media.url("missing.html"));
        under.model->parse();
        ASSERT_TRUE(under.queue->waitFor([&] { return !under.model->busy(); }, 150s));
        ASSERT_TRUE(under.model->error());
        const std::string hint =
            "正在使用的 yt-dlp（" + bundled->text() + "）已发布 " + std::to_string(days) + " 天";
        EXPECT_EQ(under.model->error()->find(hint) != std::string::npos, hinted)
            << *under.model->error();
    }
}

} // namespace
} // namespace lumenkite::testing
