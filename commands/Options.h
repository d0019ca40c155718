#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenkite {

// The cap on picture height, or no picture at all (audioOnly: the sound
// alone, saved as an audio file), shown in the window by its label.
enum class Quality { standard, high, best, audioOnly };
inline constexpr std::array<Quality, 4> kAllQualities = {Quality::standard, Quality::high,
                                                         Quality::best, Quality::audioOnly};
std::string_view label(Quality quality);
// Exact, case-sensitive match of a label; anything else gives nothing.
std::optional<Quality> qualityFromLabel(std::string_view label);
// yt-dlp's format selector for the cap. For audioOnly: the best audio-only
// stream, AAC first, else the best stream with picture and sound, whose
// sound is then extracted.
std::string format(Quality quality);

// Which subtitles a download fetches, shown in the window by its label.
enum class SubtitleChoice { none, chinese, english, chineseAndEnglish };
inline constexpr std::array<SubtitleChoice, 4> kAllSubtitleChoices = {
    SubtitleChoice::none, SubtitleChoice::chinese, SubtitleChoice::english,
    SubtitleChoice::chineseAndEnglish};
std::string_view label(SubtitleChoice choice);
std::optional<SubtitleChoice> subtitleChoiceFromLabel(std::string_view label);

// Whose browser sign-in cookies yt-dlp may read. Every browser yt-dlp reads
// on some platform has a case; the window shows its label.
enum class BrowserSession { none, chrome, safari, firefox, chromium, edge, brave, opera, vivaldi };

// The choices this build offers, in the picker's order. yt-dlp reads Safari
// only on macOS (elsewhere it fails with "unsupported platform"); on Linux
// it reads Firefox and the Chromium family from their profile folders.
#if defined(__APPLE__)
inline constexpr std::array kAllBrowserSessions = {BrowserSession::none, BrowserSession::chrome,
                                                   BrowserSession::safari, BrowserSession::firefox};
#else
inline constexpr std::array kAllBrowserSessions = {
    BrowserSession::none,    BrowserSession::chrome, BrowserSession::chromium,
    BrowserSession::firefox, BrowserSession::edge,   BrowserSession::brave,
    BrowserSession::opera,   BrowserSession::vivaldi};
#endif

std::string_view label(BrowserSession session);
// Only the label of a choice this build offers makes a case.
std::optional<BrowserSession> browserSessionFromLabel(std::string_view label);
// Empty for none; otherwise "--cookies-from-browser" and the lower-cased label.
std::vector<std::string> arguments(BrowserSession session);

} // namespace lumenkite
