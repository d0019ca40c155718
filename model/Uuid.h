#pragma once

#include <cstdint>
#include <string>

namespace lumenkite {

// A random (version 4) UUID, as the identity of one job.
struct Uuid {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    // 122 random bits from the system's entropy source.
    static Uuid random();

    // Upper-case hyphenated text, "8-4-4-4-12" hexadecimal digits,
    // e.g. "3F2504E0-4F89-41D3-9A0C-0305E82C3301".
    std::string text() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
};

} // namespace lumenkite
