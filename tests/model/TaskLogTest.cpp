#include "model/TaskLog.h"

#include "commands/Text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace lumenkite {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

TEST(TaskLog, MarkerAndJsonLinesAreNeverLogged) {
    TaskLog log;
    for (const char* line :
         {"{\"title\": \"x\"}", "{", "LK_FILE:\"/tmp/a.mp4\"", "LK_PROGRESS:x"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(TaskLog::takes(line));
        log.append(line);
    }
    for (const char* line : {"", " {", "[generic] done", "lk_file:x", "ERROR: LK_FILE:x"}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(TaskLog::takes(line));
        log.append(line);
    }
    EXPECT_EQ(log.text(), "\n {\n[generic] done\nlk_file:x\nERROR: LK_FILE:x\n");
}

TEST(TaskLog, ALongLineIsCutToItsFirst2000Characters) {
    struct Case {
        const char* name;
        std::string piece;
    };
    const Case cases[] = {
        {"ASCII", "a"},
        {"Chinese", "视"},
        {"emoji family (one character of seven code points)", "👨‍👩‍👧"},
        {"flag (two regional indicators)", "🇨🇳"},
        {"e with a combining accent", "e\u0301"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TaskLog log;
        log.append(repeat(c.piece, 3000));
        EXPECT_EQ(log.text(), repeat(c.piece, 2000) + "\n");
        EXPECT_EQ(log.length(), 2001u);
    }
}

// Fills the log to `length` characters with 2000-character entries and one
// shorter entry.
void fill(TaskLog& log, std::size_t length) {
    while (length >= 2000) {
        log.append(std::string(1999, 'x'));
        length -= 2000;
    }
    if (length > 0) {
        log.append(std::string(length - 1, 'y'));
    }
}

TEST(TaskLog, IsTrimmedToItsLast20000CharactersOnlyPast24000) {
    TaskLog log;
    fill(log, 23990);
    ASSERT_EQ(log.length(), 23990u);
    const std::string before = log.text();

    log.append(std::string(20, 'z')); // 24,011 characters
    const std::string whole = before + std::string(20, 'z') + "\n";
    EXPECT_EQ(log.text(), whole.substr(whole.size() - 20000));
    EXPECT_EQ(log.length(), 20000u);

    TaskLog exact;
    fill(exact, 23990);
    exact.append(std::string(9, 'z')); // exactly 24,000
    EXPECT_EQ(exact.length(), 24000u);
    EXPECT_EQ(exact.text().size(), 24000u);
}

TEST(TaskLog, TrimmingCountsCharactersNotBytes) {
    // Entries of 1000 Chinese characters, 500 emoji and 700 flags: the cut
    // must keep exactly the last 20,000 characters whatever their width.
    TaskLog log;
    std::string whole;
    const std::string entries[] = {repeat("视频", 500), repeat("😀", 500), repeat("🇯🇵", 700)};
    for (int i = 0; i < 40; ++i) {
        const std::string& entry = entries[i % 3];
        log.append(entry);
        whole += entry + "\n";
    }
    EXPECT_EQ(log.length(), text::graphemeCount(log.text()));
    EXPECT_LE(log.length(), 24000u);
    EXPECT_GE(log.length(), 20000u);
    const std::string_view expected = text::suffix(whole, log.length());
    EXPECT_EQ(log.text(), expected);
}

// The running count must equal a full count of the log after every append,
// also when a carriage return at the end of an entry joins the entry's line
// feed into one character, and when the log started with text that does not
// end with a line feed.
TEST(TaskLog, TheRunningCountAlwaysEqualsAFullCount) {
    const std::vector<std::string> pieces = {
        "a",
        "下载",
        "👨‍👩‍👧",
        "🇨🇳",
        "🇨",
        "e\u0301",
        "\r",
        "\r\n",
        "\n",
        "\t",
        " ",
        "\u200d",
        "\u0301",
        "ก\u0e33",
        "한",
        "\u1100\u1161\u11a8",
        "\xef\xbf\xbd",
        "ERROR: x",
    };
    std::mt19937 random(20261216);
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    struct Start {
        const char* name;
        std::string log;
    };
    const Start starts[] = {{"empty", ""}, {"ends with CR", "abc\r"}, {"ends with ZWJ", "👨\u200d"}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        TaskLog log(start.log);
        for (int line = 0; line < 300; ++line) {
            std::string text;
            const std::size_t length = line % 50 == 0 ? 1990 + pick(20) : pick(240);
            for (std::size_t i = 0; i < length; ++i) {
                text += pieces[pick(pieces.size())];
            }
            if (line % 7 == 0) {
                text += "\r";
            }
            log.append(text);
            ASSERT_LE(log.length(), 24000u);
            // A wrong count stays wrong, so looking now and then (and right
            // after every trim) is enough to catch it.
            if (line % 5 == 0 || log.length() == 20000) {
                ASSERT_EQ(log.length(), text::graphemeCount(log.text())) << "line " << line;
            }
        }
    }
}

TEST(TaskLog, AnEntryCutRightAfterACarriageReturnStaysOneCharacterShorter) {
    TaskLog log;
    log.append(std::string(1999, 'a') + "\rmore");
    EXPECT_EQ(log.text(), std::string(1999, 'a') + "\r\n");
    EXPECT_EQ(log.length(), 2000u);
}

TEST(TaskLog, StartsWithItsTextAsItIs) {
    const std::string text = std::string(30000, 'x') + "\r";
    TaskLog log(text);
    EXPECT_EQ(log.text(), text) << "neither cut nor trimmed";
    EXPECT_EQ(log.length(), 30001u);
    log.append("y");
    // "\r" and the next entry's text are two characters; the trim follows.
    EXPECT_EQ(log.length(), 20000u);
    EXPECT_EQ(log.text(), std::string(19997, 'x') + "\ry\n");
}

} // namespace
} // namespace lumenkite
