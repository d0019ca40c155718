// Address validation: whatever is pasted, an address that passes can go on
// yt-dlp's command line as it is.
#include "commands/Commands.h"
#include "fuzz/FuzzSupport.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using lumenkite::fuzz::require;

// Malformed UTF-8, any White_Space character or an ASCII control.
bool hasBlankOrControl(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // U8_NEXT walks with int32_t indices, so the length is narrowed to that type.
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT gives a negative c for an ill-formed sequence and steps past it, so malformed
        // UTF-8 is caught here alongside White_Space, C0 controls and DEL.
        if (c < 0 || u_isUWhiteSpace(c) || c < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = text[i];
        // Only ASCII letters fold, so lowerPrefix must already be lower case.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lowerPrefix[i]) {
            return false;
        }
    }
    return true;
}

void checkAccepted(std::string_view raw, const std::string& address) {
    require(!address.empty() && address.front() != '-', "an address never starts with '-'");
    require(!hasBlankOrControl(address), "an address holds no white space or control");
    // Validation may only trim: the address must appear in the raw input unchanged.
    require(raw.find(address) != std::string_view::npos, "the address is the input, trimmed");

    std::string_view rest = address;
    if (startsWithIgnoringCase(rest, "https://")) {
        rest.remove_prefix(8);
    } else {
        require(startsWithIgnoringCase(rest, "http://"), "an address is http(s) with a host");
        rest.remove_prefix(7);
    }
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    require(authority.find('@') == std::string_view::npos, "an address has no userinfo");
    // An authority that is empty or begins with ':' has a port but no host.
    require(!authority.empty() && authority.front() != ':', "an address has a host");

    require(lumenkite::Commands::validatedURL(address) == address,
            "a valid address validates to itself");
    // Non-ASCII and ASCII white space on both sides, including a line break, must be trimmed away
    // to the same result.
    const std::string padded = "\xE3\x80\x80 \t" + std::string(raw) + "\r\n\xC2\xA0";
    require(lumenkite::Commands::validatedURL(padded) == address,
            "white space around the input changes nothing");
}

void check(std::string_view raw) {
    // Rejecting any input is allowed; only accepted addresses are checked.
    if (const std::optional<std::string> address = lumenkite::Commands::validatedURL(raw)) {
        checkAccepted(raw, *address);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = lumenkite::fuzz::asText(data, size);
    check(input);
    // Behind a scheme as well, so that every input reaches the host and
    // userinfo rules, not only those that happen to begin with one.
    check("https://" + std::string(input));
    return 0;
}
