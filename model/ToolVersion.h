#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenkite {

// A yt-dlp version: its release date, "2026.12.06", and for a second release
// on one day a fourth number, "2026.12.06.1". Compared number by number, so
// that "2026.12.06.1" is newer than "2026.12.06" and "2026.10.1" (no leading
// zero) orders with "2026.10.01".
class ToolVersion {
public:
    // Nothing unless the text is three or four dot-separated numbers, the
    // first three a real calendar date.
    static std::optional<ToolVersion> parse(std::string_view text);

    const std::string& text() const { return text_; }
    std::chrono::sys_days date() const { return date_; }

    // Whole days from the release to `today`; negative for a date ahead.
    std::int64_t ageInDays(std::chrono::sys_days today) const;

    // Spelled out rather than `<=>`: Qt's moc, which reads the headers the
    // window includes, cannot parse <compare>.
    friend bool operator==(const ToolVersion& a, const ToolVersion& b) {
        return a.parts_ == b.parts_;
    }
    friend bool operator<(const ToolVersion& a, const ToolVersion& b) {
        return a.parts_ < b.parts_;
    }
    friend bool operator>(const ToolVersion& a, const ToolVersion& b) { return b < a; }
    friend bool operator<=(const ToolVersion& a, const ToolVersion& b) { return !(b < a); }
    friend bool operator>=(const ToolVersion& a, const ToolVersion& b) { return !(a < b); }

private:
    std::string text_;
    std::vector<long> parts_;
    std::chrono::sys_days date_{};
};

// Past this age a failing job says the tool may be the cause.
inline constexpr std::int64_t kOldToolDays = 60;

// The sentence under a failed job's error when the yt-dlp in use is older
// than kOldToolDays on `today`; nothing for a recent one.
std::optional<std::string> oldToolHint(const ToolVersion& inUse, std::chrono::sys_days today);

// yt-dlp's own advice for an old copy ("Your yt-dlp version (…) is older
// than 90 days!" and its indented lines, which end in a command a user of
// the window cannot run) as it reaches the task log line by line.
class OutdatedAdvice {
public:
    enum class Action { keep, replace, drop };
    // `replace`: log replacement() in place of this line; `drop`: log
    // nothing (a line that carries on the advice); `keep`: log the line.
    Action classify(std::string_view line);
    static std::string_view replacement();

private:
    bool inside_ = false;
};

} // namespace lumenkite
