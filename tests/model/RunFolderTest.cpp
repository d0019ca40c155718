#include "model/RunFolder.h"

#include "tests/support/Loopback.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <functional>
#include <regex>

namespace lumenkite {
namespace {

namespace fs = std::filesystem;

// 3F2504E0-4F89-41D3-9A0C-0305E82C3301
constexpr Uuid kTag{0x3F2504E04F8941D3, 0x9A0C0305E82C3301};

std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute,
                                                int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

TEST(RunFolder, IsNamedForTheLocalTimeAndTheStartOfTheTag) {
    EXPECT_EQ(runFolder::name(localTime(2026, 12, 16, 23, 0, 5), kTag),
              "Lumenkite-20261216-230005-3F2504");
    EXPECT_EQ(runFolder::name(localTime(2027, 1, 2, 3, 4, 5), Uuid{}),
              "Lumenkite-20270102-030405-000000");
}

TEST(RunFolder, IsMadeFreshInsideTheSaveLocation) {
    testing::TempDir saves;
    const runFolder::Made first = runFolder::make(saves.path());
    const runFolder::Made second = runFolder::make(saves.path());
    ASSERT_TRUE(first.path) << first.failure;
    ASSERT_TRUE(second.path) << second.failure;
    EXPECT_NE(first.path, second.path);
    for (const fs::path& made : {*first.path, *second.path}) {
        EXPECT_EQ(made.parent_path(), saves.path());
        EXPECT_TRUE(fs::is_directory(made));
        EXPECT_TRUE(std::regex_match(made.filename().string(),
                                     std::regex("Lumenkite-[0-9]{8}-[0-9]{6}-[0-9A-F]{6}")));
    }
}

TEST(RunFolder, ASaveLocationThatIsNotThereIsNotMade) {
    testing::TempDir saves;
    for (const fs::path& location : {saves.path() / "gone", saves.path() / "gone" / "deeper"}) {
        SCOPED_TRACE(location.string());
        const runFolder::Made made = runFolder::make(location);
        EXPECT_FALSE(made.path);
        EXPECT_EQ(made.failure, "保存位置“" + location.string() + "”不存在，请重新选择保存位置。");
    }
    EXPECT_FALSE(fs::exists(saves.path() / "gone"));
    const runFolder::Made unknown = runFolder::make(fs::path(), runFolder::MissingLocation::create);
    EXPECT_FALSE(unknown.path);
    EXPECT_EQ(unknown.failure, "没有可用的保存位置，请选择一个文件夹。");
}

TEST(RunFolder, AMissingStandardFolderIsMadeButNeitherItsParentsNorALinksTarget) {
    testing::TempDir home;
    const fs::path downloads = home.path() / "Downloads";
    const runFolder::Made made = runFolder::make(downloads, runFolder::MissingLocation::create);
    ASSERT_TRUE(made.path) << made.failure;
    EXPECT_EQ(made.path->parent_path(), downloads);
    EXPECT_TRUE(fs::is_directory(*made.path));

    const fs::path deeper = home.path() / "gone" / "Downloads";
    const runFolder::Made orphan = runFolder::make(deeper, runFolder::MissingLocation::create);
    EXPECT_FALSE(orphan.path);
    EXPECT_EQ(orphan.failure, "保存位置“" + deeper.string() + "”不存在，请重新选择保存位置。");
    EXPECT_FALSE(fs::exists(home.path() / "gone"));

    const fs::path link = home.path() / "Linked";
    fs::create_directory_symlink(home.path() / "elsewhere", link);
    const runFolder::Made dangling = runFolder::make(link, runFolder::MissingLocation::create);
    EXPECT_FALSE(dangling.path);
    EXPECT_FALSE(fs::exists(home.path() / "elsewhere"));
}

TEST(RunFolder, EachProblemOfTheSaveLocationHasItsOwnSentenceNamingIt) {
    const fs::path location = "/media/存储 盘/视频";
    const struct {
        int error;
        std::string sentence;
    } cases[] = {
        {ENOENT, "保存位置“/media/存储 盘/视频”不存在，请重新选择保存位置。"},
        {ENOTDIR, "保存位置“/media/存储 盘/视频”不是文件夹，请重新选择保存位置。"},
        {EROFS, "保存位置“/media/存储 盘/视频”是只读的，请选择其他文件夹。"},
        {EACCES, "没有权限写入保存位置“/media/存储 盘/视频”，请选择其他文件夹。"},
        {EPERM, "没有权限写入保存位置“/media/存储 盘/视频”，请选择其他文件夹。"},
        {ENOSPC, "保存位置“/media/存储 盘/视频”所在的磁盘已满，请清理空间或选择其他文件夹。"},
        {EDQUOT, "保存位置“/media/存储 盘/视频”所在的磁盘已满，请清理空间或选择其他文件夹。"},
        // Anything else: the system's own words after the sentence.
        {ENAMETOOLONG, "无法在保存位置“/media/存储 盘/视频”中新建下载文件夹，请选择其他文件夹。"
                       "系统提示：File name too long"},
        {EIO, "无法在保存位置“/media/存储 盘/视频”中新建下载文件夹，请选择其他文件夹。"
              "系统提示：Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(runFolder::saveLocationProblem(location, c.error), c.sentence);
    }
}

// The folder as a finished run leaves it; each case writes files and marker
// lines into it.
class FinishedFile : public ::testing::Test {
protected:
    FinishedFile() {
        fs::create_directory(run);
        made = runFolder::identityOf(run).value();
    }
    std::string marker(const fs::path& file) const { return "LK_FILE:\"" + file.string() + "\""; }
    void write(const fs::path& file, const std::string& content = "video") const {
        std::ofstream(file) << content;
    }

    testing::TempDir saves;
    const fs::path run = saves.path() / "Lumenkite-20261216-230005-3F2504";
    runFolder::Identity made;
};

TEST_F(FinishedFile, IsTheLastMarkedNonEmptyFileInTheRunFolder) {
    write(run / "a.mp4");
    write(run / "a.f1.mp4");
    write(run / "empty.mp4", "");
    fs::create_directory(run / "folder.mp4");
    write(saves.path() / "outside.mp4");
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::optional<fs::path> file;
    } cases[] = {
        {"one marker", {"[download] 100%", marker(run / "a.mp4"), "done"}, run / "a.mp4"},
        {"two markers, both there: the last",
         {marker(run / "a.f1.mp4"), marker(run / "a.mp4")},
         run / "a.mp4"},
        {"the last marker names a missing file; the earlier existing one is not used",
         {marker(run / "a.mp4"), marker(run / "b.mp4")},
         std::nullopt},
        {"a later line that is no marker changes nothing",
         {marker(run / "a.mp4"), "LK_FILE:not json"},
         run / "a.mp4"},
        {"an empty file is no finished download", {marker(run / "empty.mp4")}, std::nullopt},
        {"a folder is no file", {marker(run / "folder.mp4")}, std::nullopt},
        {"a marker outside the run folder", {marker(saves.path() / "outside.mp4")}, std::nullopt},
        {"a marker escaping through ..", {marker(run / ".." / "outside.mp4")}, std::nullopt},
        {"no marker", {"[download] 100%"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runFolder::finishedFile(c.lines, run, made), c.file);
    }
}

TEST_F(FinishedFile, IsLookedForOnlyInTheFolderThatWasMade) {
    // Elsewhere, a folder with a file of the name the marker gives.
    const fs::path elsewhere = saves.path() / "elsewhere";
    fs::create_directory(elsewhere);
    write(elsewhere / "a.mp4");
    const std::vector<std::string> lines{marker(run / "a.mp4")};
    const struct {
        const char* name;
        std::function<void()> replace;
        bool found;
    } cases[] = {
        {"left as it was", [] {}, true},
        {"moved away and back again",
         [&] {
             fs::rename(run, saves.path() / "moved");
             fs::rename(saves.path() / "moved", run);
         },
         true},
        {"moved away, a link to another folder in its place",
         [&] {
             fs::rename(run, saves.path() / "moved");
             fs::create_directory_symlink(elsewhere, run);
         },
         false},
        {"moved away, another folder in its place",
         [&] {
             fs::rename(run, saves.path() / "moved");
             fs::create_directory(run);
             write(run / "a.mp4");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(run);
        fs::remove_all(saves.path() / "moved");
        fs::create_directory(run);
        write(run / "a.mp4");
        made = runFolder::identityOf(run).value();

        c.replace();

        EXPECT_EQ(runFolder::finishedFile(lines, run, made).has_value(), c.found);
    }
}

} // namespace
} // namespace lumenkite
