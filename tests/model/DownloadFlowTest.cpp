// The download flow against a scripted yt-dlp run through the real
// task-host, with fake desktop services.

#include "commands/Commands.h"
#include "commands/InputError.h"
#include "model/Model.h"
#include "tests/model/DesktopFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <regex>
#include <thread>

#include <sys/mount.h>
#include <unistd.h>

namespace lumenkite {
namespace {

namespace fs = std::filesystem;
using testing::DesktopModel;
using testing::FakeTools;

constexpr const char* kAddress = "https://video.example.com/watch?v=1";
constexpr const char* kVideo = R"({"title": "一段视频", "duration": 5, "extractor": "generic"})";
constexpr const char* kPreparing = "正在准备下载…";
constexpr const char* kNotFinished = "下载未完成";

// The script answers the info command with kVideo; for a download, `body`
// runs with $run set to the folder given after --paths.
std::string downloadScript(const std::string& body) {
    return std::string("case \" $* \" in *' --dump-single-json '*) printf '%s\\n' '") + kVideo +
           "'; exit 0 ;; esac\n"
           "run=; prev=\n"
           "for a in \"$@\"; do [ \"$prev\" = --paths ] && run=$a; prev=$a; done\n" +
           body;
}

// Shell text that prints the file marker yt-dlp prints for `file`.
std::string marker(const std::string& file) {
    return "printf 'LK_FILE:\"%s\"\\n' \"" + file + "\"\n";
}

// Writes a small non-empty file, as a finished download would leave.
std::string finished(const std::string& file) {
    return "printf 'video' > \"" + file + "\"\n";
}

std::string localStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local));
}

class DownloadFlow : public ::testing::Test {
public:
    VideoModel& model() { return *subject.model; }
    testing::FakePlayerFactory& players() { return *subject.players; }

    // Parses kAddress with a script whose download part is `body`.
    void parseWith(const std::string& body) {
        tools.scenarioScript("default", downloadScript(body));
        model().setInput(kAddress);
        model().parse();
        ASSERT_TRUE(subject.settle());
        ASSERT_TRUE(model().canDownload()) << model().error().value_or("");
    }
    void downloadAndWait(bool playWhenFinished) {
        model().download(playWhenFinished);
        ASSERT_TRUE(model().busy()) << model().error().value_or("");
        ASSERT_TRUE(subject.settle());
    }
    // A finished download that is playing, as later cases start from.
    void downloadedAndPlaying() {
        parseWith(finished("$run/clip.mp4") + marker("$run/clip.mp4"));
        downloadAndWait(true);
        ASSERT_TRUE(model().savedFile());
        ASSERT_TRUE(model().player());
    }
    std::vector<fs::path> runFolders() const {
        std::vector<fs::path> result;
        for (const auto& entry : fs::directory_iterator(downloads.path())) {
            result.push_back(entry.path());
        }
        std::sort(result.begin(), result.end());
        return result;
    }

    // Mounts a small tmpfs with `options` at `at`, made for the purpose, or
    // says why it cannot (mounting needs root's rights).
    std::optional<std::string> mountTmpfs(const fs::path& at, const char* options) {
        fs::create_directory(at);
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options) != 0) {
            return std::string("cannot mount a file system here: ") + std::strerror(errno);
        }
        mounts.points.push_back(at);
        return std::nullopt;
    }

    FakeTools tools;
    testing::TempDir downloads;
    // Unmounted before the folders they lie in go.
    struct Mounts {
        ~Mounts() {
            for (const fs::path& point : points) {
                ::umount2(point.c_str(), MNT_DETACH);
            }
        }
        std::vector<fs::path> points;
    } mounts;
    DesktopModel subject{tools.resourceDirectory(), downloads.path()};
};

TEST_F(DownloadFlow, ASuccessfulDownloadSavesTheFileInAFreshRunFolder) {
    parseWith(finished("$run/片段 [1].mp4") + "echo 'LK_PROGRESS: 50.0%|1.00MiB/s|00:01'\n" +
              marker("$run/片段 [1].mp4"));
    model().setQuality(Quality::standard);
    VideoModelTesting::setLog(model(), "old log\n");
    const std::string before = localStamp();

    model().download(false);
    const std::string after = localStamp();
    ASSERT_TRUE(model().busy());
    EXPECT_EQ(model().status(), kPreparing);
    EXPECT_EQ(model().log(), "");
    ASSERT_TRUE(model().runFolder());
    const fs::path run = *model().runFolder();
    EXPECT_EQ(run.parent_path(), downloads.path());
    EXPECT_TRUE(fs::is_directory(run));
    const std::string name = run.filename().string();
    std::smatch match;
    ASSERT_TRUE(
        std::regex_match(name, match, std::regex("Lumenkite-([0-9]{8}-[0-9]{6})-[0-9A-F]{6}")))
        << name;
    EXPECT_GE(match[1].str(), before);
    EXPECT_LE(match[1].str(), after);

    ASSERT_TRUE(subject.settle());
    EXPECT_EQ(model().savedFile(), run / "片段 [1].mp4");
    EXPECT_EQ(model().status(), "已保存：片段 [1].mp4");
    EXPECT_EQ(model().progress(), 1.0);
    EXPECT_EQ(model().transfer(), "");
    EXPECT_FALSE(model().error());
    EXPECT_TRUE(players().made.empty()) << "not asked to play";
    EXPECT_EQ(model().runFolder(), run);
    // Parse state survives: the same video can be fetched again.
    EXPECT_TRUE(model().canDownload());

    const auto received = tools.received("default");
    ASSERT_FALSE(received.empty());
    std::vector<std::string> expected = Commands::download(
        kAddress, tools.toolDirectory(), BrowserSession::none, Quality::standard, run);
    expected.insert(expected.begin(), (tools.toolDirectory() / "yt-dlp").string());
    EXPECT_EQ(received, expected);
}

// Automatic captions are the one thing the generic extractor never reports,
// so a scripted yt-dlp stands in: written English, Chinese only as captions.
TEST_F(DownloadFlow, CaptionsStandInForAMissingLanguageAndTheLogSaysSo) {
    tools.scenarioScript(
        "default",
        std::string("case \" $* \" in *' --dump-single-json '*) printf '%s\\n' "
                    "'{\"title\": \"讲座\", \"subtitles\": {\"en\": []}, "
                    "\"automatic_captions\": {\"zh-Hans\": [], \"en\": []}}'; exit 0 ;; esac\n"
                    "run=; prev=\n"
                    "for a in \"$@\"; do [ \"$prev\" = --paths ] && run=$a; prev=$a; done\n") +
            finished("$run/讲座 [1].mp4") + finished("$run/讲座 [1].zh-Hans.srt") +
            marker("$run/讲座 [1].mp4"));
    model().setSubtitles(SubtitleChoice::chineseAndEnglish);
    model().setInput(kAddress);
    model().parse();
    ASSERT_TRUE(subject.settle());
    EXPECT_EQ(model().subtitleAvailability(), "中文只有自动字幕，有英文字幕");
    model().setSubtitles(SubtitleChoice::english);
    EXPECT_EQ(model().subtitleAvailability(), "有英文字幕");
    model().setSubtitles(SubtitleChoice::chineseAndEnglish);

    downloadAndWait(false);
    EXPECT_THAT(model().log(),
                ::testing::HasSubstr("没有中文字幕，改用站点的自动字幕（zh-Hans）。\n"));
    const std::vector<std::string> received = tools.received("default");
    EXPECT_THAT(received, ::testing::IsSupersetOf({"--write-subs", "--write-auto-subs",
                                                   "--sub-langs", "zh-Hans,en", "--embed-subs"}));
    // The English file never came: the status says so, the video is saved.
    const fs::path run = model().runFolder().value();
    EXPECT_EQ(model().savedFile(), run / "讲座 [1].mp4");
    EXPECT_EQ(model().status(), "已保存：讲座 [1].mp4（未找到英文字幕）");
    EXPECT_FALSE(model().error());
}

struct Outcome {
    const char* name;
    std::string body;
    std::optional<std::string> saved; // file name inside the run folder
};

// Which marker names the finished file is runFolder::finishedFile's
// (RunFolderTest); here both ways out of the completion reach the model.
TEST_F(DownloadFlow, TheFileNamedByTheLastMarkerIsSavedAndPlayed) {
    const std::string outside = (downloads.path() / "outside.mp4").string();
    testing::writeFile(outside, "video");
    const Outcome outcomes[] = {
        {"two markers, both there: the last",
         finished("$run/a.f1.mp4") + marker("$run/a.f1.mp4") + finished("$run/a.mp4") +
             marker("$run/a.mp4"),
         "a.mp4"},
        {"the last marker names a missing file; the earlier existing one is not used",
         "echo 'LK_PROGRESS:100%|1.00MiB/s|00:00'\n" + finished("$run/a.mp4") +
             marker("$run/a.mp4") + marker("$run/b.mp4"),
         std::nullopt},
        {"a marker outside the run folder", marker(outside), std::nullopt},
        {"no marker", finished("$run/a.mp4"), std::nullopt},
    };
    parseWith("exit 0\n");
    for (const auto& c : outcomes) {
        SCOPED_TRACE(c.name);
        tools.scenarioScript("default", downloadScript(c.body));
        const std::size_t playersBefore = players().made.size();
        downloadAndWait(true);
        if (c.saved) {
            const fs::path run = model().runFolder().value();
            EXPECT_EQ(model().savedFile(), run / *c.saved);
            EXPECT_EQ(model().status(), "已保存：" + *c.saved);
            EXPECT_EQ(model().progress(), 1.0);
            EXPECT_FALSE(model().error());
            ASSERT_EQ(players().made.size(), playersBefore + 1) << "played when finished";
            EXPECT_EQ(players().made.back()->file, run / *c.saved);
            EXPECT_EQ(players().made.back()->plays, 1);
            EXPECT_EQ(model().player(), players().made.back());
        } else {
            EXPECT_FALSE(model().savedFile());
            EXPECT_EQ(model().transfer(), "") << "no speed beside a download that ended";
            EXPECT_EQ(model().status(), kNotFinished);
            EXPECT_EQ(model().error(), errorDescription(InputError::invalidOutput));
            EXPECT_EQ(players().made.size(), playersBefore) << "nothing to play";
            EXPECT_FALSE(model().player());
        }
    }
    // Every download had its own folder, and all are still there but the one
    // left empty (the marker named a file outside it); the file outside
    // stays too.
    EXPECT_EQ(runFolders().size(), std::size(outcomes));
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(DownloadFlow, ARunFolderReplacedByALinkDuringTheDownloadIsRefused) {
    // Another folder, holding a file of the name the marker gives.
    const fs::path elsewhere = tools.root() / "elsewhere";
    fs::create_directory(elsewhere);
    testing::writeFile(elsewhere / "a.mp4", "video");
    parseWith(finished("$run/a.mp4") + "mv \"$run\" \"$run.moved\"\n" + "ln -s '" +
              elsewhere.string() + "' \"$run\"\n" + marker("$run/a.mp4"));

    downloadAndWait(true);

    ASSERT_TRUE(fs::is_symlink(model().runFolder().value())) << "the script replaced it";
    EXPECT_FALSE(model().savedFile());
    EXPECT_EQ(model().status(), kNotFinished);
    EXPECT_EQ(model().error(), errorDescription(InputError::invalidOutput));
    EXPECT_TRUE(players().made.empty()) << "nothing to play";
}

TEST_F(DownloadFlow, DownloadsStartedInTheSameSecondGetFoldersOfTheirOwn) {
    parseWith(finished("$run/a.mp4") + marker("$run/a.mp4"));
    downloadAndWait(false);
    const fs::path first = model().runFolder().value();
    const fs::path firstFile = model().savedFile().value();

    model().download(false);
    EXPECT_FALSE(model().savedFile()) << "cleared before the run";
    const fs::path second = model().runFolder().value();
    ASSERT_TRUE(subject.settle());

    EXPECT_NE(first, second);
    EXPECT_THAT(runFolders(), ::testing::UnorderedElementsAre(first, second));
    EXPECT_TRUE(fs::exists(firstFile));
    EXPECT_EQ(model().savedFile(), second / "a.mp4");
}

// The bar only moves forward within one download; the next one starts from
// nothing. A failed run keeps its bar where it stopped.
TEST_F(DownloadFlow, EachDownloadsBarStartsAfresh) {
    const auto report = [](int percent) {
        const std::string bytes = std::to_string(percent * 1000);
        return "echo 'LK_PROGRESS:" + std::to_string(percent) + "%|s|t|downloading|" + bytes +
               "|100000|NA|1.0|NA|avc1|mp4a'\n";
    };
    parseWith(report(80) + "exit 1\n");
    downloadAndWait(false);
    ASSERT_EQ(model().status(), "处理未完成");
    EXPECT_DOUBLE_EQ(model().progress().value_or(-1), 0.8);

    tools.scenarioScript("default", downloadScript(report(10) + "exit 1\n"));
    downloadAndWait(false);
    EXPECT_DOUBLE_EQ(model().progress().value_or(-1), 0.1);
}

TEST_F(DownloadFlow, StartingADownloadPausesAndRemovesThePlayingFile) {
    downloadedAndPlaying();
    const auto playing = players().made.back();
    ASSERT_EQ(playing->pauses, 0);
    ASSERT_TRUE(playing->fail());
    subject.queue->drain();
    ASSERT_TRUE(model().playbackError());
    // One more failure report of the same player is already on its way.
    ASSERT_TRUE(playing->fail());

    bool pausedBeforeRemoval = false;
    auto subscription = model().observe([&] {
        if (model().player() && playing->pauses > 0) {
            pausedBeforeRemoval = true;
        }
    });
    const int prepared = players().prepared;
    model().download(false);
    subscription.reset();
    EXPECT_EQ(players().prepared, prepared + 1) << "the next player is not got ready";
    EXPECT_TRUE(pausedBeforeRemoval);
    EXPECT_EQ(playing->pauses, 1);
    EXPECT_FALSE(model().player());
    EXPECT_FALSE(model().savedFile());
    EXPECT_FALSE(model().playbackError());
    EXPECT_EQ(model().log(), "");
    EXPECT_EQ(model().status(), kPreparing);
    ASSERT_TRUE(subject.settle());
    // The late report of the removed player changed nothing.
    EXPECT_FALSE(model().playbackError());
}

struct Refusal {
    const char* name;
    // Sets the case up; says why it cannot be set up here, if it cannot.
    std::optional<std::string> (*arrange)(DownloadFlow&);
    // "{}" stands for the save location.
    std::string error;
    // Absent: the status is left as it was.
    std::optional<std::string> status;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class RefusedDownload : public DownloadFlow, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedDownload, ChangesOnlyTheErrorAndStatusAndCreatesNothing) {
    downloadedAndPlaying();
    if (const std::optional<std::string> unavailable = GetParam().arrange(*this)) {
        GTEST_SKIP() << *unavailable;
    }
    const auto player = model().player();
    const auto saved = model().savedFile();
    const auto run = model().runFolder();
    const std::string log = model().log();
    const std::string status = model().status();
    const auto progress = model().progress();
    const fs::path folder = model().folder();
    const auto folders = runFolders();
    int changes = 0;
    auto subscription = model().observe([&changes] { ++changes; });

    const int prepared = players().prepared;
    model().download(true);
    EXPECT_EQ(players().prepared, prepared);
    std::string error = GetParam().error;
    if (const std::size_t mark = error.find("{}"); mark != std::string::npos) {
        error.replace(mark, 2, folder.string());
    }
    EXPECT_EQ(changes, GetParam().status ? 2 : 1);
    EXPECT_EQ(model().error(), error);
    EXPECT_EQ(model().status(), GetParam().status.value_or(status));
    EXPECT_FALSE(model().busy());
    EXPECT_EQ(model().player(), player);
    EXPECT_EQ(players().made.back()->pauses, 0);
    EXPECT_EQ(model().savedFile(), saved);
    EXPECT_EQ(model().runFolder(), run);
    EXPECT_EQ(model().log(), log);
    EXPECT_EQ(model().progress(), progress);
    EXPECT_EQ(model().folder(), folder);
    EXPECT_EQ(runFolders(), folders);
    EXPECT_EQ(subject.queue->pending(), 0u);
}

constexpr const char* kNotStarted = "下载未开始";

const Refusal kRefusals[] = {
    // A chosen folder that went away is not made again (only the standard
    // Downloads folder is).
    {"SaveLocationDeleted",
     [](DownloadFlow& t) -> std::optional<std::string> {
         const fs::path chosen = t.downloads.path() / "chosen";
         fs::create_directory(chosen);
         VideoModelTesting::setFolder(t.model(), chosen);
         fs::remove(chosen);
         return std::nullopt;
     },
     "保存位置“{}”不存在，请重新选择保存位置。", kNotStarted},
    {"SaveLocationIsAFile",
     [](DownloadFlow& t) -> std::optional<std::string> {
         testing::writeFile(t.downloads.path() / "file", "x");
         VideoModelTesting::setFolder(t.model(), t.downloads.path() / "file");
         return std::nullopt;
     },
     "保存位置“{}”不是文件夹，请重新选择保存位置。", kNotStarted},
    {"SaveLocationNotWritable",
     [](DownloadFlow& t) -> std::optional<std::string> {
         if (::geteuid() == 0) {
             return "root writes anywhere";
         }
         const fs::path locked = t.downloads.path() / "locked";
         fs::create_directory(locked);
         fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
         VideoModelTesting::setFolder(t.model(), locked);
         return std::nullopt;
     },
     "没有权限写入保存位置“{}”，请选择其他文件夹。", kNotStarted},
    {"SaveLocationReadOnly",
     [](DownloadFlow& t) {
         const fs::path disk = t.downloads.path() / "read-only";
         VideoModelTesting::setFolder(t.model(), disk);
         return t.mountTmpfs(disk, "ro,size=64k");
     },
     "保存位置“{}”是只读的，请选择其他文件夹。", kNotStarted},
    {"SaveLocationFull",
     [](DownloadFlow& t) {
         // A file system whose one inode is its own root: nothing more fits.
         const fs::path disk = t.downloads.path() / "full";
         VideoModelTesting::setFolder(t.model(), disk);
         return t.mountTmpfs(disk, "size=64k,nr_inodes=1");
     },
     "保存位置“{}”所在的磁盘已满，请清理空间或选择其他文件夹。", kNotStarted},
    {"ToolMissing",
     [](DownloadFlow& t) -> std::optional<std::string> {
         fs::remove(t.tools.toolDirectory() / "deno");
         return std::nullopt;
     },
     std::string(errorDescription(InputError::missingTools)), std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusedDownload, ::testing::ValuesIn(kRefusals),
                         [](const auto& test) { return std::string(test.param.name); });

// How a job ended, as the desktop's notices are told it: a download that
// saved its file or failed, and nothing for a cancel or a parse.
struct Ending {
    const char* name;
    // The download part of the script; empty: the parse itself fails.
    std::string body;
    bool cancel;
    // The file name told as finished, if any.
    std::optional<std::string> finished;
    // Whether the window's error is told as a failure.
    bool failed;
};

void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}

class DownloadEnding : public DownloadFlow, public ::testing::WithParamInterface<Ending> {};

TEST_P(DownloadEnding, IsToldToTheNoticesOnceOrNotAtAll) {
    const Ending& ending = GetParam();
    if (ending.body.empty()) {
        tools.scenarioScript("default",
                             "echo 'ERROR: [generic] Unable to download webpage'\nexit 1\n");
        model().setInput(kAddress);
        model().parse();
        ASSERT_TRUE(subject.settle());
        ASSERT_TRUE(model().error());
    } else {
        parseWith(ending.body);
        model().download(false);
        ASSERT_TRUE(model().busy());
        if (ending.cancel) {
            model().cancel();
        }
        ASSERT_TRUE(subject.settle());
    }

    const auto& notices = *subject.notices;
    if (ending.finished) {
        ASSERT_EQ(notices.finished.size(), 1u);
        EXPECT_EQ(notices.finished[0].filename().string(), *ending.finished);
        EXPECT_EQ(notices.finished[0], model().savedFile());
    } else {
        EXPECT_TRUE(notices.finished.empty());
    }
    if (ending.failed) {
        ASSERT_TRUE(model().error());
        EXPECT_EQ(notices.failed, std::vector<std::string>{*model().error()});
    } else {
        EXPECT_TRUE(notices.failed.empty()) << notices.failed.front();
    }
}

const Ending kEndings[] = {
    {"Saved", finished("$run/片段 & 1.mp4") + marker("$run/片段 & 1.mp4"), false, "片段 & 1.mp4",
     false},
    {"ToolFailed", "echo 'ERROR: [generic] HTTP Error 404: Not Found'\nexit 1\n", false,
     std::nullopt, true},
    {"NoFileReported", "exit 0\n", false, std::nullopt, true},
    {"Cancelled", "sleep 30\n", true, std::nullopt, false},
    {"ParseFailed", "", false, std::nullopt, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, DownloadEnding, ::testing::ValuesIn(kEndings),
                         [](const auto& test) { return std::string(test.param.name); });

// What a download that did not finish leaves in the save location, and
// what the window says of it.
TEST_F(DownloadFlow, AnUnfinishedDownloadKeepsOnlyWhatItFetchedAndSaysSoTruly) {
    const struct {
        const char* name;
        std::string body;
        bool cancel;
        std::string status;
        // The files left in the run folder; none: the folder is gone.
        std::optional<std::vector<std::string>> left;
    } cases[] = {
        {"cancelled while preparing", "sleep 30\n", true,
         "已取消，未下载任何内容，已删除空的下载目录。", std::nullopt},
        {"cancelled with a part file", "printf x > \"$run/clip.mp4.part\"\nsleep 30\n", true,
         "已取消，未完成文件保留在本次下载目录。", std::vector<std::string>{"clip.mp4.part"}},
        {"refused by the site",
         "echo 'ERROR: [generic] Unable to download webpage: HTTP Error 403: Forbidden'\nexit 1\n",
         false, "处理未完成", std::nullopt},
        // HLS: the fix-up failed over the stream already under its final name.
        {"failed in the fix-up",
         "printf 'MPEG-TS' > \"$run/clip [1].mp4\"\n"
         "echo '[FixupM3u8] Fixing MPEG-TS in MP4 container of \"clip [1].mp4\"'\n"
         "echo 'ERROR: Postprocessing: Conversion failed!'\nexit 1\n",
         false, "处理未完成", std::vector<std::string>{"clip [1].mp4.part"}},
        {"stopped in the fix-up",
         "printf 'MPEG-TS' > \"$run/clip [1].mp4\"\n"
         "echo '[FixupM3u8] Fixing MPEG-TS in MP4 container of \"clip [1].mp4\"'\nsleep 30\n",
         true, "已取消，未完成文件保留在本次下载目录。",
         std::vector<std::string>{"clip [1].mp4.part"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(downloads.path())) {
            fs::remove_all(entry.path());
        }
        parseWith(c.body);
        model().download(false);
        ASSERT_TRUE(model().busy());
        const fs::path run = model().runFolder().value();
        if (c.cancel) {
            // Once the script has written what it leaves, if anything.
            ASSERT_TRUE(subject.queue->waitFor([&] { return !c.left || !fs::is_empty(run); }));
            model().cancel();
        }
        ASSERT_TRUE(subject.settle());

        EXPECT_EQ(model().status(), c.status);
        if (!c.left) {
            EXPECT_FALSE(fs::exists(run));
            EXPECT_TRUE(runFolders().empty());
            EXPECT_FALSE(model().runFolder()) << "nothing there to show";
            EXPECT_THAT(model().log(), ::testing::HasSubstr("已删除空的下载目录：" + run.string()));
            continue;
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(run)) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, *c.left);
        EXPECT_EQ(model().runFolder(), run);
    }
}

// A cancel that meets a job that has just ended, as when "取消" is pressed
// in the moment the tool exits: the queue decides the order, not a clock.
TEST_F(DownloadFlow, ACancelAfterTheJobEndedChangesNothing) {
    parseWith(finished("$run/clip.mp4") + marker("$run/clip.mp4"));

    // The child has exited and its result waits in the queue, not yet run.
    model().download(false);
    while (!VideoModelTesting::allWorkersFinished(model())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(model().busy());
    model().cancel();
    ASSERT_TRUE(subject.settle());
    EXPECT_EQ(model().status(), "已保存：clip.mp4");
    ASSERT_TRUE(model().savedFile());

    // The result has been shown.
    model().download(false);
    ASSERT_TRUE(subject.settle());
    const auto saved = model().savedFile();
    ASSERT_TRUE(saved);
    int changes = 0;
    auto subscription = model().observe([&changes] { ++changes; });
    model().cancel();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(model().status(), "已保存：clip.mp4");
    EXPECT_EQ(model().savedFile(), saved);
    EXPECT_FALSE(model().busy());
}

TEST_F(DownloadFlow, AMissingStandardDownloadsFolderIsMadeByTheDownload) {
    parseWith(finished("$run/a.mp4") + marker("$run/a.mp4"));
    fs::remove_all(downloads.path());

    downloadAndWait(false);
    EXPECT_TRUE(fs::is_directory(downloads.path()));
    ASSERT_TRUE(model().runFolder());
    EXPECT_EQ(model().runFolder()->parent_path(), downloads.path());
    EXPECT_EQ(model().savedFile(), *model().runFolder() / "a.mp4");
    EXPECT_FALSE(model().error());
}

TEST_F(DownloadFlow, NothingHappensUnlessTheParsedAddressIsDownloadable) {
    int changes = 0;
    auto subscription = model().observe([&changes] { ++changes; });
    model().download(true); // nothing parsed
    EXPECT_EQ(changes, 0);
    subscription.reset();

    parseWith(finished("$run/a.mp4") + marker("$run/a.mp4"));
    model().setInput("https://video.example.com/other");
    subscription = model().observe([&changes] { ++changes; });
    model().download(true);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(runFolders().empty());
}

} // namespace
} // namespace lumenkite
