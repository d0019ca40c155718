/*
 * Tests Commands::outputFile, which reads an "LK_FILE:" line holding one JSON string and returns
 * the resolved path only when it names a video or sound file inside the given run folder. SetUp
 * builds a fresh temporary tree of real files and symbolic links, some of them dangling, so the
 * cases exercise link resolution against the file system. TearDown removes that tree. The first
 * test checks a table of lines against one folder. The second passes the same folder spelt three
 * ways, and the third passes relative paths, which are taken from the current directory.
 */
#include "commands/Commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace lumenkite {
namespace {

namespace fs = std::filesystem;

// base/
//   run/           the run folder: clip.MP4, sub/inner.mkv, escape -> base,
//                  and links to what is missing: gone.mp4 -> ../missing.mp4,
//                  lost -> ../nowhere, later.mp4 -> sub/later.mp4
//   run-other/     a sibling whose name starts with the run folder's
//   outside.mp4
//   link -> run
class OutputFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a mutable
        // std::string passed through data().
        std::string pattern = (fs::temp_directory_path() / "lk-output-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // canonical also resolves links in the temporary directory itself, so expected paths built
        // from base_ compare equal to the fully resolved paths outputFile returns.
        base_ = fs::canonical(pattern);
        run_ = base_ / "run";
        fs::create_directories(run_ / "sub");
        fs::create_directories(base_ / "run-other");
        for (const fs::path& file : {run_ / "clip.MP4", run_ / "sub" / "inner.mkv",
                                     base_ / "run-other" / "clip.mp4", base_ / "outside.mp4"}) {
            // One byte each makes these real regular files; names such as new.webm and talk.M4A
            // are never created, so those cases test paths that do not exist yet.
            std::ofstream(file) << "x";
        }
        fs::create_directory_symlink(run_, base_ / "link");
        // escape points back at base_, so run_/escape/outside.mp4 resolves to base_/outside.mp4,
        // outside the run folder.
        fs::create_directory_symlink(base_, run_ / "escape");
        // The relative target is taken from run_, giving base_/missing.mp4, which never exists.
        fs::create_symlink("../missing.mp4", run_ / "gone.mp4");
        fs::create_directory_symlink("../nowhere", run_ / "lost");
        // The target would lie inside run_ but is never created, so this link dangles inside the
        // folder; the table expects it to be rejected.
        fs::create_symlink("sub/later.mp4", run_ / "later.mp4");
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(base_, ignored);
    }

    // An "LK_FILE:" line as yt-dlp writes it, for a path without characters
    // that JSON must escape.
    static std::string line(const fs::path& path) { return "LK_FILE:\"" + path.string() + "\""; }

    // Canonical root of the temporary tree; run_ is its "run" child.
    fs::path base_;
    fs::path run_;
};

TEST_F(OutputFile, AcceptsVideoFilesInsideTheRunFolderOnly) {
    const struct {
        const char* name;
        std::string line;
        std::optional<fs::path> expected;
    } cases[] = {
        {"upper_case_mp4_directly_inside", line(run_ / "clip.MP4"), run_ / "clip.MP4"},
        {"subfolder", line(run_ / "sub/inner.mkv"), run_ / "sub/inner.mkv"},
        {"not_yet_existing", line(run_ / "new.webm"), run_ / "new.webm"},
        {"sound_only_m4a", line(run_ / "talk.M4A"), run_ / "talk.M4A"},
        {"sound_only_opus", line(run_ / "talk.opus"), run_ / "talk.opus"},
        {"symbolic_link_into_the_folder", line(base_ / "link/clip.MP4"), run_ / "clip.MP4"},
        {"dot_dot_staying_inside", line(run_ / "sub/../clip.MP4"), run_ / "clip.MP4"},
        {"dot_components", line(run_ / "./sub/./inner.mkv"), run_ / "sub/inner.mkv"},
        {"white_space_around_the_literal", "LK_FILE: " + line(run_ / "a.ts").substr(8) + " ",
         run_ / "a.ts"},
        {"escapes_decoded", "LK_FILE:\"" + run_.string() + "\\/caf\\u00e9.Mp4\"",
         run_ / "café.Mp4"},
        {"dot_dot_out_of_the_folder", line(run_ / "../outside.mp4"), std::nullopt},
        {"symbolic_link_out_of_the_folder", line(run_ / "escape/outside.mp4"), std::nullopt},
        {"dangling_link_out_of_the_folder", line(run_ / "gone.mp4"), std::nullopt},
        {"through_a_dangling_folder_link", line(run_ / "lost/clip.mp4"), std::nullopt},
        {"dangling_link_inside_the_folder", line(run_ / "later.mp4"), std::nullopt},
        {"sibling_sharing_the_prefix", line(base_ / "run-other/clip.mp4"), std::nullopt},
        {"the_folder_itself", line(run_), std::nullopt},
        {"the_folder_with_a_slash", line(run_.string() + "/"), std::nullopt},
        {"outside_entirely", line("/etc/passwd.mp4"), std::nullopt},
        {"subtitle", line(run_ / "clip.srt"), std::nullopt},
        {"subtitle_of_a_language", line(run_ / "clip.zh-Hans.srt"), std::nullopt},
        {"cover_picture", line(run_ / "clip.jpg"), std::nullopt},
        {"no_extension", line(run_ / "clip"), std::nullopt},
        {"empty_extension", line(run_ / "clip."), std::nullopt},
        {"non_ascii_extension", line(run_ / "clip.mp4é"), std::nullopt},
        {"extension_of_a_folder_name_only", line(run_ / "a.mp4/clip"), std::nullopt},
        {"without_json_quotes", "LK_FILE:" + (run_ / "clip.MP4").string(), std::nullopt},
        {"trailing_garbage", line(run_ / "clip.MP4") + " x", std::nullopt},
        {"two_literals", line(run_ / "clip.MP4") + " \"b\"", std::nullopt},
        {"not_a_string", "LK_FILE:[" + line(run_ / "clip.MP4").substr(8) + "]", std::nullopt},
        {"nul_in_the_path", "LK_FILE:\"" + run_.string() + "/a\\u0000.mp4\"", std::nullopt},
        {"empty_payload", "LK_FILE:", std::nullopt},
        {"marker_in_lower_case", "lk_file:" + line(run_ / "clip.MP4").substr(8), std::nullopt},
        {"marker_not_at_the_start", " " + line(run_ / "clip.MP4"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rejected lines must give std::nullopt, not an empty path.
        EXPECT_EQ(Commands::outputFile(c.line, run_), c.expected);
    }
}

TEST_F(OutputFile, NormalisesTheFolderTheSameWay) {
    const std::optional<fs::path> expected = run_ / "clip.MP4";
    for (const fs::path& folder :
         {base_ / "link", fs::path(run_.string() + "/"), base_ / "run-other/../run"}) {
        SCOPED_TRACE(folder.string());
        EXPECT_EQ(Commands::outputFile(line(run_ / "clip.MP4"), folder), expected);
    }
}

TEST_F(OutputFile, TakesARelativePathFromTheCurrentDirectory) {
    // The current directory is process-wide, so it is restored before the checks, keeping later
    // tests unaffected when these expectations fail.
    const fs::path previous = fs::current_path();
    fs::current_path(run_);
    const auto inside = Commands::outputFile("LK_FILE:\"sub/inner.mkv\"", run_);
    // From run_, "../outside.mp4" names base_/outside.mp4, which lies outside the folder.
    const auto outside = Commands::outputFile("LK_FILE:\"../outside.mp4\"", run_);
    fs::current_path(previous);
    EXPECT_EQ(inside, run_ / "sub/inner.mkv");
    EXPECT_EQ(outside, std::nullopt);
}

} // namespace
} // namespace lumenkite
