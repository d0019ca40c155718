#include "process/LineText.h"

#include <gtest/gtest.h>

namespace lumenkite {
namespace {

TEST(LineText, DecodesUtf8ReplacingEachMaximalInvalidSubpart) {
    const struct {
        std::string_view bytes;
        std::string_view text;
    } cases[] = {
        {"plain ascii", "plain ascii"},
        {"\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xA9", "\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xA9"},
        {"a\xE2\x82", "a\uFFFD"},                         // truncated at the end
        {"\xE2\x82x", "\uFFFDx"},                         // truncated before ASCII
        {"\xC0\xAF", "\uFFFD\uFFFD"},                     // overlong two-byte form
        {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},           // overlong three-byte form
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},           // surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xF0\x9F\x98x", "\uFFFDx"},
        {"\x80\xBF", "\uFFFD\uFFFD"}, // lone continuation bytes
        {"\xFE\xFF", "\uFFFD\uFFFD"},
        // The Unicode Standard's own example (chapter 3, U+FFFD substitution).
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
        {"\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", "\uFFFD\uFFFD\uFFFD\uFFFDA"},
        {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
    };
    std::string out = "previous content";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        decodeUtf8Lossy(c.bytes, out);
        EXPECT_EQ(out, c.text);
    }
}

TEST(LineText, TrimsLineBreaksOnlyAtTheEnds) {
    const struct {
        std::string_view text;
        std::string_view trimmed;
    } cases[] = {
        {"", ""},
        {"\r\n\v\f", ""},
        {"\r a\rb \r\n", " a\rb "},
        {"\t x \t", "\t x \t"},
        {"\xC2\x85\xE2\x80\xA8x\xE2\x80\xA9\xC2\x85", "x"},
        {"a\xE2\x80\xA8"
         "b",
         "a\xE2\x80\xA8"
         "b"},
        {"\xE2\x80\xAA", "\xE2\x80\xAA"}, // U+202A is not a break
        // Bytes that are not UTF-8 around a break, and pieces of breaks.
        {"\xF0\xE2\x80\xA8", "\xF0"},
        {"\xE2\x80\xA8\x80\n", "\x80"},
        {"\xE2\x80x\xC2", "\xE2\x80x\xC2"},
        {"\x85\xA8", "\x85\xA8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(trimNewlines(c.text), c.trimmed);
        // Trimming the raw bytes and trimming the decoded text agree.
        std::string trimmedThenDecoded;
        decodeUtf8Lossy(trimNewlines(c.text), trimmedThenDecoded);
        std::string decoded;
        decodeUtf8Lossy(c.text, decoded);
        EXPECT_EQ(trimmedThenDecoded, trimNewlines(decoded));
    }
}

} // namespace
} // namespace lumenkite
