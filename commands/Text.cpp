#include "commands/Text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace lumenkite::text {
namespace {

// How a code point takes part in character segmentation, as far as the
// quick walk needs to know.
enum class Kind : std::uint8_t {
    plain,   // Grapheme_Cluster_Break=Other: breaks on both sides of another plain one
    control, // CR, LF and other controls: always a break before and after
    cr,
    lf,
    other, // may join its neighbours: ICU decides
};

Kind kindOf(UChar32 c) {
    if (c < 0x80) {
        if (c == '\r') {
            return Kind::cr;
        }
        if (c == '\n') {
            return Kind::lf;
        }
        return (c < 0x20 || c == 0x7F) ? Kind::control : Kind::plain;
    }
    // CJK ideographs, the bulk of Chinese text, need no table.
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF)) {
        return Kind::plain;
    }
    switch (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_OTHER:
        return Kind::plain;
    case U_GCB_CONTROL:
        return Kind::control;
    case U_GCB_CR:
        return Kind::cr;
    case U_GCB_LF:
        return Kind::lf;
    default:
        return Kind::other;
    }
}

// The byte length of a printable ASCII character or a CJK ideograph at
// `p`, or 0 for anything else.
int plainWidth(const std::uint8_t* p, std::int32_t available) {
    if (p[0] >= 0x20 && p[0] < 0x7F) {
        return 1;
    }
    // U+3400..U+9FFF are E3 90 80 .. E9 BF BF.
    if (available < 3 || p[0] < 0xE3 || p[0] > 0xE9 || (p[1] & 0xC0U) != 0x80 ||
        (p[2] & 0xC0U) != 0x80) {
        return 0;
    }
    const auto c =
        static_cast<UChar32>(((p[0] & 0x0FU) << 12U) | ((p[1] & 0x3FU) << 6U) | (p[2] & 0x3FU));
    return ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF)) ? 3 : 0;
}

// A break between two code points that no rule of Unicode text
// segmentation can take away: around controls (except inside "\r\n"), and
// between two plain code points. Every other rule (extenders, joiners,
// prepended marks, Hangul, emoji sequences, flags) involves a code point
// that is not plain.
bool certainBreak(Kind a, Kind b) {
    if (a == Kind::cr && b == Kind::lf) {
        return false;
    }
    if (a == Kind::control || a == Kind::cr || a == Kind::lf || b == Kind::control ||
        b == Kind::cr || b == Kind::lf) {
        return true;
    }
    return a == Kind::plain && b == Kind::plain;
}

// Creating a character break iterator loads and compiles rule data, and an
// iterator must not be shared between threads: build one prototype, and
// give each thread its own clone for as long as the thread lives.
icu::BreakIterator* threadIterator() {
    static const std::unique_ptr<icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) != 0) {
            it.reset();
        }
        return it;
    }();
    thread_local const std::unique_ptr<icu::BreakIterator> local(prototype ? prototype->clone()
                                                                           : nullptr);
    return local.get();
}

// Segments one stretch of text that starts and ends on certain breaks, so
// it segments exactly as it does inside the whole text. ICU reads UTF-16
// far faster than UTF-8, so the stretch is converted, malformed sequences
// becoming U+FFFD as ICU's own UTF-8 reading does, with the byte offset of
// every UTF-16 unit kept to map the breaks back. Conversion and mapping
// stay together so that the offsets cannot drift apart from the units.
template <typename OnBreak>
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
bool segmentWithICU(std::string_view s, std::size_t from, std::size_t to, OnBreak& onBreak) {
    thread_local std::u16string units;
    thread_local std::vector<std::size_t> offsets;
    units.clear();
    offsets.clear();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto end = static_cast<std::int32_t>(to);
    for (auto i = static_cast<std::int32_t>(from); i < end;) {
        const auto start = static_cast<std::size_t>(i);
        UChar32 c = 0;
        U8_NEXT(bytes, i, end, c);
        if (c < 0) {
            c = 0xFFFD;
        }
        if (c > 0xFFFF) {
            units.push_back(static_cast<char16_t>(U16_LEAD(c)));
            units.push_back(static_cast<char16_t>(U16_TRAIL(c)));
            offsets.push_back(start);
            offsets.push_back(start);
        } else {
            units.push_back(static_cast<char16_t>(c));
            offsets.push_back(start);
        }
    }
    offsets.push_back(to);

    icu::BreakIterator* it = threadIterator();
    UText text = UTEXT_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    utext_openUChars(&text, units.data(), static_cast<std::int64_t>(units.size()), &status);
    if (it != nullptr && U_SUCCESS(status)) {
        it->setText(&text, status);
    }
    bool more = true;
    if (it == nullptr || U_FAILURE(status)) {
        // Without ICU's data: one character per code point.
        for (std::size_t u = 1; u < offsets.size() && more; ++u) {
            if (offsets[u] != offsets[u - 1]) {
                more = onBreak(offsets[u]);
            }
        }
    } else {
        it->first();
        for (std::int32_t b = it->next(); b != icu::BreakIterator::DONE && more; b = it->next()) {
            more = onBreak(offsets[static_cast<std::size_t>(b)]);
        }
    }
    utext_close(&text);
    return more;
}

// Calls onBreak(offset) for every character boundary after the start of
// the text, in order, until it returns false. Runs of plain code points are
// counted here; only the stretches between them go to ICU, merged so that
// text full of combining marks makes one call rather than one per letter.
// One walk whose fast paths and hand-offs to ICU share their state; split
// up, that state would be passed back and forth on every character.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
template <typename OnBreak> void forEachBreak(std::string_view s, OnBreak&& onBreak) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto length = static_cast<std::int32_t>(s.size());
    constexpr auto kNone = static_cast<std::size_t>(-1);
    std::size_t pending = kNone; // start of the stretch waiting for ICU
    std::size_t chunk = 0;       // the last certain break
    int codePoints = 0;          // code points since `chunk`
    Kind previous = Kind::control;

    // A certain break at `at`: the chunk before it is one character if it
    // holds one code point (or "\r\n"), else it joins the pending stretch.
    const auto closeChunk = [&](std::size_t at, bool crlf) {
        const bool single = codePoints == 1 || crlf;
        if (!single) {
            if (pending == kNone) {
                pending = chunk;
            }
            chunk = at;
            return true;
        }
        if (pending != kNone) {
            if (!segmentWithICU(s, pending, chunk, onBreak)) {
                return false;
            }
            pending = kNone;
        }
        chunk = at;
        return onBreak(at);
    };

    for (std::int32_t i = 0; i < length;) {
        const auto start = static_cast<std::size_t>(i);
        // A plain ASCII letter or CJK ideograph after a plain character: the
        // common case, a break on both sides.
        if (previous == Kind::plain && codePoints == 1 && pending == kNone) {
            const int width = plainWidth(bytes + i, length - i);
            if (width > 0) {
                if (!onBreak(start)) {
                    return;
                }
                chunk = start;
                i += width;
                continue;
            }
        }
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        const Kind kind = c < 0 ? Kind::plain : kindOf(c);
        if (start > 0 && certainBreak(previous, kind)) {
            const bool crlf = codePoints == 2 && previous == Kind::lf && s[chunk] == '\r';
            if (!closeChunk(start, crlf)) {
                return;
            }
            codePoints = 0;
        }
        ++codePoints;
        previous = kind;
    }
    if (s.empty()) {
        return;
    }
    const bool crlf = codePoints == 2 && previous == Kind::lf && s[chunk] == '\r';
    if (codePoints == 1 || crlf) {
        closeChunk(s.size(), crlf);
        return;
    }
    segmentWithICU(s, pending == kNone ? chunk : pending, s.size(), onBreak);
}

bool isAsciiText(std::string_view s) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, s.data() + i, sizeof word);
        if ((word & kHighBits) != 0) {
            return false;
        }
    }
    for (; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

// In ASCII every byte is a character of its own, except that "\r\n" is one.
std::size_t asciiCount(std::string_view s) {
    std::size_t pairs = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        pairs += static_cast<std::size_t>(s[i - 1] == '\r' && s[i] == '\n');
    }
    return s.size() - pairs;
}

// The end of the first `count` characters when the text up to there, and
// the byte after it, are ASCII; nothing otherwise.
std::optional<std::size_t> asciiPrefixEnd(std::string_view s, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < s.size(); ++n) {
        if (static_cast<unsigned char>(s[i]) >= 0x80) {
            return std::nullopt;
        }
        i += (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
    }
    if (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x80) {
        return std::nullopt;
    }
    return i;
}

// The code point at `i`, moving `i` past it; negative for a malformed
// sequence.
UChar32 nextCodePoint(const std::uint8_t* bytes, std::int32_t& i, std::int32_t length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    return c;
}

// `utf8` without the code points at either end for which `trims` holds.
// Malformed UTF-8 is never trimmed.
template <typename Predicate> std::string_view trimmed(std::string_view utf8, Predicate trims) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::int32_t start = -1;
    std::int32_t end = 0;
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t here = i;
        const UChar32 c = nextCodePoint(bytes, i, length);
        if (c >= 0 && trims(c)) {
            continue;
        }
        if (start < 0) {
            start = here;
        }
        end = i;
    }
    if (start < 0) {
        return utf8.substr(0, 0);
    }
    return utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

} // namespace

std::size_t graphemeCount(std::string_view utf8) {
    if (isAsciiText(utf8)) {
        return asciiCount(utf8);
    }
    std::size_t count = 0;
    forEachBreak(utf8, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string_view prefix(std::string_view utf8, std::size_t count) {
    if (count == 0) {
        return utf8.substr(0, 0);
    }
    if (const std::optional<std::size_t> end = asciiPrefixEnd(utf8, count)) {
        return utf8.substr(0, *end);
    }
    std::size_t seen = 0;
    std::size_t end = utf8.size();
    forEachBreak(utf8, [&](std::size_t at) {
        if (++seen < count) {
            return true;
        }
        end = at;
        return false;
    });
    return utf8.substr(0, end);
}

std::string_view suffix(std::string_view utf8, std::size_t count) {
    if (count == 0) {
        return utf8.substr(utf8.size());
    }
    // The last count + 1 breaks, in a ring: the oldest of them is where the
    // last `count` characters begin.
    const std::size_t ring = count + 1;
    std::vector<std::size_t> breaks(ring, 0);
    std::size_t seen = 0;
    forEachBreak(utf8, [&](std::size_t at) {
        breaks[seen % ring] = at;
        ++seen;
        return true;
    });
    if (seen <= count) {
        return utf8;
    }
    return utf8.substr(breaks[(seen - ring) % ring]);
}

bool exceeds(std::string_view utf8, std::size_t limit) {
    // Every character takes at least one byte.
    if (utf8.size() <= limit) {
        return false;
    }
    return prefix(utf8, limit).size() < utf8.size();
}

std::string_view trimBlanks(std::string_view utf8) {
    return trimmed(utf8, [](UChar32 c) { return u_isblank(c) != 0; });
}

std::string_view trimWhiteSpace(std::string_view utf8) {
    return trimmed(utf8, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&lower](char x, char y) { return lower(x) == lower(y); });
}

} // namespace lumenkite::text
