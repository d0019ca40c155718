#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Length limits on text count user-perceived characters (extended grapheme
// clusters), not bytes. All functions take and return UTF-8.
namespace lumenkite::text {

std::size_t graphemeCount(std::string_view utf8);

// The first `count` grapheme clusters (all of the text if it has fewer).
std::string_view prefix(std::string_view utf8, std::size_t count);

// The last `count` grapheme clusters (all of the text if it has fewer).
std::string_view suffix(std::string_view utf8, std::size_t count);

} // namespace lumenkite::text
