// The download flow with the real yt-dlp and ffmpeg, fetching media served
// on 127.0.0.1 into a fresh save location.

#include "commands/OutputFile.h"
#include "model/Model.h"
#include "process/ProcessTask.h"
#include "tests/model/DesktopFakes.h"
#include "tests/model/ModelOnLoopback.h"
#include "tests/support/Loopback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>

#include <sys/mount.h>

namespace lumenkite {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The status shown while fetched streams are merged or fixed up; the merge test expects it among
// the statuses a download passes through.
constexpr const char* kMerging = "正在合并与整理视频…";

// The container's duration as ffprobe reads it, or a negative number.
double probedDuration(const fs::path& file) {
    const fs::path tools = testing::builtToolDirectory();
    auto task = ProcessTask::create();
    std::string output;
    // "csv=p=0" makes ffprobe print the bare duration value without a key, such as "4.010000", and
    // the 60 s limit bounds a stuck probe.
    const RunResult result = task->run(
        tools / "ffprobe",
        {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()},
        RunOptions{.grouped = false, .timeLimit = std::chrono::milliseconds(60000)},
        [&output](std::string_view line) {
            // Only the first line is kept; any later output is ignored.
            if (output.empty()) {
                output = line;
            }
        });
    // A failed probe or an empty output gives -1, which no EXPECT_NEAR against a positive duration
    // within 0.5 accepts.
    if (result.status != 0 || output.empty()) {
        return -1;
    }
    // strtod reads the leading number, so "4.010000" gives 4.01; text that does not parse gives 0.
    return std::strtod(output.c_str(), nullptr);
}

// A run folder must sit directly in the save location and be named "Lumenkite-" followed by 8
// digits, 6 digits and 6 uppercase hex digits, separated by dashes.
bool isFreshRunFolder(const fs::path& folder, const fs::path& saveLocation) {
    return folder.parent_path() == saveLocation &&
           std::regex_match(folder.filename().string(),
                            std::regex("Lumenkite-[0-9]{8}-[0-9]{6}-[0-9A-F]{6}"));
}

// Points ModelOnLoopback's model() and queue() at the desktop model built over a temporary save
// location.
class DownloadLoopback : public testing::ModelOnLoopback {
protected:
    VideoModel& model() override { return *subject.model; }
    testing::FakeMainQueue& queue() override { return *subject.queue; }

    // Downloads the parsed video; every status it passes through is kept.
    std::vector<std::string> download() {
        std::vector<std::string> statuses;
        std::string last;
        // Each observer call comes before a write: the status written last
        // is seen by the next call, and the final one after the run.
        auto subscription = model().observe([&] {
            if (model().status() != last) {
                last = model().status();
                statuses.push_back(last);
            }
        });
        model().download(false);
        // The model must be busy right after the call; if it is not, the error it set explains
        // why.
        EXPECT_TRUE(model().busy()) << model().error().value_or("");
        EXPECT_TRUE(subject.queue->waitFor([this] { return !model().busy(); }, 300s));
        // The status after the run is appended unconditionally, so the list may end with the same
        // status twice.
        statuses.push_back(model().status());
        return statuses;
    }

    void expectSaved(double duration) {
        // ASSERT rather than EXPECT, so the checks below never dereference an empty savedFile;
        // status, error and log are printed to explain the failure.
        ASSERT_TRUE(model().savedFile()) << model().status() << "\n"
                                         << model().error().value_or("") << "\n"
                                         << model().log();
        const fs::path file = *model().savedFile();
        const fs::path run = model().runFolder().value();
        EXPECT_TRUE(isFreshRunFolder(run, downloads.path())) << run;
        // Compared with the canonical run folder, so a run folder reached through a symbolic link
        // still matches the saved file's resolved parent.
        EXPECT_EQ(file.parent_path(), fs::canonical(run));
        EXPECT_EQ(model().status(), "已保存：" + file.filename().string());
        EXPECT_EQ(model().progress(), 1.0);
        EXPECT_EQ(model().transfer(), "");
        EXPECT_FALSE(model().error());
        // The saved media must last within half a second of what the served fixture lasts.
        EXPECT_NEAR(probedDuration(file), duration, 0.5) << file;
    }

    // Declared before subject, so the temporary directory exists when the model is built with its
    // path.
    testing::TempDir downloads;
    testing::DesktopModel subject{testing::builtResourceDirectory(), downloads.path()};
};

class SavedMedia : public DownloadLoopback {
protected:
    // Constructed after the inherited members, so the model already exists when the server starts.
    testing::LoopbackServer server{testing::Media::root()};
};

TEST_F(SavedMedia, ADirectMp4) {
    parse(server.url(testing::Media::mp4()));
    download();
    expectSaved(4);
    EXPECT_EQ(model().savedFile()->extension(), ".mp4");
}

TEST_F(SavedMedia, AnHlsStreamOfSeveralSegments) {
    parse(server.url(testing::Media::hls()));
    download();
    expectSaved(4);
}

TEST_F(SavedMedia, SeparateVideoAndAudioAreMerged) {
    parse(server.url(testing::Media::dash()));
    const std::vector<std::string> statuses = download();
    expectSaved(2);
    // The pair of separate streams must pass through the merging status at least once.
    EXPECT_THAT(statuses, ::testing::Contains(kMerging));
    EXPECT_EQ(model().savedFile()->extension(), ".mp4");
}

// A new user's home: no Downloads folder yet, which is still where the
// first download goes.
class FreshHome : public testing::ModelOnLoopback {
protected:
    VideoModel& model() override { return *subject.model; }
    testing::FakeMainQueue& queue() override { return *subject.queue; }

    testing::TempDir home;
    // Only the path is formed; nothing creates this folder before the download.
    const fs::path downloads = home.path() / "Downloads";
    testing::DesktopModel subject{testing::builtResourceDirectory(), downloads};
    testing::LoopbackServer server{testing::Media::root()};
};

TEST_F(FreshHome, TheFirstDownloadMakesTheDownloadsFolderAndSavesIntoIt) {
    ASSERT_FALSE(fs::exists(downloads));
    parse(server.url(testing::Media::mp4()));
    // downloadToTheEnd runs the whole download; a fatal failure inside it ends the test here.
    ASSERT_NO_FATAL_FAILURE(downloadToTheEnd());

    ASSERT_TRUE(model().savedFile()) << model().status() << "\n"
                                     << model().error().value_or("") << "\n"
                                     << model().log();
    EXPECT_TRUE(fs::is_directory(downloads));
    EXPECT_TRUE(isFreshRunFolder(model().runFolder().value(), downloads));
    // The file lies in a run folder that itself lies in the Downloads folder, hence the two parent
    // steps.
    EXPECT_EQ(model().savedFile()->parent_path().parent_path(), fs::canonical(downloads));
    EXPECT_NEAR(probedDuration(*model().savedFile()), 4, 0.5);
}

TEST_F(DownloadLoopback, ACancelledDownloadLeavesItsFolderAndPartialFile) {
    // A slow server with large media leaves time to cancel while bytes are still arriving.
    testing::LoopbackServer slow(testing::Media::root(), {.slow = true});
    parse(slow.url(testing::Media::large()));
    model().download(false);
    ASSERT_TRUE(model().busy()) << model().error().value_or("");
    const fs::path run = model().runFolder().value();
    // Waits until some progress is reported or the run ends, whichever comes first.
    ASSERT_TRUE(subject.queue->waitFor(
        [this] { return !model().busy() || model().progress().value_or(0) > 0; }, 150s));
    // If the run already finished, there is nothing left to cancel and the test cannot go on.
    ASSERT_TRUE(model().busy()) << "finished before it could be cancelled: " << model().status();
    model().cancel();
    ASSERT_TRUE(subject.queue->waitFor([this] { return !model().busy(); }, 60s));

    // After a cancel the progress is cleared, no file counts as saved, and the run folder stays
    // the one the download started in.
    EXPECT_EQ(model().status(), "已取消，未完成文件保留在本次下载目录。");
    EXPECT_FALSE(model().error());
    EXPECT_FALSE(model().progress());
    EXPECT_FALSE(model().savedFile());
    EXPECT_EQ(model().runFolder(), run);
    const std::string expectedLast = "未完成目录：" + run.string() + "\n";
    EXPECT_TRUE(model().log().ends_with(expectedLast)) << model().log();

    ASSERT_TRUE(fs::is_directory(run));
    std::uintmax_t partial = 0;
    // Sums the sizes of the regular files in the run folder; any byte left there counts as the
    // kept partial file.
    for (const auto& entry : fs::directory_iterator(run)) {
        if (entry.is_regular_file()) {
            partial += entry.file_size();
        }
    }
    EXPECT_GT(partial, 0u) << "the partial file stays";
}

// A disk that holds the picture and the sound but not the two merged: the
// real ffmpeg fails for want of room, and yt-dlp says only that the
// conversion failed. (Mounting the small disk needs root's rights.)
TEST_F(SavedMedia, AFullDiskInTheMergeIsNamed) {
    parse(server.url(testing::Media::dash()));
    // A first download to the normal location gives the size of the merged result.
    download();
    ASSERT_TRUE(model().savedFile()) << model().log();
    const std::uintmax_t merged = fs::file_size(*model().savedFile());

    const fs::path disk = downloads.path() / "small";
    fs::create_directory(disk);
    // Room for the streams (about the merged size) and half of it again.
    const std::string options = "size=" + std::to_string((merged * 3 / 2) / 4096 * 4096 + 8192);
    // Mounting needs privileges the test run may lack; the test is then skipped rather than
    // failed.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        GTEST_SKIP() << "cannot mount a small disk here: " << std::strerror(errno);
    }
    struct Unmount {
        fs::path at;
        // MNT_DETACH unmounts even while files on the small disk are still open; the destructor
        // runs whenever the test leaves this scope.
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    // Later downloads save onto the small disk.
    VideoModelTesting::setFolder(model(), disk);
    download();

    EXPECT_EQ(model().status(), "处理未完成") << model().log();
    EXPECT_THAT(model().error().value_or(""),
                ::testing::HasSubstr("磁盘空间不足：保存位置所在的磁盘已满。"))
        << model().log();
}

// The real yt-dlp with an ffmpeg that dies in the HLS fix-up, the step that
// turns the fetched MPEG-TS, already under the final ".mp4" name, into MP4.
// (A real ffmpeg does not fail on demand; every other call goes to it.)
class FailingFixUp : public testing::ModelOnLoopback {
protected:
    FailingFixUp() {
        const fs::path built = testing::builtToolDirectory();
        const fs::path tools = resources.path() / "Tools";
        fs::create_directories(tools);
        // Each real tool is linked into the private Tools folder; ffmpeg alone is replaced by the
        // wrapper below.
        for (const char* tool : {"yt-dlp", "deno", "ffprobe", "task-host"}) {
            fs::create_symlink(fs::absolute(built / tool), tools / tool);
        }
        // What the deno launcher starts.
        fs::create_directory_symlink(fs::absolute(testing::builtResourceDirectory() / "deno"),
                                     resources.path() / "deno");
        // The error_code overload keeps the constructor from throwing when the built ffmpeg cannot
        // be resolved.
        std::error_code unresolved;
        const fs::path ffmpeg = fs::canonical(built / "ffmpeg", unresolved);
        // The wrapper kills itself with SIGKILL when any argument ends in ".temp.mp4"; any other
        // call is handed to the real ffmpeg with its arguments unchanged.
        testing::writeExecutable(tools / "ffmpeg",
                                 "#!/bin/sh\n"
                                 "for a in \"$@\"; do case \"$a\" in *.temp.mp4) kill -KILL $$ ;; "
                                 "esac; done\n"
                                 "exec '" +
                                     ffmpeg.string() + "' \"$@\"\n");
    }
    VideoModel& model() override { return *subject.model; }
    testing::FakeMainQueue& queue() override { return *subject.queue; }

    // Declared before subject so the path exists when the model is built; the Tools contents are
    // written afterwards, in the constructor body, before any test body runs.
    testing::TempDir resources;
    testing::TempDir downloads;
    testing::DesktopModel subject{resources.path(), downloads.path()};
    testing::LoopbackServer server{testing::Media::root()};
};

TEST_F(FailingFixUp, LeavesNoFileThatPassesForTheFinishedVideo) {
    parse(server.url(testing::Media::hls()));
    ASSERT_NO_FATAL_FAILURE(downloadToTheEnd());

    ASSERT_EQ(model().status(), "处理未完成") << model().log();
    EXPECT_FALSE(model().savedFile());
    EXPECT_THAT(model().error().value_or(""),
                ::testing::HasSubstr("整理视频文件失败：ffmpeg 在处理时意外结束。"))
        << model().log();
    const fs::path run = model().runFolder().value();
    std::uintmax_t kept = 0;
    // No entry in the run folder may carry a video extension; bytes under ".part" names are added
    // up to show that the fetched data stayed.
    for (const auto& entry : fs::directory_iterator(run)) {
        SCOPED_TRACE(entry.path().string());
        EXPECT_FALSE(Commands::hasVideoExtension(entry.path())) << "passes for a finished video:\n"
                                                                << model().log();
        if (entry.path().extension() == ".part") {
            kept += entry.file_size();
        }
    }
    EXPECT_GT(kept, 0u) << "what was fetched is kept, under an unfinished name";
    // The log must record that the unfinished file was renamed.
    EXPECT_THAT(model().log(), ::testing::HasSubstr("未完成的文件已改名为："));
}

} // namespace
} // namespace lumenkite
