// The rules of the yt-dlp update that need no network and no child: its
// versions and their age, the release channel's files (the latest tag, the
// signed sums, the lock lines), yt-dlp's own advice for an old copy, and
// which copy runs.

#include "model/ToolChoice.h"
#include "model/ToolUpdate.h"
#include "model/ToolVersion.h"
#include "tests/model/ModelTestSupport.h"

#include <gtest/gtest.h>

namespace lumenkite::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::sys_days;
using namespace std::chrono;

// A valid version is year.month.day with an optional fourth number. Impossible dates such as
// February 30, missing or extra parts, a "v" prefix, a trailing space, an empty part and plain
// words are all refused.
TEST(ToolVersion, ReadsDatesAndOrdersNumberByNumber) {
    struct Case {
        const char* text;
        bool valid;
    };
    for (const Case& c :
         {Case{"2026.12.06", true}, Case{"2026.12.06.1", true}, Case{"2026.10.1", true},
          Case{"2026.02.30", false}, Case{"2026.12", false}, Case{"2026.12.06.1.2", false},
          Case{"v2026.12.06", false}, Case{"2026.12.06 ", false}, Case{"2026..06", false},
          Case{"nightly", false}, Case{"", false}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ToolVersion::parse(c.text).has_value(), c.valid);
    }
    const auto v = [](const char* text) { return *ToolVersion::parse(text); };
    // Parts compare as numbers, so "10.1" equals "10.01", and a fourth number ranks the version
    // above the same date without it.
    EXPECT_LT(v("2026.12.06"), v("2026.12.06.1"));
    EXPECT_LT(v("2026.09.30"), v("2026.10.1"));
    EXPECT_EQ(v("2026.10.1"), v("2026.10.01"));
    // The date decides first, so 2025.12.31.9 still sorts below 2026.01.01.
    EXPECT_LT(v("2025.12.31.9"), v("2026.01.01"));
    EXPECT_EQ(v("2026.12.06.1").date(), sys_days{2026y / December / 6});
}

TEST(ToolVersion, HintsAtTheUpdateOnlyPastSixtyDays) {
    const ToolVersion version = *ToolVersion::parse("2026.01.10");
    const sys_days released{2026y / January / 10};
    // Exactly sixty days old gives no hint, while the sixty-first day does.
    EXPECT_EQ(oldToolHint(version, released + days(60)), std::nullopt);
    // A check date before the release gives no hint either, so a negative age never counts as old.
    EXPECT_EQ(oldToolHint(version, released - days(3)), std::nullopt);
    const std::optional<std::string> hint = oldToolHint(version, released + days(61));
    ASSERT_TRUE(hint);
    // The hint starts with a line feed so it can sit under an error as its own line, and it names
    // the age on the check date, 61 here.
    EXPECT_EQ(*hint, "\n正在使用的 yt-dlp（2026.01.10）已发布 61 天，站点改版后旧版本常会失败：可在"
                     "「帮助」菜单选择「更新 yt-dlp…」后重试。");
}

// yt-dlp's warning as it reaches the log, line by line.
TEST(OutdatedAdvice, ReplacesYtDlpsOwnAdviceWithThePointer) {
    using Action = OutdatedAdvice::Action;
    // advice keeps state across calls: indented lines are dropped only while they follow the
    // outdated-version warning. The next unindented line ends that run, so a later indented line
    // is kept.
    OutdatedAdvice advice;
    const std::vector<std::pair<std::string, Action>> lines = {
        {"[generic] Extracting URL: http://127.0.0.1/x", Action::keep},
        {"WARNING: Your yt-dlp version (2026.01.10) is older than 90 days!", Action::replace},
        {"         It is strongly recommended to always use the latest version.", Action::drop},
        {"         Run \"yt-dlp --update\" or \"yt-dlp -U\" to update.", Action::drop},
        {"         To suppress this warning, add --no-update to your command/config.",
         Action::drop},
        {"[generic] x: Downloading webpage", Action::keep},
        // Indented lines of other messages stay.
        {"         indented, but not part of the advice", Action::keep},
        {"WARNING: [generic] Falling back on generic information extractor", Action::keep},
    };
    for (const auto& [line, action] : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(advice.classify(line), action);
    }
    EXPECT_EQ(OutdatedAdvice::replacement(),
              "yt-dlp 版本已久未更新：请在「帮助」菜单选择「更新 yt-dlp…」。");
}

TEST(ReleaseFiles, ReadTheTagTheChecksumAndTheLocks) {
    // Only a string tag_name counts. A number, a missing field or a body that is not JSON gives
    // nullopt.
    EXPECT_EQ(release::latestTag(R"({"tag_name": "2026.12.20", "name": "x"})"), "2026.12.20");
    EXPECT_EQ(release::latestTag(R"({"name": "x"})"), std::nullopt);
    EXPECT_EQ(release::latestTag(R"({"tag_name": 3})"), std::nullopt);
    EXPECT_EQ(release::latestTag("<html>rate limited</html>"), std::nullopt);

    const std::string a(64, 'a');
    const std::string b = std::string(63, 'B') + "C";
    // Lines may end in CRLF, and the name may follow a space and an asterisk. The digest is
    // returned in lower case, so the run of B's ending in C comes back as b's ending in c.
    const std::string sums = a + "  yt-dlp.exe\n" + b + "  yt-dlp\r\n" + a + " *yt-dlp_linux\n";
    EXPECT_EQ(release::checksumFor(sums, "yt-dlp"), std::string(63, 'b') + "c");
    EXPECT_EQ(release::checksumFor(sums, "yt-dlp_linux"), a);
    EXPECT_EQ(release::checksumFor(sums, "yt-dlp_macos"), std::nullopt);
    // A name that only starts like the asset's, a short digest, a stray
    // character: none of them is the asset's line.
    EXPECT_EQ(release::checksumFor(a + "  yt-dlp.tar.gz\n", "yt-dlp"), std::nullopt);
    // Only a line whose digest is exactly 64 hexadecimal digits, followed by the asset's exact
    // name, matches.
    EXPECT_EQ(release::checksumFor(a.substr(1) + "  yt-dlp\n", "yt-dlp"), std::nullopt);
    EXPECT_EQ(release::checksumFor(std::string(63, 'a') + "g  yt-dlp\n", "yt-dlp"), std::nullopt);

    const std::string python37 = "zip Python 3.7.3 (CPython x86_64 64bit) - Linux-5.10";
    const std::string python311 = "zip Python 3.11.2 (CPython x86_64 64bit) - Linux-6.1";
    const std::string lockFile = "# This file is used for regulating self-update\n"
                                 "lock 2022.08.18.36 .+ Python 3\\.6\n"
                                 "lock 2099.01.01 .+\n"
                                 "lockV2 yt-dlp/yt-dlp 2022.08.18.36 .+ Python 3\\.6\n"
                                 "lockV2 yt-dlp/yt-dlp 2023.11.16 (?!win_x86_exe).+ Python 3\\.7\n"
                                 "lockV2 yt-dlp/yt-dlp-nightly-builds 2023.11.15 .+ Python 3\\.11\n"
                                 "lockV2 yt-dlp/yt-dlp 2024.01.01 win_x86_exe .+\n";
    // For Python 3.7 only the lockV2 lines of yt-dlp/yt-dlp are checked. The 3.6 line fails, the
    // nightly line belongs to another repository, and the win_x86_exe line needs that prefix. The
    // negative lookahead passes, so the lock is 2023.11.16, and the old "lock 2099.01.01" line is
    // ignored.
    EXPECT_EQ(release::lockedAt(lockFile, "yt-dlp/yt-dlp", python37), "2023.11.16");
    // For Python 3.11 the only matching line is for the nightly repository, so yt-dlp/yt-dlp has
    // no lock.
    EXPECT_EQ(release::lockedAt(lockFile, "yt-dlp/yt-dlp", python311), std::nullopt);
    // The pattern is anchored at the start, as Python's re.match is.
    EXPECT_EQ(release::lockedAt("lockV2 yt-dlp/yt-dlp 2024.01.01 Python 3\\.11\n", "yt-dlp/yt-dlp",
                                python311),
              std::nullopt);
    // Without any lockV2 line, the first kind counts.
    EXPECT_EQ(release::lockedAt("lock 2023.11.16 zip Python 3\\.11\n", "yt-dlp/yt-dlp", python311),
              "2023.11.16");
    // A pattern this reader cannot take stops the update rather than
    // letting it through.
    EXPECT_EQ(
        release::lockedAt("lockV2 yt-dlp/yt-dlp 2023.11.16 (?P<x>.+\n", "yt-dlp/yt-dlp", python311),
        "2023.11.16");
}

// Which copy runs, as the folders stand.
TEST(ToolChoice, TakesTheNewestCompleteCopyNotBelowTheBundledOne) {
    // The bundled version is read from yt-dlp.version and its executable sits in Tools. User
    // copies live in data/yt-dlp/<version>, and a deno-cache folder marks a copy as complete.
    TempDir resources;
    TempDir data;
    writeFile(resources.path() / "yt-dlp.version", "2026.12.06\n");
    const auto copy = [&](const std::string& name, bool complete) {
        const fs::path folder = data.path() / "yt-dlp" / name;
        fs::create_directories(folder);
        writeExecutable(folder / "yt-dlp", "#!/bin/sh\n");
        if (complete) {
            fs::create_directories(folder / "deno-cache");
        }
    };
    YtDlpInUse inUse = ytDlpInUse(resources.path(), data.path());
    EXPECT_FALSE(inUse.updated);
    EXPECT_EQ(inUse.executable, resources.path() / "Tools" / "yt-dlp");
    ASSERT_TRUE(inUse.version);
    EXPECT_EQ(inUse.version->text(), "2026.12.06");

    copy("2026.11.01", true);              // older than the bundled copy
    copy("2026.12.30", false);             // no deno cache: never finished
    copy(".incoming-2026.12.31", true);    // being written
    copy(".set-aside-2026.12.29-X", true); // did not run
    // Copies below the bundled version, without deno-cache, or named with a leading dot are all
    // passed over, so the bundled copy stays in use.
    EXPECT_FALSE(ytDlpInUse(resources.path(), data.path()).updated);

    copy("2026.12.06", true);
    copy("2026.12.20", true);
    copy("2026.12.10.1", true);
    // Among complete copies the highest version wins: 2026.12.20 beats 2026.12.10.1.
    inUse = ytDlpInUse(resources.path(), data.path());
    EXPECT_TRUE(inUse.updated);
    EXPECT_EQ(inUse.executable, data.path() / "yt-dlp" / "2026.12.20" / "yt-dlp");
    EXPECT_EQ(inUse.denoCache, data.path() / "yt-dlp" / "2026.12.20" / "deno-cache");
    // An empty data path always falls back to the bundled copy.
    EXPECT_EQ(ytDlpInUse(resources.path(), {}).updated, false);

    // Once the chosen copy is set aside, the next highest complete copy, 2026.12.10.1, takes its
    // place.
    ASSERT_TRUE(setAside(inUse));
    EXPECT_EQ(ytDlpInUse(resources.path(), data.path()).executable,
              data.path() / "yt-dlp" / "2026.12.10.1" / "yt-dlp");

    // Removing the user copies empties the data folder but keeps the folder itself, and the
    // bundled copy is in use again.
    ASSERT_TRUE(removeUserCopies(data.path()));
    EXPECT_FALSE(ytDlpInUse(resources.path(), data.path()).updated);
    EXPECT_TRUE(fs::is_empty(data.path()));
}

} // namespace
} // namespace lumenkite::testing
