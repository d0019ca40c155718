/*
 * Tests the text helpers that count and cut UTF-8 by user-perceived character, comparing them with
 * ICU's character break iterator. The same file also tests trimming of blanks or of all white
 * space, and comparison that folds only ASCII case. referenceBoundaries gives the expected cut
 * points for random strings; prefix, suffix, graphemeCount and exceeds are checked against it at
 * every count. Further tests cover a long ASCII run, use from several threads, and every code
 * point checked against its Unicode category.
 */
#include "commands/Text.h"

#include <gtest/gtest.h>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace lumenkite {
namespace {

// Byte offsets of every character boundary, computed the slow, obvious way:
// UTF-16 text (a malformed byte becomes U+FFFD), a fresh iterator, offsets
// mapped back to the UTF-8 bytes.
std::vector<std::size_t> referenceBoundaries(std::string_view utf8) {
    icu::UnicodeString text;
    // byteOffset[i] is the UTF-8 byte where the code point owning UTF-16 unit i begins.
    std::vector<std::size_t> byteOffset; // for every UTF-16 unit, and the end
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < length;) {
        const auto start = static_cast<std::size_t>(i);
        UChar32 c = 0;
        // U8_NEXT moves i past one code point or one malformed sequence, leaving c negative for
        // the latter.
        U8_NEXT(bytes, i, length, c);
        text.append(c < 0 ? 0xFFFD : c);
        // A supplementary code point adds two UTF-16 units, both mapped to its start byte; for
        // example "a" followed by U+1F1E8 gives offsets {0, 1, 1}.
        byteOffset.resize(static_cast<std::size_t>(text.length()), start);
    }
    // The final boundary the iterator reports is the text's length, which maps to the end of the
    // bytes.
    byteOffset.push_back(utf8.size());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(U_SUCCESS(status));
    it->setText(text);
    std::vector<std::size_t> boundaries;
    // Boundaries run from 0 to the end, so a text of n characters yields n + 1 offsets.
    for (std::int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) {
        boundaries.push_back(byteOffset[static_cast<std::size_t>(b)]);
    }
    return boundaries;
}

// Cases include CRLF as one character but LF CR as two, a combining mark after CRLF standing
// alone, three regional indicators as one flag plus a lone indicator, U+0600 joining the character
// after it, and each bad byte counting as one.
TEST(Text, CountsUserPerceivedCharacters) {
    const struct {
        const char* text;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\r\nb", 3},
        {"\r\n\r\n", 2},
        {"\n\r", 2},
        {"中文", 2},
        {"e\u0301", 1},
        {"abce\u0301", 4},
        {"a\r\n\u0301", 3},
        {"\U0001F1E8\U0001F1F3\U0001F1EF", 2},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},
        {"x\u0600ab", 3},
        {"\xff\xfe", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text::graphemeCount(c.text), c.count);
    }
    EXPECT_EQ(text::prefix("e\u0301x", 1), "e\u0301");
    EXPECT_EQ(text::suffix("ab\r\n", 1), "\r\n");
    EXPECT_EQ(text::suffix("x\u0600ab", 2), "\u0600ab");
    // A count beyond the length keeps the whole text, and a count of zero keeps nothing.
    EXPECT_EQ(text::prefix("abc", 10), "abc");
    EXPECT_EQ(text::suffix("abc", 0), "");
}

// The fast paths must cut exactly where ICU does, in every mix of ASCII,
// line breaks, combining and prepended marks, joiners, flags and bad bytes.
TEST(Text, PrefixSuffixAndCountAgreeWithICUEverywhere) {
    const std::string_view pieces[] = {
        "a",      "Z",          " ",        "\r",         "\n",         "\u0301", "\u0600",
        "中",     "\U0001F1E8", "\u200D",   "\U0001F44D", "\U0001F3FB", "\u1100", "\u1161",
        "\xff",   "\t",         "\uAC00",   "\u11A8",     "\u0915",     "\u094D", "\u0903",
        "\u00E9", "\U0001F1F3", "\xe4\xb8", "\u3000",     "\u302A",
    };
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 16);
    for (int round = 0; round < 3000; ++round) {
        std::string s;
        for (int n = length(random); n > 0; --n) {
            s += pieces[pick(random)];
        }
        SCOPED_TRACE(::testing::PrintToString(s));
        const std::vector<std::size_t> bounds = referenceBoundaries(s);
        const std::size_t count = bounds.size() - 1;
        ASSERT_EQ(text::graphemeCount(s), count);
        // k runs to count + 1 to cover counts past the end; min clamps them so the expected cut
        // stays at the end for prefix and at the start for suffix.
        for (std::size_t k = 0; k <= count + 1; ++k) {
            const std::size_t end = bounds[std::min(k, count)];
            ASSERT_EQ(text::prefix(s, k).size(), end) << "prefix " << k;
            const std::size_t start = bounds[count - std::min(k, count)];
            ASSERT_EQ(text::suffix(s, k).size(), s.size() - start) << "suffix " << k;
            // exceeds must be true exactly when the text has more than k characters.
            ASSERT_EQ(text::exceeds(s, k), count > k);
        }
    }
}

TEST(Text, LongAsciiHeadBeforeACombiningMark) {
    // 5000 'a', then e with U+0301 (3 bytes, one character), then 10 'b': 5011 characters; 5001 of
    // them take 5000 + 3 = 5003 bytes, and the last 11 take 3 + 10 = 13.
    const std::string s = std::string(5000, 'a') + "e\u0301" + std::string(10, 'b');
    EXPECT_EQ(text::graphemeCount(s), 5011U);
    EXPECT_EQ(text::prefix(s, 5001).size(), 5003U);
    EXPECT_EQ(text::suffix(s, 11).size(), 13U);
}

TEST(Text, EachThreadUsesItsOwnIterator) {
    const std::string s = "中文 e\u0301 \U0001F1E8\U0001F1F3 text";
    std::vector<std::thread> threads;
    std::vector<std::size_t> counts(4);
    for (std::size_t t = 0; t < counts.size(); ++t) {
        // Each thread repeats the same calls; its total must equal 2000 times the single-threaded
        // result.
        threads.emplace_back([&, t] {
            std::size_t total = 0;
            for (int i = 0; i < 2000; ++i) {
                total += text::graphemeCount(s) + text::prefix(s, 3).size();
            }
            counts[t] = total;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t c : counts) {
        EXPECT_EQ(c, 2000 * (text::graphemeCount(s) + text::prefix(s, 3).size()));
    }
}

struct TrimCase {
    const char* text;
    const char* blanksTrimmed;
    const char* whiteSpaceTrimmed;
};

TEST(Text, TrimsBlanksOrAllWhiteSpaceAtBothEnds) {
    const TrimCase cases[] = {
        {"", "", ""},
        {" \t ", "", ""},
        {"\u3000\t45.3%\u00a0", "45.3%", "45.3%"},
        {" a b ", "a b", "a b"},
        {"\u2003x\u202f", "x", "x"},
        {"\u1680\u205fx\u2000\u200a", "x", "x"},
        // Line breaks are white space but no blanks.
        {"\v45\r", "\v45\r", "45"},
        {"\n x \r\n", "\n x \r\n", "x"},
        {"\u0085x\u2028\u2029", "\u0085x\u2028\u2029", "x"},
        // Neither: a zero-width space, a byte-order mark, a joiner.
        {"\u200bx\ufeff", "\u200bx\ufeff", "\u200bx\ufeff"},
        // Malformed UTF-8 stays, and so does what lies beyond it.
        {" \xff x \xe3\x80 ", "\xff x \xe3\x80", "\xff x \xe3\x80"},
        // Combining marks after a blank are not blanks themselves.
        {" \u0301x", "\u0301x", "\u0301x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(text::trimBlanks(c.text), c.blanksTrimmed);
        EXPECT_EQ(text::trimWhiteSpace(c.text), c.whiteSpaceTrimmed);
    }
}

// Every code point, against the definitions: blanks are the tab and the
// space separators (general category Zs); white space adds the line and
// paragraph separators and the controls U+000A to U+000D and U+0085.
TEST(Text, BlanksAreTabAndSpaceSeparatorsAndWhiteSpaceAddsLineBreaks) {
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are not code points that UTF-8 may encode, so they are skipped.
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        char bytes[U8_MAX_LENGTH];
        std::int32_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, c);
        const std::string_view one(bytes, static_cast<std::size_t>(length));
        const auto category = static_cast<UCharCategory>(u_charType(c));
        const bool blank = c == '\t' || category == U_SPACE_SEPARATOR;
        const bool lineBreak = (c >= 0x0A && c <= 0x0D) || c == 0x85 ||
                               category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR;
        // A text of one code point trims to empty exactly when that code point is trimmed.
        ASSERT_EQ(text::trimBlanks(one).empty(), blank) << std::hex << c;
        ASSERT_EQ(text::trimWhiteSpace(one).empty(), blank || lineBreak) << std::hex << c;
    }
}

TEST(Text, ComparesIgnoringOnlyAsciiCase) {
    // "[" and "{", and "@" and "`", differ by 0x20 as letter pairs do, yet are not letters and
    // must stay unequal.
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"HTTPS", "https", true}, {"mP4", "MP4", true},     {"", "", true},
        {"http", "https", false}, {"https", "http", false}, {"\u00c9", "\u00e9", false},
        {"[", "{", false},        {"@", "`", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(text::equalsIgnoringAsciiCase(c.a, c.b), c.equal);
    }
}

} // namespace
} // namespace lumenkite
