/*
 * Reads yt-dlp's dotted version text into numbered parts and a calendar day, and uses that day to
 * build a hint about old copies. OutdatedAdvice classifies output lines one at a time. It carries
 * state across calls, so that yt-dlp's own old-version warning and its indented continuation lines
 * become one replacement line.
 */
#include "model/ToolVersion.h"

#include <charconv>

namespace lumenkite {

namespace {

constexpr std::string_view kAdviceStart = "WARNING: Your yt-dlp version (";
constexpr std::string_view kAdviceMark = "is older than 90 days";
// yt-dlp indents the further lines of one warning by nine spaces.
constexpr std::string_view kAdviceIndent = "         ";
constexpr std::string_view kAdviceReplacement =
    "yt-dlp 版本已久未更新：请在「帮助」菜单选择「更新 yt-dlp…」。";

} // namespace

// Each dot-separated part must read in full as a number of at most 9 characters. There must be 3
// or 4 parts, and the first three must form a valid day; e.g. "1.2" has too few parts, and "a.b.c"
// fails at its first part.
std::optional<ToolVersion> ToolVersion::parse(std::string_view text) {
    ToolVersion version;
    version.text_ = std::string(text);
    std::string_view rest = text;
    while (true) {
        const std::size_t dot = rest.find('.');
        const std::string_view part = rest.substr(0, dot);
        long value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || part.size() > 9 || error != std::errc{} ||
            end != part.data() + part.size()) {
            return std::nullopt;
        }
        version.parts_.push_back(value);
        if (dot == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(dot + 1);
    }
    if (version.parts_.size() != 3 && version.parts_.size() != 4) {
        return std::nullopt;
    }
    const std::chrono::year_month_day day{
        std::chrono::year{static_cast<int>(version.parts_[0])},
        std::chrono::month{static_cast<unsigned>(version.parts_[1])},
        std::chrono::day{static_cast<unsigned>(version.parts_[2])}};
    // Beyond ok(), the year must be at least 2000, and no part may be below 1.
    if (!day.ok() || version.parts_[0] < 2000 || version.parts_[1] < 1 || version.parts_[2] < 1) {
        return std::nullopt;
    }
    version.date_ = std::chrono::sys_days{day};
    return version;
}

// Whole days from the version's day to `today`; negative when that day lies ahead.
std::int64_t ToolVersion::ageInDays(std::chrono::sys_days today) const {
    return (today - date_).count();
}

std::optional<std::string> oldToolHint(const ToolVersion& inUse, std::chrono::sys_days today) {
    const std::int64_t age = inUse.ageInDays(today);
    // An age equal to kOldToolDays still gives no hint.
    if (age <= kOldToolDays) {
        return std::nullopt;
    }
    return "\n正在使用的 yt-dlp（" + inUse.text() + "）已发布 " + std::to_string(age) +
           " 天，站点改版后旧版本常会失败：可在「帮助」菜单选择「更新 yt-dlp…」后重试。";
}

// A line that starts the warning and holds its mark is replaced and opens the warning. Indented
// lines after it are dropped, and the first other line closes it and is kept.
OutdatedAdvice::Action OutdatedAdvice::classify(std::string_view line) {
    if (line.starts_with(kAdviceStart) && line.find(kAdviceMark) != std::string_view::npos) {
        inside_ = true;
        return Action::replace;
    }
    if (inside_ && line.starts_with(kAdviceIndent)) {
        return Action::drop;
    }
    inside_ = false;
    return Action::keep;
}

std::string_view OutdatedAdvice::replacement() {
    return kAdviceReplacement;
}

} // namespace lumenkite
