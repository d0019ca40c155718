// The metadata decode: whatever the tool prints, a record either decodes the
// same however the document is laid out, or not at all.
#include "commands/VideoInfo.h"
#include "fuzz/FuzzSupport.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

using lumenkite::VideoInfo;
using lumenkite::fuzz::jsonString;
using lumenkite::fuzz::require;

bool sameRecord(const std::optional<VideoInfo>& a, const std::optional<VideoInfo>& b) {
    if (!a || !b) {
        return !a && !b;
    }
    return a->title == b->title && a->duration == b->duration && a->extractor == b->extractor &&
           a->isLive == b->isLive && a->type == b->type;
}

// The record written out again as a document of its own.
std::string encoded(const VideoInfo& info) {
    std::string out = "{\"title\":" + jsonString(info.title);
    if (info.duration) {
        char number[40];
        std::snprintf(number, sizeof number, "%.17g", *info.duration);
        out += ",\"duration\":";
        out += number;
    }
    if (info.extractor) {
        out += ",\"extractor\":" + jsonString(*info.extractor);
    }
    if (info.isLive) {
        out += *info.isLive ? ",\"is_live\":true" : ",\"is_live\":false";
    }
    if (info.type) {
        out += ",\"_type\":" + jsonString(*info.type);
    }
    return out + "}";
}

// "1:05", "12:34:56": minutes or hours without a leading zero, then pairs.
bool isClockText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
    }
    if (i == 0 || (i > 1 && text[0] == '0')) {
        return false;
    }
    int pairs = 0;
    for (; i < text.size(); i += 3, ++pairs) {
        if (i + 3 > text.size() || text[i] != ':' || text[i + 1] < '0' || text[i + 1] > '5' ||
            text[i + 2] < '0' || text[i + 2] > '9') {
            return false;
        }
    }
    return pairs == 1 || pairs == 2;
}

void checkDecoded(std::string_view json, const VideoInfo& info) {
    require(!info.duration || std::isfinite(*info.duration), "a duration is finite");
    const std::string clock = info.durationText();
    if (info.duration && *info.duration >= 0) {
        require(isClockText(clock), "a duration shows as a clock");
    } else {
        require(clock == "时长未知", "no duration shows as unknown");
    }

    require(sameRecord(VideoInfo::decode(encoded(info)), info), "the record survives re-encoding");
    const std::string spaced = " \n\t" + std::string(json) + "\r\n ";
    require(sameRecord(VideoInfo::decode(spaced), info), "white space around the document");

    // The root object's first key: an unknown key before it changes nothing.
    const std::size_t open = json.find('{');
    const std::size_t close = json.rfind('}');
    require(open != std::string_view::npos && close != std::string_view::npos && open < close,
            "a record is an object");
    const auto withFirst = [&](std::string_view member) {
        return std::string(json.substr(0, open + 1)).append(member).append(json.substr(open + 1));
    };
    require(sameRecord(VideoInfo::decode(withFirst("\"lk_other\":[1,{\"title\":2}],")), info),
            "an unknown key changes nothing");
    // A number beyond a double's range sends the document down the slower,
    // tolerant path, which must agree with the fast one.
    require(sameRecord(VideoInfo::decode(withFirst("\"lk_big\":1234567890123456789012345678901,")),
                       info),
            "both paths of the decoder agree");
    require(sameRecord(VideoInfo::decode(withFirst("\"lk_huge\":1e400,")), info),
            "both paths of the decoder agree on a huge number");
    // A repeated key: the first one decides, even when the repeat is of the
    // wrong type.
    const std::string repeated =
        std::string(json.substr(0, close)).append(",\"title\":7").append(json.substr(close));
    require(sameRecord(VideoInfo::decode(repeated), info), "the first of a repeated key decides");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view json = lumenkite::fuzz::asText(data, size);
    const std::optional<VideoInfo> info = VideoInfo::decode(json);
    require(sameRecord(VideoInfo::decode(json), info), "decoding is repeatable");
    if (info) {
        checkDecoded(json, *info);
    }
    return 0;
}
