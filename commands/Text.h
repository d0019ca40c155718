#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text rules shared by the commands and the model. All functions take and
// return UTF-8.
//
// Length limits on text count user-perceived characters (extended grapheme
// clusters, Unicode text segmentation as ICU implements it), not bytes or
// code points: graphemeCount(), prefix(), suffix() and exceeds().
//
// Edges:
// - "\r\n" is one character; "e\u0301" (e + combining acute) is one
//   character; a flag made of two regional indicators is one character.
// - Malformed UTF-8 is not rejected: each ill-formed sequence counts as one
//   character (as if it were U+FFFD), and a cut never falls inside it.
// - A cut always falls on a character boundary, so a prefix or suffix never
//   splits a character, and prefix(t, n) + the rest of t is t again.
// - Runs of plain code points (ASCII letters, CJK ideographs, most other
//   letters: anything that cannot join a neighbour) are counted without ICU;
//   only the stretches around combining marks, joiners, Hangul jamo, flags
//   and the like go to ICU, through a break iterator cached per thread. The
//   functions are cheap on hot paths and safe to call from any thread.
// - prefix() and exceeds() stop as soon as they have seen enough: their cost
//   follows `count`, not the length of the text. graphemeCount() and
//   suffix() read the whole text.
// - Texts of 2 GiB or more are not supported.
namespace lumenkite::text {

// graphemeCount("a\r\nb") == 3; graphemeCount("中文") == 2.
std::size_t graphemeCount(std::string_view utf8);

// The first `count` grapheme clusters (all of the text if it has fewer).
// prefix("e\u0301x", 1) == "e\u0301".
std::string_view prefix(std::string_view utf8, std::size_t count);

// The last `count` grapheme clusters (all of the text if it has fewer).
// suffix("ab\r\n", 1) == "\r\n".
std::string_view suffix(std::string_view utf8, std::size_t count);

// True when the text has more than `limit` grapheme clusters. Looks at no
// more of the text than it needs to decide.
bool exceeds(std::string_view utf8, std::size_t limit);

// The text without the blanks at either end. Blanks are tabs and the space
// separators (general category Zs: U+0020, U+00A0, U+3000 and the like), as
// ICU's u_isblank() has them; line breaks and other controls are not blanks
// and stay, and so does malformed UTF-8.
// trimBlanks("\u3000\t45%\u00a0") == "45%"; trimBlanks("\v45\r") == "\v45\r".
std::string_view trimBlanks(std::string_view utf8);

// The text without the white space at either end: the blanks above and the
// line breaks (U+000A to U+000D, U+0085, U+2028, U+2029), the Unicode
// White_Space property as ICU's u_isUWhiteSpace() has it. Malformed UTF-8
// stays.
// trimWhiteSpace("\u3000 https://a.example/\r\n") == "https://a.example/".
std::string_view trimWhiteSpace(std::string_view utf8);

// Equal byte for byte, with the ASCII letters A-Z taken as a-z; nothing
// outside ASCII is folded.
// equalsIgnoringAsciiCase("HTTPS", "https") is true;
// equalsIgnoringAsciiCase("\u00c9", "\u00e9") is false.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

} // namespace lumenkite::text
