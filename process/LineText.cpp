#include "process/LineText.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace lumenkite {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Index of the first byte at or after `from` that is not ASCII.
std::size_t endOfAscii(std::string_view bytes, std::size_t from) {
    std::size_t i = from;
    const std::size_t n = bytes.size();
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0)
            break;
    }
    while (i < n && static_cast<unsigned char>(bytes[i]) < 0x80)
        ++i;
    return i;
}

// U+0085, U+2028 and U+2029 in UTF-8.
constexpr std::array<std::string_view, 3> kWideBreaks = {"\xC2\x85", "\xE2\x80\xA8",
                                                         "\xE2\x80\xA9"};

bool isAsciiBreak(char c) {
    return c >= '\x0A' && c <= '\x0D';
}

// Whether a text's first or last byte can belong to a line break at all:
// most lines end in neither, and are done with this one test.
bool mayBeBreakByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return isAsciiBreak(c) || b == 0x85 || b == 0xA8 || b == 0xA9 || b == 0xC2 || b == 0xE2;
}

enum class End { front, back };

// Length in bytes of the line break at that end of `text`, or 0.
std::size_t breakAt(End end, std::string_view text) {
    if (text.empty())
        return 0;
    if (isAsciiBreak(end == End::front ? text.front() : text.back()))
        return 1;
    for (const auto wide : kWideBreaks) {
        if (end == End::front ? text.starts_with(wide) : text.ends_with(wide))
            return wide.size();
    }
    return 0;
}

} // namespace

bool isAscii(std::string_view bytes) {
    // No early exit: output lines are short and almost always ASCII, and a
    // branch-free pass over them is cheaper than testing every word.
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        seen |= word;
    }
    for (; i < bytes.size(); ++i)
        seen |= static_cast<unsigned char>(bytes[i]);
    return (seen & 0x8080808080808080ULL) == 0;
}

// Follows the table of well-formed byte sequences (Unicode, table 3-7) row
// by row; in one piece it can be read against that table.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
void decodeUtf8Lossy(std::string_view bytes, std::string& out) {
    if (isAscii(bytes)) {
        out.assign(bytes);
        return;
    }
    out.clear();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    for (;;) {
        const std::size_t ascii = endOfAscii(bytes, i);
        out.append(bytes.data() + i, ascii - i);
        i = ascii;
        if (i == n)
            return;

        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t needed = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            if (lead == 0xF0)
                low = 0x90; // overlong
            if (lead == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            out += kReplacement; // stray continuation byte, C0, C1 or F5..FF
            ++i;
            continue;
        }

        std::size_t j = i + 1;
        std::size_t got = 0;
        while (got < needed && j < n) {
            const auto next = static_cast<unsigned char>(bytes[j]);
            if (next < low || next > high)
                break;
            low = 0x80;
            high = 0xBF;
            ++j;
            ++got;
        }
        if (got == needed)
            out.append(bytes.data() + i, j - i);
        else
            out += kReplacement; // the byte that broke the sequence is decoded afresh
        i = j;
    }
}

std::string_view trimNewlines(std::string_view text) {
    if (text.empty() || (!mayBeBreakByte(text.front()) && !mayBeBreakByte(text.back())))
        return text;
    while (const std::size_t length = breakAt(End::back, text))
        text.remove_suffix(length);
    while (const std::size_t length = breakAt(End::front, text))
        text.remove_prefix(length);
    return text;
}

} // namespace lumenkite
