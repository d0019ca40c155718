#pragma once

#include <string>
#include <string_view>

namespace lumenkite {

// Decodes `bytes` as UTF-8 into `out` (replacing its content but keeping its
// capacity). Every maximal subpart of an ill-formed sequence becomes one
// U+FFFD, as browsers decode: "a\xE2\x82" -> "a\uFFFD", "\xC0\xAF" -> two
// U+FFFD, "\xF0\x9F\x98x" -> "\uFFFDx". Valid input is copied unchanged.
void decodeUtf8Lossy(std::string_view bytes, std::string& out);

// True when every byte is below 0x80 (so the bytes are valid UTF-8 as they
// stand and decodeUtf8Lossy would copy them unchanged).
bool isAscii(std::string_view bytes);

// `text` without the line-break characters (U+000A..U+000D, U+0085, U+2028,
// U+2029) at either end. Inner breaks, spaces and tabs stay:
// "\r a\rb \r\n" -> " a\rb ". The text need not be valid UTF-8: a break is
// only ever the whole sequence of its character, and no invalid sequence can
// swallow one, so trimming before or after decodeUtf8Lossy gives the same.
std::string_view trimNewlines(std::string_view text);

} // namespace lumenkite
