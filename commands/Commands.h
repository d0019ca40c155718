#pragma once

#include "commands/Options.h"
#include "commands/OutputFile.h"
#include "commands/Subtitles.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Pure operations between the user's input and yt-dlp. None of them reads a
// file (outputFile only resolves symbolic links) or keeps state.
namespace lumenkite::Commands {

// The trimmed address, exactly as typed, or nothing when it is not a complete
// http(s) address with a host and without userinfo (InputError::invalidURL).
std::optional<std::string> validatedURL(std::string_view raw);

// The 18 options every yt-dlp run starts with.
std::vector<std::string> base(const std::filesystem::path& toolDirectory);

// base, the browser's cookie options, then the metadata request; the
// address is last, after "--".
std::vector<std::string> info(const std::string& url, const std::filesystem::path& toolDirectory,
                              BrowserSession browser);

// base, the browser's cookie options, then the 25 download arguments; the
// address is last, after "--". With Quality::audioOnly, the sound is
// extracted (an M4A, or an Opus file when the site sends Opus, never
// encoded again) with the thumbnail as cover art and the title in its tags;
// the subtitles of `subtitlePlan` come before the file marker. With the other
// qualities and no subtitles the line is the same as without them.
std::vector<std::string> download(const std::string& url,
                                  const std::filesystem::path& toolDirectory,
                                  BrowserSession browser, Quality quality,
                                  const std::filesystem::path& runFolder,
                                  const subtitles::Plan& subtitlePlan = {});

} // namespace lumenkite::Commands
