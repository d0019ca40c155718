/*
 * Tests the run-folder helpers. Each run gets a fresh folder named for the local time and the
 * start of its tag, made inside a save location, with a Chinese sentence naming the location
 * whenever it cannot be made. After a run, the identity recorded from the folder as made decides
 * which folder later calls may act on. finishedFile picks the file from the LK_FILE marker lines,
 * removeIfEmpty deletes a run that left nothing, and markUnfinished renames leftovers so none pass
 * for a finished video. A folder moved away and back still matches its identity; a replacement
 * folder or link does not.
 */
#include "model/RunFolder.h"

#include "tests/support/Loopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <ctime>
#include <fstream>
#include <functional>
#include <regex>

namespace lumenkite {
namespace {

namespace fs = std::filesystem;

// 3F2504E0-4F89-41D3-9A0C-0305E82C3301
constexpr Uuid kTag{0x3F2504E04F8941D3, 0x9A0C0305E82C3301};

// Builds the instant from local clock fields, so the expected names hold in any time zone. A
// tm_isdst of -1 lets mktime decide daylight saving.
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

// The name joins the prefix, the date as eight digits, the time as six, and the first six hex
// digits of the tag, in upper case.
TEST(RunFolder, IsNamedForTheLocalTimeAndTheStartOfTheTag) {
    EXPECT_EQ(runFolder::name(localTime(2026, 12, 16, 23, 0, 5), kTag),
              "Lumenkite-20261216-230005-3F2504");
    EXPECT_EQ(runFolder::name(localTime(2027, 1, 2, 3, 4, 5), Uuid{}),
              "Lumenkite-20270102-030405-000000");
}

// Two calls in a row must give two distinct folders, both directly inside the save location and
// matching the naming pattern.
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

// By default a missing save location is reported and not created, nor is any of its missing
// parents. With create, an empty path has no location at all and gets its own sentence.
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

// Create mode makes only the last missing folder, when its parent exists. A deeper missing path is
// refused, and a dangling link's target is not made through the link.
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

// The sentence without the folder's own name holds no Latin letter: no
// text of the system (English under LANG=C) slipped in.
void expectChineseNaming(const std::string& sentence, const fs::path& location) {
    // The Chinese quotation marks around the path are part of what is cut out. The rest is checked
    // with isalpha on unsigned char, which keeps UTF-8 bytes in the range isalpha accepts.
    const std::string quoted = "“" + location.string() + "”";
    const std::size_t at = sentence.find(quoted);
    ASSERT_NE(at, std::string::npos) << sentence;
    const std::string rest = sentence.substr(0, at) + sentence.substr(at + quoted.size());
    EXPECT_TRUE(std::none_of(rest.begin(), rest.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c));
    })) << sentence;
}

// Sets the messages' locale for the life of the object: the system's texts
// follow it, the application's must not.
class MessagesLocale {
public:
    // The current locale's name is copied into a string because setlocale's returned text may be
    // overwritten by the next call. set_ records whether the requested locale was accepted.
    explicit MessagesLocale(const char* name) : before_(std::setlocale(LC_ALL, nullptr)) {
        set_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    // Puts back the locale that was current at construction.
    ~MessagesLocale() { std::setlocale(LC_ALL, before_.c_str()); }
    MessagesLocale(const MessagesLocale&) = delete;
    MessagesLocale& operator=(const MessagesLocale&) = delete;
    bool set() const { return set_; }

private:
    std::string before_;
    bool set_ = false;
};

// "C", and whichever Chinese locale the machine has.
std::vector<const char*> messageLocales() {
    // Each probe object restores the locale at once; only the first Chinese locale the machine
    // accepts is kept, and "C" is always tried.
    std::vector<const char*> names = {"C"};
    for (const char* chinese : {"zh_CN.UTF-8", "zh_CN.utf8", "zh_TW.UTF-8", "zh_TW.utf8"}) {
        if (MessagesLocale(chinese).set()) {
            names.push_back(chinese);
            break;
        }
    }
    return names;
}

// Every errno listed has a fixed sentence, EACCES and EPERM share one, and any other errno gets
// the general one. All are checked under each locale, so no sentence depends on strerror's
// language.
TEST(RunFolder, EachProblemOfTheSaveLocationHasItsOwnChineseSentenceNamingIt) {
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
        {EDQUOT, "保存位置“/media/存储 盘/视频”已用完你的磁盘配额，请清理空间或选择其他文件夹。"},
        {ENAMETOOLONG, "保存位置“/media/存储 盘/视频”的路径或名称太长，请选择路径较短的文件夹。"},
        {ELOOP,
         "保存位置“/media/存储 盘/视频”中的符号链接互相指向、形成了循环，请选择其他文件夹。"},
        {EIO, "读写保存位置“/media/存储 盘/视频”时磁盘出错，请检查磁盘或选择其他文件夹。"},
        // Anything else: a general sentence, still without the system's words.
        {EMLINK, "无法在保存位置“/media/存储 盘/视频”中新建下载文件夹，请选择其他文件夹。"},
        {EBUSY, "无法在保存位置“/media/存储 盘/视频”中新建下载文件夹，请选择其他文件夹。"},
    };
    for (const char* name : messageLocales()) {
        const MessagesLocale locale(name);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(c.error));
            const std::string sentence = runFolder::saveLocationProblem(location, c.error);
            EXPECT_EQ(sentence, c.sentence);
            expectChineseNaming(sentence, location);
        }
    }
}

// Save locations the system itself refuses: the user reads Chinese that
// names the folder, whatever the locale makes of the system's words.
TEST(RunFolder, ASaveLocationTheSystemRefusesIsExplainedInChinese) {
    testing::TempDir home;
    // Two links pointing at each other give a loop of links.
    fs::create_symlink(home.path() / "loop-b", home.path() / "loop-a");
    fs::create_symlink(home.path() / "loop-a", home.path() / "loop-b");
    std::ofstream(home.path() / "a-file") << "x";
    const struct {
        const char* name;
        fs::path location;
        std::string problem;
    } cases[] = {
        {"a loop of links", home.path() / "loop-a", "形成了循环"},
        {"a name too long", home.path() / std::string(300, 'n'), "太长"},
        {"a file", home.path() / "a-file", "不是文件夹"},
        {"missing", home.path() / "gone", "不存在"},
    };
    for (const char* locale : messageLocales()) {
        const MessagesLocale messages(locale);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(locale) + " " + c.name);
            const runFolder::Made made = runFolder::make(c.location);
            EXPECT_FALSE(made.path);
            EXPECT_NE(made.failure.find(c.problem), std::string::npos) << made.failure;
            expectChineseNaming(made.failure, c.location);
        }
    }
}

// The folder as a finished run leaves it; each case writes files and marker
// lines into it.
class FinishedFile : public ::testing::Test {
protected:
    // Records the identity of the run folder just made, as a real run would. value() throws if no
    // identity could be read, failing the test at once.
    FinishedFile() {
        fs::create_directory(run);
        made = runFolder::identityOf(run).value();
    }
    // The marker line carries the path in JSON quotes; a payload that is not JSON is not a marker.
    std::string marker(const fs::path& file) const { return "LK_FILE:\"" + file.string() + "\""; }
    void write(const fs::path& file, const std::string& content = "video") const {
        std::ofstream(file) << content;
    }

    testing::TempDir saves;
    const fs::path run = saves.path() / "Lumenkite-20261216-230005-3F2504";
    runFolder::Identity made;
};

// The cases show the rules: only the last valid marker counts, even when its file is missing. A
// later line that is not a marker is ignored. The named file must be a non-empty regular file
// inside the run folder, and a path that only reaches the outside through ".." is refused.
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

// A file is found only while the folder at the run path is the one whose identity was recorded.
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
        // Each case starts from a freshly made run folder holding a.mp4, and its identity is
        // recorded again.
        fs::remove_all(run);
        fs::remove_all(saves.path() / "moved");
        fs::create_directory(run);
        write(run / "a.mp4");
        made = runFolder::identityOf(run).value();

        c.replace();

        EXPECT_EQ(runFolder::finishedFile(lines, run, made).has_value(), c.found);
    }
}

// What a run that did not finish leaves behind.
TEST_F(FinishedFile, OnlyTheEmptyFolderThatWasMadeIsRemoved) {
    const fs::path elsewhere = saves.path() / "elsewhere";
    const struct {
        const char* name;
        std::function<void()> prepare;
        bool removed;
    } cases[] = {
        {"empty", [] {}, true},
        {"holding a part file", [&] { write(run / "clip [x].mp4.part"); }, false},
        {"holding an empty folder", [&] { fs::create_directory(run / "sub"); }, false},
        {"another empty folder in its place",
         [&] {
             fs::rename(run, saves.path() / "moved");
             fs::create_directory(run);
         },
         false},
        {"a link to an empty folder in its place",
         [&] {
             fs::rename(run, saves.path() / "moved");
             fs::create_directory(elsewhere);
             fs::create_directory_symlink(elsewhere, run);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(run);
        fs::remove_all(elsewhere);
        fs::remove_all(saves.path() / "moved");
        fs::create_directory(run);
        made = runFolder::identityOf(run).value();

        c.prepare();

        EXPECT_EQ(runFolder::removeIfEmpty(run, made), c.removed);
        EXPECT_EQ(fs::exists(fs::symlink_status(run)), !c.removed);
        // Removing must never follow a link into its target.
        if (fs::exists(elsewhere)) {
            EXPECT_TRUE(fs::is_directory(elsewhere)) << "a link's target is not ours";
        }
    }
}

// An HLS download stopped in its fix-up leaves MPEG-TS under the finished
// name; a DASH one its separate streams, whose sound alone has the
// extension a finished sound-only download has. None of them may pass for
// the finished file.
TEST_F(FinishedFile, NoFileOfAnUnfinishedRunPassesForAFinishedVideo) {
    write(run / "clip [x].mp4", "transport stream");
    write(run / "clip [x].temp.mp4");
    write(run / "clip [x].f1.MKV");
    write(run / "clip [x].mp4.part"); // taken: the MP4 gets a number
    write(run / "clip [x].f2.m4a");
    write(run / "clip [x].jpg");
    write(run / "clip [x].f1.mkv.part");
    fs::create_directory(run / "folder.mp4");

    // Four files are renamed. The file under the finished name gets ".2.part" because ".mp4.part"
    // is taken. The ".temp.mp4" and both stream files get ".part", and the stream's ".MKV"
    // extension is matched regardless of case. The picture, the existing part files and the folder
    // are left alone.
    const std::vector<fs::path> renamed = runFolder::markUnfinished(run, made);

    EXPECT_EQ(renamed.size(), 4u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(run)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"clip [x].f1.MKV.part", "clip [x].f1.mkv.part",
                                               "clip [x].f2.m4a.part", "clip [x].jpg",
                                               "clip [x].mp4.2.part", "clip [x].mp4.part",
                                               "clip [x].temp.mp4.part", "folder.mp4"}));
    std::ifstream kept(run / "clip [x].mp4.2.part");
    // Renaming keeps the content as it was.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "transport stream")
        << "kept whole, only renamed";
}

TEST_F(FinishedFile, NothingIsRenamedInAFolderThatIsNotTheOneMade) {
    const fs::path elsewhere = saves.path() / "elsewhere";
    fs::create_directory(elsewhere);
    write(elsewhere / "clip.mp4");
    fs::remove(run);
    // The run path now is a link to another folder, which no longer matches the recorded identity.
    fs::create_directory_symlink(elsewhere, run);

    // Nothing is returned as renamed, and the other folder's file keeps its name.
    EXPECT_TRUE(runFolder::markUnfinished(run, made).empty());
    EXPECT_TRUE(fs::exists(elsewhere / "clip.mp4"));
}

} // namespace
} // namespace lumenkite
