#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenkite {

// The fields of yt-dlp's metadata document that the application reads.
struct VideoInfo {
    std::string title;
    std::optional<double> duration;
    std::optional<std::string> extractor;
    std::optional<bool> isLive;
    std::optional<std::string> type; // "_type"
    // The language tags of the site's written subtitle tracks ("subtitles")
    // and of its automatic captions ("automatic_captions"), in the
    // document's order: the keys of those objects. Anything but an object
    // gives none and does not fail the record.
    std::vector<std::string> subtitleLanguages;
    std::vector<std::string> captionLanguages;

    // Decodes one JSON document (UTF-8). Nothing on any failure: not an
    // object, a missing or non-string title, or a known key of the wrong type.
    static std::optional<VideoInfo> decode(std::string_view json);

    // The duration in whole seconds (cut, at most 100000 hours) in the clock
    // form of clockText ("1:05", "1:00:00"); "时长未知" when there is none, or
    // it is not finite, or below zero.
    std::string durationText() const;
};

} // namespace lumenkite
