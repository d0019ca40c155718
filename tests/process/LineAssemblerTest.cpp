/*
 * Tests LineAssembler, which frames raw output bytes written into its own buffer into lines, hands
 * every line to a handler, and returns a bounded tail of kept lines from finish(). Each read goes
 * through feed(): it copies bytes into buffer() and then commits the count with append(). Recorder
 * and the assemble() overloads wrap this so a test can compare what the handler received with what
 * finish() kept. The cases check four things: framing does not depend on where reads are cut; the
 * kept tail respects a line count; it also respects a byte budget with protected patterns; and a
 * line past the size limit is replaced by one message that ends delivery.
 */
#include "process/LineAssembler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace lumenkite {
namespace {

using ::testing::ElementsAre;
using Appended = LineAssembler::Appended;

// The line delivered in place of a line past the size limit; ProcessTaskTest expects the same text
// from a real run.
constexpr std::string_view kSizeLimitMessage = "ERROR: 解析结果超出大小限制。";

// Copies `bytes` into the assembler as one read.
Appended feed(LineAssembler& lines, std::string_view bytes) {
    // buffer() is the space the next read may fill, so the bytes must be copied into it before
    // append() is told how many of them are valid.
    const std::span<char> room = lines.buffer();
    EXPECT_LE(bytes.size(), room.size()) << "a test read larger than the buffer";
    std::copy(bytes.begin(), bytes.end(), room.begin());
    // Appended::lines means the bytes were taken within the size limit, and
    // Appended::pastSizeLimit means the pending line has grown past it.
    return lines.append(bytes.size());
}

// What the handler received, and what finish() kept.
struct Assembled {
    std::vector<std::string> delivered;
    std::vector<std::string> kept;
};

// An assembler that records what it hands over.
struct Recorder {
    std::vector<std::string> delivered;
    // delivered is declared first, so it is constructed before the assembler whose handler appends
    // to it.
    LineAssembler lines{[this](std::string_view line) { delivered.emplace_back(line); }};

    void read(std::string_view bytes) {
        // None of the Recorder's callers feed enough bytes to reach the size limit, so any other
        // result is a failure.
        if (feed(lines, bytes) != Appended::lines)
            ADD_FAILURE() << "past the size limit";
    }
    // Rvalue-qualified because LineAssembler::finish() is called on an rvalue and consumes the
    // assembler, so the Recorder is not used afterwards.
    Assembled finish() && {
        std::vector<std::string> kept = std::move(lines).finish();
        return {std::move(delivered), std::move(kept)};
    }
};

// Each string is fed as its own read, which lets a test place the cuts between reads exactly.
Assembled assemble(const std::vector<std::string>& reads) {
    Recorder recorder;
    for (const auto& read : reads)
        recorder.read(read);
    return std::move(recorder).finish();
}

// Feeds `bytes` in reads of `size` bytes; the last may be shorter.
Assembled assemble(std::string_view bytes, std::size_t size) {
    Recorder recorder;
    // For example, 7 bytes with size 3 give reads of 3, 3 and 1 bytes, because substr clamps the
    // last piece to what is left.
    for (std::size_t at = 0; at < bytes.size(); at += size)
        recorder.read(bytes.substr(at, size));
    return std::move(recorder).finish();
}

// `bytes` cut into reads of `size` bytes; the last may be shorter.
std::vector<std::string> cut(std::string_view bytes, std::size_t size) {
    std::vector<std::string> reads;
    for (std::size_t at = 0; at < bytes.size(); at += size)
        reads.emplace_back(bytes.substr(at, size));
    return reads;
}

// "line 1\n" ... "line <count>\n"
std::string numberedLines(int from, int count) {
    std::string text;
    for (int n = from; n < from + count; ++n)
        text += "line " + std::to_string(n) + "\n";
    return text;
}

std::vector<std::string> numbered(int from, int count) {
    std::vector<std::string> lines;
    for (int n = from; n < from + count; ++n)
        lines.push_back("line " + std::to_string(n));
    return lines;
}

// --- Framing -----------------------------------------------------------------

// However the output is cut into reads, the same lines come out.
TEST(LineAssembler, FramesTheSameLinesForAnyCutIntoReads) {
    // Each case pairs raw bytes with the lines expected both delivered and kept. A carriage return
    // is trimmed only when a line feed follows it; line-break characters are stripped from both
    // ends while a tab inside stays; invalid UTF-8 becomes U+FFFD.
    const struct {
        const char* name;
        std::string_view bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"no output", "", {}},
        {"empty line kept, unterminated last line delivered", "a\n\nb", {"a", "", "b"}},
        {"carriage return before the line feed trimmed", "a\r\n", {"a"}},
        {"spaces kept", " a \n", {" a "}},
        {"carriage return inside kept", "a\rb\r\n", {"a\rb"}},
        {"unterminated remainder not trimmed", "x\r", {"x\r"}},
        {"Unicode line breaks trimmed at both ends",
         "\xE2\x80\xA8\vmid\tdle\xC2\x85\xE2\x80\xA9\n",
         {"mid\tdle"}},
        {"invalid UTF-8 replaced", "\xFFok\xE2\x82\n\xC3", {"\uFFFDok\uFFFD", "\uFFFD"}},
        {"multi-byte characters", "\xE2\x82\xAC\xF0\x9F\x98\x80\n\xC3\xA9", {"€😀", "é"}},
    };
    for (const auto& c : cases) {
        // Sizes 1 to 3 split multi-byte characters and the CR LF pair across reads, while 65536
        // delivers each case in a single read.
        for (const std::size_t size : {1, 2, 3, 7, 65536}) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(size) + " bytes");
            const Assembled out = assemble(c.bytes, size);
            EXPECT_EQ(out.delivered, c.lines);
            // Each case has far fewer lines than are kept, so the kept tail equals everything
            // delivered.
            EXPECT_EQ(out.kept, c.lines);
        }
    }
}

// 300000 bytes exceeds both read sizes, so the line has to be gathered across at least five reads,
// and its CR before the LF is still trimmed.
TEST(LineAssembler, ALineLongerThanItsBufferArrivesWhole) {
    const std::string line(300000, 'y');
    for (const std::size_t size : {std::size_t{1000}, std::size_t{65536}}) {
        SCOPED_TRACE("reads of " + std::to_string(size) + " bytes");
        const Assembled out = assemble(line + "\r\nz", size);
        EXPECT_EQ(out.delivered, (std::vector<std::string>{line, "z"}));
        EXPECT_EQ(out.kept, out.delivered);
    }
}

// --- The kept lines ----------------------------------------------------------

TEST(LineAssembler, KeepsTheLast1500LinesButDeliversAll) {
    // Appends the two lines carried by the final read of floodThenTail: a terminated "late" and
    // "unterminated", which is handed over only at finish().
    const auto withTail = [](std::vector<std::string> lines) {
        lines.emplace_back("late");
        lines.emplace_back("unterminated");
        return lines;
    };
    const std::string flood = numberedLines(1, 20000);
    // 32768-byte reads cut lines at arbitrary points, and 20000 lines is far more than the 1500
    // that are kept.
    std::vector<std::string> floodThenTail = cut(flood, 32768);
    floodThenTail.emplace_back("late\nunterminated");
    std::vector<std::string> fewPerRead;
    for (int n = 1; n <= 4000; n += 100)
        fewPerRead.push_back(numberedLines(n, 100));

    const struct {
        const char* name;
        std::vector<std::string> reads;
        std::vector<std::string> delivered;
        std::vector<std::string> kept;
    } cases[] = {
        {"one line over, in one read",
         {numberedLines(1, 1501)},
         numbered(1, 1501),
         numbered(2, 1500)},
        {"reads of thousands of lines, lines split across reads", cut(flood, 32768),
         numbered(1, 20000), numbered(18501, 1500)},
        // Nearly all of the kept lines come from the read before the last.
        {"the same, then a read of one line and an unterminated one", floodThenTail,
         withTail(numbered(1, 20000)), withTail(numbered(18503, 1498))},
        {"reads of fewer lines than are kept", fewPerRead, numbered(1, 4000), numbered(2501, 1500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Assembled out = assemble(c.reads);
        EXPECT_EQ(out.delivered, c.delivered);
        EXPECT_EQ(out.kept, c.kept);
    }
}

TEST(LineAssembler, KeptLinesAreDecodedAsTheReadTheyCameFromRequires) {
    // Lines of one read are stored only when the next arrives; they must be
    // decoded by what their own read held, not the next one's.
    const struct {
        std::vector<std::string> reads;
        std::vector<std::string> kept;
    } cases[] = {
        {{"\xFF\n\xC3\xA9\n", "a\n"}, {"\uFFFD", "\xC3\xA9", "a"}},
        {{"a\r\n", "\xFF\n"}, {"a", "\uFFFD"}},
    };
    // Each case has a second read, so the first read's lines are stored only after the next read's
    // bytes have arrived.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.reads));
        EXPECT_EQ(assemble(c.reads).kept, c.kept);
    }
}

TEST(LineAssembler, ReadsOfManyLinesAreTrimmedAndDecodedLineByLine) {
    // Reads of thousands of lines, most of which are handed over without
    // being kept: plain ASCII, valid and invalid UTF-8 alike.
    const struct {
        std::string_view unit;
        std::string_view line;
    } cases[] = {{"ab\r\n", "ab"}, {"\xC3\xA9\r\n", "\xC3\xA9"}, {"\xFF\r\n", "\uFFFD"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string output;
        for (int n = 0; n < 10000; ++n)
            output += c.unit;
        // With the 4-byte units, each 16384-byte read holds exactly 4096 lines; the 3-byte unit of
        // the last case cuts lines across reads.
        const Assembled out = assemble(output, 16384);
        ASSERT_EQ(out.delivered.size(), 10000U);
        EXPECT_EQ(std::count(out.delivered.begin(), out.delivered.end(), c.line), 10000);
        // Of the 10000 lines handed over, only the last 1500 are kept, and each of them must be
        // trimmed and decoded exactly like the delivered ones.
        ASSERT_EQ(out.kept.size(), 1500U);
        EXPECT_EQ(std::count(out.kept.begin(), out.kept.end(), c.line), 1500);
    }
}

// --- The byte budget ---------------------------------------------------------

// `text` followed by dots up to 3000 bytes: lines whose bytes count.
std::string padded(const std::string& text) {
    // text must be at most 3000 bytes and must not contain '.', or unpadded() would cut it short.
    return text + std::string(3000 - text.size(), '.');
}

// The lines without their dots.
std::vector<std::string> unpadded(const std::vector<std::string>& lines) {
    std::vector<std::string> texts;
    for (const auto& line : lines)
        texts.push_back(line.substr(0, line.find('.')));
    return texts;
}

TEST(LineAssembler, KeptLinesStayWithinTheirByteBudgetButKeepWhatIsProtected) {
    // What the flows of the application need: the last metadata line, the
    // last error line, every file marker.
    const std::vector<LinePattern> protect = {
        {"{", LinePattern::Match::prefix, LinePattern::Keep::last},
        {"ERROR:", LinePattern::Match::substring, LinePattern::Keep::last},
        {"LK_FILE:", LinePattern::Match::prefix, LinePattern::Keep::every},
    };
    // A budget of 10000 holds three 3000-byte lines (9000 bytes) but not four (12000). Short
    // markers cost a few bytes, so in the marker case five lines fit. With a budget of 5000 only
    // one padded line fits, yet protected lines stay, so two can remain at 6000 bytes. The newest
    // unprotected line goes first, before any protected one.
    const struct {
        const char* name;
        std::size_t budget;
        // Each line is padded to 3000 bytes, unless marked short by a
        // leading "-", which is dropped.
        std::vector<std::string> lines;
        std::vector<std::string> kept;
    } cases[] = {
        {"the newest that fit", 10000, {"1", "2", "3", "4", "5", "6"}, {"4", "5", "6"}},
        {"the last metadata line stays", 10000, {"{1", "2", "3", "4", "5"}, {"{1", "4", "5"}},
        {"an older metadata line is an ordinary one",
         10000,
         {"{1", "{2", "3", "4", "5"},
         {"{2", "4", "5"}},
        {"the last line with an error anywhere in it stays",
         10000,
         {"x ERROR: 1", "2", "y ERROR: 3", "4", "5"},
         {"y ERROR: 3", "4", "5"}},
        {"every file marker stays",
         10000,
         {"-LK_FILE:1", "2", "3", "-LK_FILE:4", "5", "6"},
         {"LK_FILE:1", "3", "LK_FILE:4", "5", "6"}},
        {"file markers go, oldest first, only when nothing else is left",
         10000,
         {"1", "LK_FILE:2", "LK_FILE:3", "LK_FILE:4", "LK_FILE:5"},
         {"LK_FILE:3", "LK_FILE:4", "LK_FILE:5"}},
        {"the last lines stay even past the budget",
         5000,
         {"{1", "ERROR: 2", "3"},
         {"{1", "ERROR: 2"}},
        {"a marker that is the last line with an error stays",
         5000,
         {"LK_FILE: ERROR: 1", "LK_FILE:2", "3"},
         {"LK_FILE: ERROR: 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        std::vector<std::string> lines;
        for (const auto& line : c.lines) {
            // Short lines keep their few bytes, so only the padded ones weigh on the budget.
            lines.push_back(line.starts_with('-') ? line.substr(1) : padded(line));
            output += lines.back() + "\n";
        }
        std::vector<std::string> delivered;
        LineAssembler assembler([&](std::string_view line) { delivered.emplace_back(line); },
                                LineKeeping{.byteBudget = c.budget, .protect = protect});
        // All lines arrive in one read of at most 24000 bytes, so every case is decided by the
        // byte budget alone, not by where reads are cut.
        ASSERT_EQ(feed(assembler, output), Appended::lines);
        const std::vector<std::string> kept = std::move(assembler).finish();
        EXPECT_EQ(delivered, lines) << "every line is handed over";
        EXPECT_EQ(unpadded(kept), c.kept);
    }
}

// --- The size limit ----------------------------------------------------------

TEST(LineAssembler, ALinePastTheSizeLimitIsReportedInItsPlaceAndEndsTheLines) {
    // 2^24 bytes, 16777216.
    constexpr std::size_t kLimit = std::size_t{1} << 24;
    std::vector<std::string> delivered;
    LineAssembler lines([&](std::string_view line) { delivered.emplace_back(line); });
    // Each block fills the whole buffer. If the buffer size divides 2^24, the loop below leaves
    // the pending line at exactly the limit.
    const std::string block(lines.buffer().size(), 'x');

    ASSERT_EQ(feed(lines, "first\n"), Appended::lines);
    // Up to the limit, a line is still gathered...
    for (std::size_t size = 0; size < kLimit; size += block.size())
        ASSERT_EQ(feed(lines, block), Appended::lines);
    // ...one byte more is past it.
    ASSERT_EQ(feed(lines, "y"), Appended::pastSizeLimit);
    // Going past the limit delivers nothing by itself; "first" is the only line so far.
    EXPECT_THAT(delivered, ElementsAre("first"));
    // Dropping the oversized line delivers the size-limit message in its place.
    lines.dropOversizedLine();
    EXPECT_THAT(delivered, ElementsAre("first", kSizeLimitMessage));

    // What follows is taken, and thrown away.
    ASSERT_EQ(feed(lines, "after\nlast"), Appended::lines);
    const std::vector<std::string> kept = std::move(lines).finish();
    EXPECT_THAT(delivered, ElementsAre("first", kSizeLimitMessage));
    EXPECT_EQ(kept, delivered);
}

} // namespace
} // namespace lumenkite
