#include "model/Uuid.h"

#include <random>
#include <string_view>

namespace lumenkite {

namespace {
constexpr std::string_view kDigits = "0123456789ABCDEF";
} // namespace

Uuid Uuid::random() {
    // std::random_device reads the kernel's entropy source on Linux; a job
    // token is made once per user action, so its cost does not matter.
    std::random_device device;
    auto word = [&device] { return (std::uint64_t{device()} << 32) | std::uint64_t{device()}; };
    Uuid uuid{word(), word()};
    uuid.high = (uuid.high & ~std::uint64_t{0xF000}) | 0x4000;                        // version 4
    uuid.low = (uuid.low & ~(std::uint64_t{0xC} << 60)) | (std::uint64_t{0x8} << 60); // variant 10
    return uuid;
}

std::string Uuid::text() const {
    std::string out;
    out.reserve(36);
    auto put = [&out](std::uint64_t value, int fromNibble, int toNibble) {
        for (int nibble = fromNibble; nibble > toNibble; --nibble) {
            out.push_back(kDigits[(value >> ((nibble - 1) * 4)) & 0xF]);
        }
    };
    put(high, 16, 8);
    out.push_back('-');
    put(high, 8, 4);
    out.push_back('-');
    put(high, 4, 0);
    out.push_back('-');
    put(low, 16, 12);
    out.push_back('-');
    put(low, 12, 0);
    return out;
}

} // namespace lumenkite
