#include "commands/Options.h"

#include <array>
#include <cstddef>

namespace lumenkite {

namespace {

// One row per case, in the order of the enumeration: the label, which
// the window shows, beside the piece of yt-dlp's command line the case
// stands for.
template <typename Enum> struct Row {
    Enum value;
    std::string_view label;
    std::string_view toolText;
};

// The tool text is yt-dlp's condition on the picture height; empty for no cap.
constexpr std::array<Row<Quality>, 4> kQualities = {{
    {Quality::standard, "720p", "[height<=?720]"},
    {Quality::high, "1080p", "[height<=?1080]"},
    {Quality::best, "最佳画质", ""},
    {Quality::audioOnly, "仅音频", ""},
}};

// The tool text is unused: which languages a choice takes depends on what
// the video has (see subtitles::plan).
constexpr std::array<Row<SubtitleChoice>, 4> kSubtitleChoices = {{
    {SubtitleChoice::none, "不下载", ""},
    {SubtitleChoice::chinese, "中文", ""},
    {SubtitleChoice::english, "英文", ""},
    {SubtitleChoice::chineseAndEnglish, "中文和英文", ""},
}};

// The tool text is what --cookies-from-browser names; empty for no cookies.
constexpr std::array<Row<BrowserSession>, 9> kBrowserSessions = {{
    {BrowserSession::none, "不读取登录状态", ""},
    {BrowserSession::chrome, "Chrome", "chrome"},
    {BrowserSession::safari, "Safari", "safari"},
    {BrowserSession::firefox, "Firefox", "firefox"},
    {BrowserSession::chromium, "Chromium", "chromium"},
    {BrowserSession::edge, "Edge", "edge"},
    {BrowserSession::brave, "Brave", "brave"},
    {BrowserSession::opera, "Opera", "opera"},
    {BrowserSession::vivaldi, "Vivaldi", "vivaldi"},
}};

// rowOf() finds a case by its position.
template <typename Enum, std::size_t count>
constexpr bool indexedByCase(const std::array<Row<Enum>, count>& rows) {
    for (std::size_t i = 0; i < count; ++i) {
        if (static_cast<std::size_t>(rows[i].value) != i) {
            return false;
        }
    }
    return true;
}
static_assert(indexedByCase(kQualities) && kQualities.size() == kAllQualities.size());
static_assert(indexedByCase(kSubtitleChoices) &&
              kSubtitleChoices.size() == kAllSubtitleChoices.size());
static_assert(indexedByCase(kBrowserSessions) &&
              kBrowserSessions.size() == static_cast<std::size_t>(BrowserSession::vivaldi) + 1);

template <typename Enum, std::size_t count>
const Row<Enum>& rowOf(const std::array<Row<Enum>, count>& rows, Enum value) {
    return rows[static_cast<std::size_t>(value)];
}

// Looks among the cases offered, so a case this build does not offer cannot
// be made from its label either.
template <typename Enum, std::size_t rowCount, std::size_t caseCount>
std::optional<Enum> fromLabel(const std::array<Row<Enum>, rowCount>& rows,
                              const std::array<Enum, caseCount>& offered, std::string_view label) {
    for (const Enum value : offered) {
        if (rowOf(rows, value).label == label) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace

std::string_view label(Quality quality) {
    return rowOf(kQualities, quality).label;
}

std::optional<Quality> qualityFromLabel(std::string_view label) {
    return fromLabel(kQualities, kAllQualities, label);
}

std::string format(Quality quality) {
    if (quality == Quality::audioOnly) {
        return "ba[ext=m4a]/ba/b";
    }
    const std::string cap(rowOf(kQualities, quality).toolText);
    return "bv" + cap + "[ext=mp4][vcodec^=avc1]+ba[ext=m4a]/b" + cap + "[ext=mp4]/bv" + cap +
           "+ba/b" + cap;
}

std::string_view label(SubtitleChoice choice) {
    return rowOf(kSubtitleChoices, choice).label;
}

std::optional<SubtitleChoice> subtitleChoiceFromLabel(std::string_view label) {
    return fromLabel(kSubtitleChoices, kAllSubtitleChoices, label);
}

std::string_view label(BrowserSession session) {
    return rowOf(kBrowserSessions, session).label;
}

std::optional<BrowserSession> browserSessionFromLabel(std::string_view label) {
    return fromLabel(kBrowserSessions, kAllBrowserSessions, label);
}

std::vector<std::string> arguments(BrowserSession session) {
    const std::string_view source = rowOf(kBrowserSessions, session).toolText;
    if (source.empty()) {
        return {};
    }
    return {"--cookies-from-browser", std::string(source)};
}

} // namespace lumenkite
