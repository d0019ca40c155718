#include "commands/VideoInfo.h"

#include "commands/ClockText.h"

#include <simdjson.h>

#include <array>
#include <cmath>
#include <cstdint>

namespace lumenkite {
namespace {

// The keys read, in the order of VideoInfo's fields.
enum Key : std::size_t {
    kTitle,
    kDuration,
    kExtractor,
    kType,
    kIsLive,
    kSubtitles,
    kCaptions,
    kKeyCount
};

std::optional<Key> knownKey(std::string_view key) {
    static constexpr std::array<std::string_view, kKeyCount> kNames = {
        "title", "duration", "extractor", "_type", "is_live", "subtitles", "automatic_captions"};
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == key) {
            return static_cast<Key>(i);
        }
    }
    return std::nullopt;
}

// The typed value of one known key, or a failure of the whole record.
// A repeated key is decided by its first occurrence; the later ones are
// ignored like unknown keys.
struct Fields {
    std::array<bool, kKeyCount> seen{};
    VideoInfo info;
};

// --- Fast path: simdjson's validating DOM parser. -------------------------

std::vector<std::string>& languagesOf(Key key, VideoInfo& info) {
    return key == kSubtitles ? info.subtitleLanguages : info.captionLanguages;
}

bool readDom(Key key, simdjson::dom::element value, VideoInfo& info) {
    using simdjson::dom::element_type;
    const element_type type = value.type();
    if (key == kSubtitles || key == kCaptions) {
        // Extra knowledge, not a condition of the record: any other type is
        // read as no languages.
        if (type == element_type::OBJECT) {
            const simdjson::dom::object languages = value.get_object().value_unsafe();
            for (const simdjson::dom::key_value_pair language : languages) {
                languagesOf(key, info).emplace_back(language.key);
            }
        }
        return true;
    }
    if (key == kTitle) {
        if (type != element_type::STRING) {
            return false;
        }
        info.title = std::string(value.get_string().value_unsafe());
        return true;
    }
    if (type == element_type::NULL_VALUE) {
        return true;
    }
    switch (key) {
    case kDuration:
        if (type != element_type::INT64 && type != element_type::UINT64 &&
            type != element_type::DOUBLE) {
            return false;
        }
        info.duration = value.get_double().value_unsafe();
        return true;
    case kExtractor:
    case kType:
        if (type != element_type::STRING) {
            return false;
        }
        (key == kExtractor ? info.extractor : info.type) =
            std::string(value.get_string().value_unsafe());
        return true;
    case kIsLive:
        if (type != element_type::BOOL) {
            return false;
        }
        info.isLive = value.get_bool().value_unsafe();
        return true;
    default:
        return false;
    }
}

enum class Outcome { decoded, failed, needsNumberTolerance };

Outcome decodeDom(std::string_view json, VideoInfo& out) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    const simdjson::error_code error = parser.parse(json.data(), json.size()).get(root);
    if (error == simdjson::NUMBER_ERROR) {
        // Either a malformed number or a well-formed one the DOM cannot hold
        // (an integer beyond 64 bits, 1e400); the slower path tells them apart.
        return Outcome::needsNumberTolerance;
    }
    simdjson::dom::object object;
    if (error != simdjson::SUCCESS || root.get_object().get(object) != simdjson::SUCCESS) {
        return Outcome::failed;
    }
    Fields fields;
    for (const simdjson::dom::key_value_pair field : object) {
        const std::optional<Key> key = knownKey(field.key);
        if (!key || fields.seen[*key]) {
            continue;
        }
        fields.seen[*key] = true;
        if (!readDom(*key, field.value, fields.info)) {
            return Outcome::failed;
        }
    }
    if (!fields.seen[kTitle]) {
        return Outcome::failed;
    }
    out = std::move(fields.info);
    return Outcome::decoded;
}

// --- Slow path: a full, validating walk with the On-Demand parser. --------
//
// Python's json module writes integers of any size, and JSON itself puts no
// bound on numbers. Only documents the DOM refuses for a number come here.

// JSON's number grammar, for a token the number parser refused: a
// well-formed number that merely does not fit is still a number.
bool isWellFormedNumber(std::string_view token) {
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' ||
                              token.back() == '\r')) {
        token.remove_suffix(1);
    }
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < token.size() && token[i] >= '0' && token[i] <= '9') {
            ++i;
        }
        return i - start;
    };
    if (i < token.size() && token[i] == '-') {
        ++i;
    }
    if (i < token.size() && token[i] == '0') {
        ++i;
    } else if (digits() == 0) {
        return false;
    }
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (digits() == 0) {
            return false;
        }
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
            ++i;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return i == token.size();
}

// A duration on the tolerant path, read by the DOM as the fast path reads
// it, so that a document decodes the same on either path: the On-Demand
// parser of simdjson 3.0 misreads a fraction of twenty digits or more
// ("0.95000000000000000000" as 0.0277) and refuses an exponent of twenty
// digits, which the DOM reads as zero when the number comes to zero. Only an
// integer beyond 64 bits, which the DOM cannot hold, is the On-Demand
// parser's to read; a number too large for a double is nothing.
std::optional<double> durationNumber(simdjson::ondemand::value value) {
    const std::string_view token = value.raw_json_token();
    simdjson::dom::parser parser;
    simdjson::dom::element element;
    double number = 0;
    if (parser.parse(token.data(), token.size()).get(element) == simdjson::SUCCESS &&
        element.get_double().get(number) == simdjson::SUCCESS) {
        return number;
    }
    if (value.get_double().get(number) == simdjson::SUCCESS) {
        return number;
    }
    return std::nullopt;
}

bool walk(simdjson::ondemand::value value, int depth);

// Every field of the object `value` at `depth`: its key to `onKey`, then its
// value walked one level deeper.
template <typename OnKey>
bool walkFields(simdjson::ondemand::value value, int depth, const OnKey& onKey) {
    simdjson::ondemand::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) {
        return false;
    }
    for (auto&& result : object) {
        simdjson::ondemand::field field;
        std::string_view key;
        if (std::move(result).get(field) != simdjson::SUCCESS ||
            field.unescaped_key().get(key) != simdjson::SUCCESS) {
            return false;
        }
        onKey(key);
        if (!walk(field.value(), depth + 1)) {
            return false;
        }
    }
    return true;
}

bool walkNumber(simdjson::ondemand::value value) {
    double number = 0;
    if (value.get_double().get(number) == simdjson::SUCCESS) {
        return true;
    }
    return isWellFormedNumber(value.raw_json_token());
}

bool walk(simdjson::ondemand::value value, int depth) {
    using simdjson::ondemand::json_type;
    constexpr int kMaxDepth = 1024;
    if (depth > kMaxDepth) {
        return false;
    }
    json_type type{};
    if (value.type().get(type) != simdjson::SUCCESS) {
        return false;
    }
    switch (type) {
    case json_type::object:
        return walkFields(value, depth, [](std::string_view) {});
    case json_type::array: {
        simdjson::ondemand::array array;
        if (value.get_array().get(array) != simdjson::SUCCESS) {
            return false;
        }
        for (auto element : array) {
            simdjson::ondemand::value item;
            if (element.get(item) != simdjson::SUCCESS || !walk(item, depth + 1)) {
                return false;
            }
        }
        return true;
    }
    case json_type::string: {
        std::string_view text;
        return value.get_string().get(text) == simdjson::SUCCESS;
    }
    case json_type::number:
        return walkNumber(value);
    case json_type::boolean: {
        bool flag = false;
        return value.get_bool().get(flag) == simdjson::SUCCESS;
    }
    case json_type::null: {
        bool isNull = false;
        return value.is_null().get(isNull) == simdjson::SUCCESS && isNull;
    }
    }
    return false;
}

// The keys of an object of languages, each value still checked as JSON.
bool readLanguagesOnDemand(simdjson::ondemand::value value, std::vector<std::string>& languages) {
    return walkFields(value, 1, [&](std::string_view key) { languages.emplace_back(key); });
}

bool readOnDemand(Key key, simdjson::ondemand::value value, VideoInfo& info) {
    using simdjson::ondemand::json_type;
    json_type type{};
    if (value.type().get(type) != simdjson::SUCCESS) {
        return false;
    }
    if (key == kSubtitles || key == kCaptions) {
        return type == json_type::object ? readLanguagesOnDemand(value, languagesOf(key, info))
                                         : walk(value, 1);
    }
    if (type == json_type::null && key != kTitle) {
        bool isNull = false;
        return value.is_null().get(isNull) == simdjson::SUCCESS && isNull;
    }
    switch (key) {
    case kTitle:
    case kExtractor:
    case kType: {
        std::string_view text;
        if (type != json_type::string || value.get_string().get(text) != simdjson::SUCCESS) {
            return false;
        }
        if (key == kTitle) {
            info.title = std::string(text);
        } else {
            (key == kExtractor ? info.extractor : info.type) = std::string(text);
        }
        return true;
    }
    case kDuration: {
        // A number too large for a double fails like a string would.
        const std::optional<double> number =
            type == json_type::number ? durationNumber(value) : std::nullopt;
        if (!number) {
            return false;
        }
        info.duration = number;
        return true;
    }
    case kIsLive: {
        bool flag = false;
        if (type != json_type::boolean || value.get_bool().get(flag) != simdjson::SUCCESS) {
            return false;
        }
        info.isLive = flag;
        return true;
    }
    default:
        return false;
    }
}

std::optional<VideoInfo> decodeOnDemand(std::string_view json) {
    const simdjson::padded_string padded(json);
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document document;
    if (parser.iterate(padded).get(document) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    simdjson::ondemand::object object;
    if (document.get_object().get(object) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    Fields fields;
    for (auto&& result : object) {
        simdjson::ondemand::field field;
        std::string_view name;
        if (std::move(result).get(field) != simdjson::SUCCESS ||
            field.unescaped_key().get(name) != simdjson::SUCCESS) {
            return std::nullopt;
        }
        const std::optional<Key> key = knownKey(name);
        const bool read = key && !fields.seen[*key];
        if (read) {
            fields.seen[*key] = true;
        }
        if (read ? !readOnDemand(*key, field.value(), fields.info) : !walk(field.value(), 1)) {
            return std::nullopt;
        }
    }
    // Past the root object there must be nothing but white space.
    const char* rest = nullptr;
    if (document.current_location().get(rest) != simdjson::OUT_OF_BOUNDS || !fields.seen[kTitle]) {
        return std::nullopt;
    }
    return std::move(fields.info);
}

} // namespace

std::optional<VideoInfo> VideoInfo::decode(std::string_view json) {
    VideoInfo info;
    switch (decodeDom(json, info)) {
    case Outcome::decoded:
        return info;
    case Outcome::failed:
        return std::nullopt;
    case Outcome::needsNumberTolerance:
        return decodeOnDemand(json);
    }
    return std::nullopt;
}

std::string VideoInfo::durationText() const {
    if (!duration || !std::isfinite(*duration) || *duration < 0) {
        return "时长未知";
    }
    constexpr double kLongest = 360000000.0; // 100000 hours
    return clockText(static_cast<std::int64_t>(std::fmin(*duration, kLongest)));
}

} // namespace lumenkite
