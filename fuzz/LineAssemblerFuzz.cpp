// The line assembler: whatever a child writes, and however the reads cut it,
// the lines handed over and the lines kept are those of a plain split of the
// same bytes.
//
// Input: one byte whose low four bits give how many read sizes follow, then
// the read sizes (one byte each, 0 for a whole buffer, taken in turn), then
// the output.
//
// Built with LUMENKITE_FUZZ_SIZE_LIMIT (fuzz_line_limit), the output is
// written twice with a line of filler between them that brings the open line
// to a few bytes (the first read size) short of the size limit, so that the
// second writing meets the limit wherever its first line feed falls. Such a
// run writes 16 MiB, a thousand times the work of the others, so it is a
// target of its own.
#include "fuzz/FuzzSupport.h"
#include "process/LineAssembler.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using lumenkite::LineAssembler;
using lumenkite::fuzz::require;

// --- The plain model --------------------------------------------------------
//
// Everything the assembler promises, written for clarity rather than speed.
// The size-limit rule and the keeping rule are each in one place.

constexpr std::size_t kKeptLines = 1500;
constexpr std::size_t kSizeLimit = std::size_t{1} << 24;
constexpr std::string_view kSizeLimitMessage = "ERROR: 解析结果超出大小限制。";

// UTF-8 decoded to code points, each maximal ill-formed subpart as U+FFFD
// (Unicode's "best practice", the WHATWG decoder).
std::u32string decodeUtf8(std::string_view bytes) {
    struct Range {
        unsigned char low, high;
    };
    std::u32string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::vector<Range> next;
        char32_t value = 0;
        if (lead < 0x80) {
            // A run of ASCII at once: lines of megabytes are mostly that.
            const auto end =
                std::find_if(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(),
                             [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
            out.append(bytes.begin() + static_cast<std::ptrdiff_t>(i), end);
            i = static_cast<std::size_t>(end - bytes.begin());
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            next = {{0x80, 0xBF}};
            value = lead & 0x1FU;
        } else if (lead == 0xE0) {
            next = {{0xA0, 0xBF}, {0x80, 0xBF}};
            value = lead & 0x0FU;
        } else if (lead == 0xED) {
            next = {{0x80, 0x9F}, {0x80, 0xBF}};
            value = lead & 0x0FU;
        } else if (lead >= 0xE1 && lead <= 0xEF) {
            next = {{0x80, 0xBF}, {0x80, 0xBF}};
            value = lead & 0x0FU;
        } else if (lead == 0xF0) {
            next = {{0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}};
            value = lead & 0x07U;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            next = {{0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}};
            value = lead & 0x07U;
        } else if (lead == 0xF4) {
            next = {{0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}};
            value = lead & 0x07U;
        } else {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t matched = 0;
        for (const Range range : next) {
            if (j >= bytes.size()) {
                break;
            }
            const auto byte = static_cast<unsigned char>(bytes[j]);
            if (byte < range.low || byte > range.high) {
                break;
            }
            value = (value << 6U) | (byte & 0x3FU);
            ++j;
            ++matched;
        }
        out += matched == next.size() ? value : U'\uFFFD';
        i = j;
    }
    return out;
}

std::string encodeUtf8(const std::u32string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6U));
            out += static_cast<char>(0x80 | (c & 0x3FU));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12U));
            out += static_cast<char>(0x80 | ((c >> 6U) & 0x3FU));
            out += static_cast<char>(0x80 | (c & 0x3FU));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18U));
            out += static_cast<char>(0x80 | ((c >> 12U) & 0x3FU));
            out += static_cast<char>(0x80 | ((c >> 6U) & 0x3FU));
            out += static_cast<char>(0x80 | (c & 0x3FU));
        }
    }
    return out;
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// A completed line: decoded, then line breaks trimmed from both ends.
std::string completedLine(std::string_view bytes) {
    std::u32string text = decodeUtf8(bytes);
    while (!text.empty() && isLineBreak(text.back())) {
        text.pop_back();
    }
    const auto first = std::find_if_not(text.begin(), text.end(), isLineBreak);
    text.erase(text.begin(), first);
    return encodeUtf8(text);
}

class PlainSplit {
public:
    // One read; true when the line left open has passed the size limit.
    bool read(std::string_view bytes) {
        std::size_t start = 0;
        for (std::size_t feed = bytes.find('\n'); feed != std::string_view::npos;
             feed = bytes.find('\n', start)) {
            open_.append(bytes.substr(start, feed - start));
            lines_.push_back(completedLine(open_));
            open_.clear();
            start = feed + 1;
        }
        const std::string_view rest = bytes.substr(start);
        if (open_.size() + rest.size() > kSizeLimit) {
            open_.clear();
            return true;
        }
        open_.append(rest);
        return false;
    }

    // The owner's answer to a line past the size limit.
    void dropOversizedLine() { lines_.emplace_back(kSizeLimitMessage); }

    // What follows the last line feed is a line as it is: decoded, untrimmed.
    void finish() {
        if (!open_.empty()) {
            lines_.push_back(encodeUtf8(decodeUtf8(open_)));
            open_.clear();
        }
    }

    const std::vector<std::string>& lines() const { return lines_; }
    std::size_t openSize() const { return open_.size(); }

    std::vector<std::string> kept() const {
        const std::size_t from = lines_.size() > kKeptLines ? lines_.size() - kKeptLines : 0;
        return {lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.end()};
    }

private:
    std::vector<std::string> lines_;
    std::string open_;
};

// --- Driving both -----------------------------------------------------------

class Feeder {
public:
    Feeder(std::string_view sizes)
        : sizes_(sizes), assembler_([this](std::string_view line) { handed_.emplace_back(line); }) {
    }

    // Writes `bytes` in reads of the chosen sizes.
    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::span<char> buffer = assembler_.buffer();
            std::size_t size = buffer.size();
            if (!sizes_.empty()) {
                const auto chosen = static_cast<unsigned char>(sizes_[turn_++ % sizes_.size()]);
                size = chosen == 0 ? buffer.size() : chosen;
            }
            size = std::min({size, buffer.size(), bytes.size()});
            std::memcpy(buffer.data(), bytes.data(), size);
            arrive(bytes.substr(0, size), size);
            bytes.remove_prefix(size);
        }
    }

    // Writes `fill` until the open line is `shortOfLimit` bytes below the
    // size limit.
    void approachSizeLimit(char fill, std::size_t shortOfLimit) {
        const std::size_t target = kSizeLimit - shortOfLimit;
        while (model_.openSize() < target) {
            const std::span<char> buffer = assembler_.buffer();
            const std::size_t size = std::min(buffer.size(), target - model_.openSize());
            std::memset(buffer.data(), fill, size);
            arrive(std::string_view(buffer.data(), size), size);
        }
    }

    void finish() {
        const std::vector<std::string> kept = std::move(assembler_).finish();
        model_.finish();
        require(handed_ == model_.lines(), "the lines handed over are the plain split's");
        require(kept == model_.kept(), "the lines kept are the plain split's last ones");
    }

private:
    void arrive(std::string_view bytes, std::size_t size) {
        const bool past = model_.read(bytes);
        const LineAssembler::Appended appended = assembler_.append(size);
        require((appended == LineAssembler::Appended::pastSizeLimit) == past,
                "a line stops exactly when it passes the size limit");
        if (past) {
            assembler_.dropOversizedLine();
            model_.dropOversizedLine();
        }
    }

    std::string_view sizes_;
    std::size_t turn_ = 0;
    std::vector<std::string> handed_;
    PlainSplit model_;
    LineAssembler assembler_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = lumenkite::fuzz::asText(data, size);
    if (input.empty()) {
        return 0;
    }
    const auto header = static_cast<unsigned char>(input[0]);
    input.remove_prefix(1);
    const std::string_view sizes =
        input.substr(0, std::min<std::size_t>(header & 0x0FU, input.size()));
    input.remove_prefix(sizes.size());
    Feeder feeder(sizes);

    feeder.write(input);
#if defined(LUMENKITE_FUZZ_SIZE_LIMIT)
    const char fill = input.empty() || input.back() == '\n' ? 'x' : input.back();
    feeder.approachSizeLimit(fill, sizes.empty() ? 0 : static_cast<unsigned char>(sizes[0]));
    // After a dropped line the next bytes start a line of their own.
    feeder.write(input);
#endif
    feeder.finish();
    return 0;
}
