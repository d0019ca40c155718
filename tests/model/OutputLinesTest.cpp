#include "model/Model.h"
#include "commands/Text.h"
#include "tests/model/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

namespace lumenkite {
namespace {

using testing::FakeMainQueue;

constexpr const char* kInitialStatus = "粘贴一个视频链接，开始解析。";
constexpr const char* kDownloading = "正在下载视频…";
constexpr const char* kMerging = "正在合并与整理视频…";

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// A model in the middle of a job, as the runner leaves it for its lines.
class OutputLines : public ::testing::Test {
protected:
    OutputLines() { model->setBusy(true); }
    void receive(const std::string& line) { model->receive(line, model->token()); }

    std::shared_ptr<FakeMainQueue> queue = std::make_shared<FakeMainQueue>();
    std::shared_ptr<VideoModel> model = VideoModel::create(testing::dependencies(queue, "/res", "/dl"));
};

struct ProgressCase {
    const char* line;
    std::optional<double> progress; // nullopt: unchanged (absent)
    const char* status;
    const char* transfer;
    const char* log = "";
};

TEST_F(OutputLines, ProgressLinesFollowTheirRules) {
    const ProgressCase cases[] = {
        {"LK_PROGRESS:  45.3% \t|  1.00MiB/s |\t00:05 ", 0.453, kDownloading,
         "1.00MiB/s · 剩余 00:05"},
        {"LK_PROGRESS:100%|10MiB/s|00:00", 1.0, kMerging, "10MiB/s · 剩余 00:00"},
        {"LK_PROGRESS:150|a|b", 1.0, kMerging, "a · 剩余 b"},
        {"LK_PROGRESS:-5|a|b", 0.0, kDownloading, "a · 剩余 b"},
        {"LK_PROGRESS:99.999%|a|b", 0.99999, kDownloading, "a · 剩余 b"},
        // Not a number: progress and status stay, transfer still changes.
        {"LK_PROGRESS:abc|s|t", std::nullopt, kInitialStatus, "s · 剩余 t"},
        {"LK_PROGRESS:4 5|s|t", std::nullopt, kInitialStatus, "s · 剩余 t"},
        {"LK_PROGRESS:%|s|t", std::nullopt, kInitialStatus, "s · 剩余 t"},
        {"LK_PROGRESS:||", std::nullopt, kInitialStatus, " · 剩余 "},
        {"LK_PROGRESS:inf|s|t", std::nullopt, kInitialStatus, "s · 剩余 t"},
        {"LK_PROGRESS:nan%|s|t", std::nullopt, kInitialStatus, "s · 剩余 t"},
        {"LK_PROGRESS:1e400|s|t", std::nullopt, kInitialStatus, "s · 剩余 t"},
        // White space that is no blank is left for strtod, which must not skip it.
        {"LK_PROGRESS:\v45|s|t", std::nullopt, kInitialStatus, "s · 剩余 t"},
        {"LK_PROGRESS:45\r|s|t", std::nullopt, kInitialStatus, "s · 剩余 t"},
        // Blanks are tabs and every space separator (here U+3000, U+00A0, U+2003, U+202F).
        {"LK_PROGRESS:\u3000\t12.5%\u00a0|\u2003x\u3000|y\u202f", 0.125, kDownloading,
         "x · 剩余 y"},
        // What C strtod accepts, and nothing locale-specific.
        {"LK_PROGRESS:1e1%|s|t", 0.1, kDownloading, "s · 剩余 t"},
        {"LK_PROGRESS:0x32|s|t", 0.5, kDownloading, "s · 剩余 t"},
        {"LK_PROGRESS:12,5|s|t", std::nullopt, kInitialStatus, "s · 剩余 t"},
        // Only three fields make a transfer text.
        {"LK_PROGRESS:50%|s", 0.5, kDownloading, ""},
        {"LK_PROGRESS:50%|s|t|u", 0.5, kDownloading, ""},
        {"LK_PROGRESS:50%", 0.5, kDownloading, ""},
        // The marker is case-sensitive; anything else is logged.
        {"lk_progress:50|a|b", std::nullopt, kInitialStatus, "", "lk_progress:50|a|b\n"},
        {" LK_PROGRESS:50|a|b", std::nullopt, kInitialStatus, "", " LK_PROGRESS:50|a|b\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        model->setProgress(std::nullopt);
        model->setStatus(kInitialStatus);
        model->setTransfer("");
        model->setLog("");

        receive(c.line);

        ASSERT_EQ(model->progress().has_value(), c.progress.has_value());
        if (c.progress) {
            EXPECT_DOUBLE_EQ(*model->progress(), *c.progress);
        }
        EXPECT_EQ(model->status(), c.status);
        EXPECT_EQ(model->transfer(), c.transfer);
        EXPECT_EQ(model->log(), c.log);
    }
}

TEST_F(OutputLines, AnUnparsablePercentKeepsTheLastProgressAndStatus) {
    receive("LK_PROGRESS:40%|a|b");
    receive("LK_PROGRESS:--|c|d");
    EXPECT_DOUBLE_EQ(*model->progress(), 0.4);
    EXPECT_EQ(model->status(), kDownloading);
    EXPECT_EQ(model->transfer(), "c · 剩余 d");
}

TEST_F(OutputLines, LinesOfAnotherJobOrAfterTheJobEndedChangeNothing) {
    receive("before");
    Uuid other = Uuid::random();
    model->receive("LK_PROGRESS:50%|a|b", other);
    model->receive("stale", other);
    model->setBusy(false);
    receive("LK_PROGRESS:50%|a|b");
    receive("late");

    EXPECT_FALSE(model->progress());
    EXPECT_EQ(model->transfer(), "");
    EXPECT_EQ(model->status(), kInitialStatus);
    EXPECT_EQ(model->log(), "before\n");
}

TEST_F(OutputLines, MarkerAndJsonLinesAreNeverLogged) {
    for (const char* line : {"{\"title\": \"x\"}", "LK_FILE:\"/tmp/a.mp4\"", "LK_PROGRESS:x"}) {
        receive(line);
        model->appendLog(line);
    }
    receive("");
    receive("[generic] done");
    EXPECT_EQ(model->log(), "\n[generic] done\n");
}

TEST_F(OutputLines, ALongLineIsCutToItsFirst2000Characters) {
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
        model->setLog("");
        model->appendLog(repeat(c.piece, 3000));
        EXPECT_EQ(model->log(), repeat(c.piece, 2000) + "\n");
        EXPECT_EQ(model->logLength(), 2001u);
    }
}

// Fills the log to `length` characters with 2000-character entries and one
// shorter entry.
void fillLog(VideoModel& model, std::size_t length) {
    while (length >= 2000) {
        model.appendLog(std::string(1999, 'x'));
        length -= 2000;
    }
    if (length > 0) {
        model.appendLog(std::string(length - 1, 'y'));
    }
}

TEST_F(OutputLines, TheLogIsTrimmedToItsLast20000CharactersOnlyPast24000) {
    fillLog(*model, 23990);
    ASSERT_EQ(model->logLength(), 23990u);
    const std::string before = model->log();

    model->appendLog(std::string(20, 'z')); // 24,011 characters
    const std::string whole = before + std::string(20, 'z') + "\n";
    EXPECT_EQ(model->log(), whole.substr(whole.size() - 20000));
    EXPECT_EQ(model->logLength(), 20000u);

    model->setLog("");
    fillLog(*model, 23990);
    model->appendLog(std::string(9, 'z')); // exactly 24,000
    EXPECT_EQ(model->logLength(), 24000u);
    EXPECT_EQ(model->log().size(), 24000u);
}

TEST_F(OutputLines, TrimmingCountsCharactersNotBytes) {
    // Entries of 1000 Chinese characters, 500 emoji and 700 flags: the cut
    // must keep exactly the last 20,000 characters whatever their width.
    std::string whole;
    const std::string entries[] = {repeat("视频", 500), repeat("😀", 500), repeat("🇯🇵", 700)};
    for (int i = 0; i < 40; ++i) {
        const std::string& entry = entries[i % 3];
        model->appendLog(entry);
        whole += entry + "\n";
    }
    EXPECT_EQ(model->logLength(), text::graphemeCount(model->log()));
    EXPECT_LE(model->logLength(), 24000u);
    EXPECT_GE(model->logLength(), 20000u);
    const std::string_view expected = text::suffix(whole, model->logLength());
    EXPECT_EQ(model->log(), expected);
}

// The running count must equal a full count of the log after every append,
// also when a carriage return at the end of an entry joins the entry's line
// feed into one character, and when the log was set to text that does not
// end with a line feed.
TEST_F(OutputLines, TheRunningCountAlwaysEqualsAFullCount) {
    const std::vector<std::string> pieces = {
        "a", "下载", "👨‍👩‍👧", "🇨🇳", "🇨", "e\u0301", "\r", "\r\n", "\n", "\t", " ", "\u200d",
        "\u0301", "ก\u0e33", "한", "\u1100\u1161\u11a8", "\xef\xbf\xbd", "ERROR: x",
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
        model->setLog(start.log);
        for (int line = 0; line < 300; ++line) {
            std::string text;
            const std::size_t length = line % 50 == 0 ? 1990 + pick(20) : pick(240);
            for (std::size_t i = 0; i < length; ++i) {
                text += pieces[pick(pieces.size())];
            }
            if (line % 7 == 0) {
                text += "\r";
            }
            model->appendLog(text);
            ASSERT_LE(model->logLength(), 24000u);
            // A wrong count stays wrong, so looking now and then (and right
            // after every trim) is enough to catch it.
            if (line % 5 == 0 || model->logLength() == 20000) {
                ASSERT_EQ(model->logLength(), text::graphemeCount(model->log()))
                    << "line " << line;
            }
        }
    }
}

TEST_F(OutputLines, AnEntryCutRightAfterACarriageReturnStaysOneCharacterShorter) {
    model->appendLog(std::string(1999, 'a') + "\rmore");
    EXPECT_EQ(model->log(), std::string(1999, 'a') + "\r\n");
    EXPECT_EQ(model->logLength(), 2000u);
}

} // namespace
} // namespace lumenkite
