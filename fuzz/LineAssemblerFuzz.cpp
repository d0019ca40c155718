// The line assembler: whatever a child writes, and however the reads cut it,
// the lines handed over are those of a plain split of the same bytes, and
// the lines kept are the split's last ones, less what the byte budget lets
// go.
//
// Input: one byte whose low four bits give how many read sizes follow and
// whose high four bits choose the keeping (0: the default one; n: a budget
// of n * 64 bytes that protects a few kinds of line), then the read sizes
// (one byte each, 0 for a whole buffer, taken in turn), then the output.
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
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using lumenkite::LineAssembler;
using lumenkite::LineKeeping;
using lumenkite::LinePattern;
using lumenkite::fuzz::require;

// --- The plain model --------------------------------------------------------
//
// Everything the assembler promises, written for clarity rather than speed.
// The size-limit rule and the keeping rule are each in one place.

constexpr std::size_t kKeptLines = 1500;
constexpr std::size_t kSizeLimit = std::size_t{1} << 24;
constexpr std::string_view kSizeLimitMessage = "ERROR: 解析结果超出大小限制。";

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// `bytes` decoded as UTF-8: each well-formed sequence as it is, each maximal
// ill-formed subpart as one U+FFFD (Unicode's "best practice", as browsers
// decode).
std::string decodeUtf8(std::string_view bytes) {
    struct Range {
        unsigned char low = 0x80, high = 0xBF;
    };
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            std::size_t end = i + 1;
            while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80) {
                ++end;
            }
            out.append(bytes.substr(i, end - i));
            i = end;
            continue;
        }
        std::array<Range, 3> next{};
        std::size_t count = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            count = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            count = 2;
            next[0] = lead == 0xE0 ? Range{0xA0, 0xBF} : lead == 0xED ? Range{0x80, 0x9F} : Range{};
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            count = 3;
            next[0] = lead == 0xF0 ? Range{0x90, 0xBF} : lead == 0xF4 ? Range{0x80, 0x8F} : Range{};
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t matched = 0;
        while (matched < count && j < bytes.size() &&
               static_cast<unsigned char>(bytes[j]) >= next[matched].low &&
               static_cast<unsigned char>(bytes[j]) <= next[matched].high) {
            ++j;
            ++matched;
        }
        if (matched == count) {
            out.append(bytes.substr(i, j - i));
        } else {
            out += kReplacement;
        }
        i = j;
    }
    return out;
}

// U+000A..U+000D, U+0085, U+2028 and U+2029 in UTF-8.
constexpr std::array<std::string_view, 7> kLineBreaks = {
    "\n", "\v", "\f", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

// A completed line: decoded, then line breaks trimmed from both ends. In
// decoded text a break can only be the whole of one.
std::string completedLine(std::string_view bytes) {
    const std::string text = decodeUtf8(bytes);
    std::string_view line = text;
    const auto trimOne = [&line](bool back) {
        for (const std::string_view lineBreak : kLineBreaks) {
            if (back ? line.ends_with(lineBreak) : line.starts_with(lineBreak)) {
                back ? line.remove_suffix(lineBreak.size()) : line.remove_prefix(lineBreak.size());
                return true;
            }
        }
        return false;
    };
    while (trimOne(true)) {
    }
    while (trimOne(false)) {
    }
    return std::string(line);
}

class PlainSplit {
public:
    // One read; true when the line left open has passed the size limit.
    bool read(std::string_view bytes) {
        if (ended_) {
            return false;
        }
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

    // The owner's answer to a line past the size limit, and the last line:
    // whatever follows is let go.
    void dropOversizedLine() {
        lines_.emplace_back(kSizeLimitMessage);
        ended_ = true;
    }

    // What follows the last line feed is a line as it is: decoded, untrimmed.
    void finish() {
        if (!open_.empty()) {
            lines_.push_back(decodeUtf8(open_));
            open_.clear();
        }
    }

    const std::vector<std::string>& lines() const { return lines_; }
    std::size_t openSize() const { return open_.size(); }

    // Whether the last lines fit `budget` by far: even if each were stored
    // in twice the room of the longest line of all (a slot keeps the room
    // of a longer line it once held).
    bool keptFitByFar(std::size_t budget) const {
        std::size_t longest = 0;
        for (const std::string& line : lines_) {
            longest = std::max(longest, line.size());
        }
        return kept().size() * (2 * longest + 32) <= budget;
    }

    std::span<const std::string> kept() const {
        const std::size_t from = lines_.size() > kKeptLines ? lines_.size() - kKeptLines : 0;
        return std::span(lines_).subspan(from);
    }

private:
    std::vector<std::string> lines_;
    std::string open_;
    bool ended_ = false;
};

// The keeping that the header's high four bits choose. The budget counts
// each line's storage, at least a short string's, so 64 bytes hold a few
// lines at most.
LineKeeping keepingFor(unsigned choice) {
    if (choice == 0) {
        return {};
    }
    return LineKeeping{
        .byteBudget = choice * std::size_t{64},
        .protect = {{"{", LinePattern::Match::prefix, LinePattern::Keep::last},
                    {"ERROR:", LinePattern::Match::substring, LinePattern::Keep::last},
                    {"F:", LinePattern::Match::prefix, LinePattern::Keep::every}},
    };
}

// Checks `kept` against the plain split's last lines under a keeping whose
// budget they may exceed: they are some of those lines, in order, among them
// the newest line of each kind kept only as the last; and either they fit
// the budget or nothing but such newest lines is left.
void checkBudgetedKeeping(std::span<const std::string> kept, std::span<const std::string> last,
                          const LineKeeping& keeping) {
    std::vector<bool> newest(last.size(), false);
    for (const LinePattern& pattern : keeping.protect) {
        if (pattern.keep != LinePattern::Keep::last) {
            continue;
        }
        for (std::size_t i = last.size(); i-- > 0;) {
            if (pattern.matches(last[i])) {
                newest[i] = true;
                break;
            }
        }
    }
    // Each kept line at the newest place it can have. No line after a
    // newest one equals it (it would be of the same kind), so if the kept
    // lines include that one at all, this is where it lands.
    std::vector<bool> used(last.size(), false);
    std::size_t at = last.size();
    for (std::size_t k = kept.size(); k-- > 0;) {
        while (at > 0 && last[at - 1] != kept[k]) {
            --at;
        }
        require(at > 0, "the lines kept are some of the last ones, in order");
        used[--at] = true;
    }
    std::size_t newestCount = 0;
    for (std::size_t i = 0; i < last.size(); ++i) {
        require(!newest[i] || used[i], "the newest line of a kind kept as the last is kept");
        newestCount += newest[i] ? 1 : 0;
    }
    std::size_t bytes = 0;
    for (const std::string& line : kept) {
        bytes += line.size();
    }
    require(bytes <= keeping.byteBudget || kept.size() == newestCount,
            "the lines kept fit the budget, or only the protected newest ones are left");
}

// --- Driving both -----------------------------------------------------------

class Feeder {
public:
    Feeder(std::string_view sizes, LineKeeping keeping)
        : sizes_(sizes), keeping_(std::move(keeping)),
          assembler_([this](std::string_view line) { handed_.emplace_back(line); }, keeping_) {}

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
        checkBudgetedKeeping(kept, model_.kept(), keeping_);
        if (model_.keptFitByFar(keeping_.byteBudget)) {
            require(std::ranges::equal(kept, model_.kept()),
                    "within the budget, the lines kept are the plain split's last ones");
        }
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
    LineKeeping keeping_;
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
    Feeder feeder(sizes, keepingFor(header >> 4U));

    feeder.write(input);
#if defined(LUMENKITE_FUZZ_SIZE_LIMIT)
    const char fill = input.empty() || input.back() == '\n' ? 'x' : input.back();
    feeder.approachSizeLimit(fill, sizes.empty() ? 0 : static_cast<unsigned char>(sizes[0]));
    // Once a line is dropped, whatever follows is taken and let go.
    feeder.write(input);
#endif
    feeder.finish();
    return 0;
}
