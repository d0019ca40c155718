#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenkite {

// The cap on picture height. The raw value is also the label in the window.
enum class Quality { standard, high, best };
inline constexpr std::array<Quality, 3> kAllQualities = {Quality::standard, Quality::high,
                                                         Quality::best};
std::string_view rawValue(Quality quality);
// Exact, case-sensitive match of a raw value; anything else gives nothing.
std::optional<Quality> qualityFromRawValue(std::string_view raw);
// yt-dlp's format selector for the cap.
std::string format(Quality quality);

// Whose browser sign-in cookies yt-dlp may read.
enum class BrowserSession { none, chrome, safari, firefox };
inline constexpr std::array<BrowserSession, 4> kAllBrowserSessions = {
    BrowserSession::none, BrowserSession::chrome, BrowserSession::safari, BrowserSession::firefox};
std::string_view rawValue(BrowserSession session);
std::optional<BrowserSession> browserSessionFromRawValue(std::string_view raw);
// Empty for none; otherwise "--cookies-from-browser" and the lower-cased raw value.
std::vector<std::string> arguments(BrowserSession session);

} // namespace lumenkite
