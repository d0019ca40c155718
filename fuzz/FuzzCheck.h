#pragma once

// What every fuzz target shares.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace lumenkite::fuzz {

// Stops the run when a property that must hold for every input does not:
// the fuzzer keeps the input as a crash, and the corpus test fails on it.
inline void require(bool holds, std::string_view what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %.*s\n", static_cast<int>(what.size()), what.data());
        std::abort();
    }
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace lumenkite::fuzz
