/*
 * Checks that toolsReady accepts a tool directory only when each expected tool is an executable
 * file, and that the tool-directory paths match the installed layout. The fixture builds a
 * temporary resource directory. It holds a Tools folder of small shell-script executables and,
 * beside it, deno/deno for the launcher to start. Each table case rebuilds that tree from nothing,
 * applies one change and compares toolsReady with the expected verdict. A second test compares
 * applicationResourceDirectory with the parent of LUMENKITE_TOOLS_DIR and pins the join that
 * toolDirectory performs.
 */
#include "process/ToolDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

namespace lumenkite {
namespace {

namespace fs = std::filesystem;

// A resource directory whose tools directory holds five small executables,
// with the deno binary that the deno launcher starts beside it.
class ToolDirectoryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "lumenkite-tools-XXXXXX").string();
        // mkdtemp replaces the XXXXXX suffix in place in pattern's buffer, so pattern names the
        // created directory afterwards; the ASSERT stops the case when creation fails.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        resources_ = pattern;
        directory_ = resources_ / "Tools";
        fs::create_directory(directory_);
        for (const auto name : kToolNames)
            makeFile(directory_ / name, fs::perms::owner_all);
        fs::create_directory(resources_ / "deno");
        makeFile(resources_ / "deno" / "deno", fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(resources_); }

    static void makeFile(const fs::path& path, fs::perms permissions) {
        // The temporary stream is flushed and closed at the end of this statement, so the file
        // exists before its permissions are set.
        std::ofstream(path) << "#!/bin/sh\n";
        fs::permissions(path, permissions);
    }

    fs::path resources_;
    fs::path directory_;
};

TEST_F(ToolDirectoryFixture, ToolsAreReadyOnlyWhenAllFiveAreExecutableFiles) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;
        bool ready;
    } cases[] = {
        {"all five present", [](const fs::path&) {}, true},
        {"yt-dlp missing", [](const fs::path& d) { fs::remove(d / "yt-dlp"); }, false},
        {"deno not executable",
         [](const fs::path& d) {
             // The file stays present but loses its execute bit, so existence alone must not count
             // as ready.
             fs::permissions(d / "deno", fs::perms::owner_read | fs::perms::owner_write);
         },
         false},
        {"ffmpeg a link to an executable",
         [](const fs::path& d) {
             fs::remove(d / "ffmpeg");
             fs::create_symlink("/bin/true", d / "ffmpeg");
         },
         true},
        {"ffprobe a dangling link",
         [](const fs::path& d) {
             fs::remove(d / "ffprobe");
             // The target is never created, so the link exists while pointing at nothing.
             fs::create_symlink(d / "nowhere", d / "ffprobe");
         },
         false},
        // The launcher is ready only when what it starts is.
        {"the deno binary behind the launcher not executable",
         [](const fs::path& d) {
             // d / ".." is resources_, so this reaches the binary that the launcher in Tools
             // starts, not the launcher itself.
             fs::permissions(d / ".." / "deno" / "deno",
                             fs::perms::owner_read | fs::perms::owner_write);
         },
         false},
        {"the deno binary behind the launcher missing",
         [](const fs::path& d) { fs::remove(d / ".." / "deno" / "deno"); }, false},
        {"the deno binary behind the launcher a link to an executable",
         [](const fs::path& d) {
             fs::remove(d / ".." / "deno" / "deno");
             fs::create_symlink("/bin/true", d / ".." / "deno" / "deno");
         },
         true},
        {"task-host a directory",
         [](const fs::path& d) {
             fs::remove(d / "task-host");
             fs::create_directory(d / "task-host");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown and then SetUp give every case a fresh tree, so one case's change cannot leak
        // into the next; gtest still runs TearDown once after the loop.
        TearDown();
        SetUp();
        c.change(directory_);
        EXPECT_EQ(toolsReady(directory_), c.ready);
    }
}

TEST(ToolDirectory, LiesBesideTheExecutableInTheInstalledShape) {
    const char* tools = std::getenv("LUMENKITE_TOOLS_DIR");
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(fs::weakly_canonical(applicationResourceDirectory()),
              fs::weakly_canonical(fs::path(tools).parent_path()));
    // A pure path join, so nothing needs to exist under /opt.
    EXPECT_EQ(toolDirectory("/opt/lumenkite/lib/lumenkite"),
              fs::path("/opt/lumenkite/lib/lumenkite/Tools"));
}

} // namespace
} // namespace lumenkite
