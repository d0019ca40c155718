#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumenkite {

// Lines that a run's result keeps whole while the other kept lines give way
// to the byte budget (see LineKeeping).
struct LinePattern {
    enum class Match {
        // The line begins with `text`.
        prefix,
        // `text` occurs anywhere in the line.
        substring,
    };
    enum class Keep {
        // Only the newest line that matches; it never gives way to the
        // budget, and the one before it becomes an ordinary line.
        last,
        // Every line that matches; they give way only once no ordinary line
        // is left to let go.
        every,
    };

    std::string text;
    Match match = Match::prefix;
    Keep keep = Keep::last;

    bool matches(std::string_view line) const {
        return match == Match::prefix ? line.starts_with(text)
                                      : line.find(text) != std::string_view::npos;
    }
};

// Which output lines a run keeps for its result (RunResult::lines). The
// result holds the last 1500 lines, oldest first, minus those let go to keep
// the bytes they hold within `byteBudget`: the oldest ordinary lines first,
// then the oldest `every` lines. The `last` lines are never let go, so the
// kept lines hold at most the budget or, should the `last` lines alone hold
// more, those lines (each at most a line's size limit).
//
//     {.protect = {{"{", LinePattern::Match::prefix, LinePattern::Keep::last}}}
//
// keeps the newest line that begins with "{" whatever came after it.
struct LineKeeping {
    std::size_t byteBudget = std::size_t{32} << 20;
    std::vector<LinePattern> protect{};
};

} // namespace lumenkite
