#include "commands/Options.h"

#include <cstddef>
#include <iterator>

namespace lumenkite {

namespace {

// One row per case, in the order of the enumeration: what the window shows
// (the raw value) and what yt-dlp is told stand side by side.
struct QualityRow {
    Quality quality;
    std::string_view raw;
    // yt-dlp's condition on the picture height; empty for no cap.
    std::string_view heightCap;
};
constexpr QualityRow kQualityRows[] = {
    {Quality::standard, "720p", "[height<=?720]"},
    {Quality::high, "1080p", "[height<=?1080]"},
    {Quality::best, "最佳画质", ""},
};

struct BrowserSessionRow {
    BrowserSession session;
    std::string_view raw;
    // What --cookies-from-browser names; empty for no cookies at all.
    std::string_view cookieSource;
};
constexpr BrowserSessionRow kBrowserSessionRows[] = {
    {BrowserSession::none, "不读取登录状态", ""},
    {BrowserSession::chrome, "Chrome", "chrome"},
    {BrowserSession::safari, "Safari", "safari"},
    {BrowserSession::firefox, "Firefox", "firefox"},
};

// row() looks a case up by its position.
template <typename Row, std::size_t count, typename Enum>
constexpr bool indexedByCase(const Row (&rows)[count], Enum Row::*member) {
    for (std::size_t i = 0; i < count; ++i) {
        if (static_cast<std::size_t>(rows[i].*member) != i) {
            return false;
        }
    }
    return true;
}
static_assert(indexedByCase(kQualityRows, &QualityRow::quality) &&
              std::size(kQualityRows) == kAllQualities.size());
static_assert(indexedByCase(kBrowserSessionRows, &BrowserSessionRow::session) &&
              std::size(kBrowserSessionRows) == kAllBrowserSessions.size());

const QualityRow& row(Quality quality) {
    return kQualityRows[static_cast<std::size_t>(quality)];
}

const BrowserSessionRow& row(BrowserSession session) {
    return kBrowserSessionRows[static_cast<std::size_t>(session)];
}

template <typename Enum, typename Row, std::size_t count>
std::optional<Enum> fromRawValue(const Row (&rows)[count], Enum Row::*member,
                                 std::string_view raw) {
    for (const Row& candidate : rows) {
        if (candidate.raw == raw) {
            return candidate.*member;
        }
    }
    return std::nullopt;
}

} // namespace

std::string_view rawValue(Quality quality) {
    return row(quality).raw;
}

std::optional<Quality> qualityFromRawValue(std::string_view raw) {
    return fromRawValue(kQualityRows, &QualityRow::quality, raw);
}

std::string format(Quality quality) {
    const std::string cap(row(quality).heightCap);
    return "bv" + cap + "[ext=mp4][vcodec^=avc1]+ba[ext=m4a]/b" + cap + "[ext=mp4]/bv" + cap +
           "+ba/b" + cap;
}

std::string_view rawValue(BrowserSession session) {
    return row(session).raw;
}

std::optional<BrowserSession> browserSessionFromRawValue(std::string_view raw) {
    return fromRawValue(kBrowserSessionRows, &BrowserSessionRow::session, raw);
}

std::vector<std::string> arguments(BrowserSession session) {
    const std::string_view source = row(session).cookieSource;
    if (source.empty()) {
        return {};
    }
    return {"--cookies-from-browser", std::string(source)};
}

} // namespace lumenkite
