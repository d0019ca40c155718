#include "commands/OutputMarkers.h"

#include "commands/Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <system_error>

namespace lumenkite::markers {
namespace {

// The stage of yt-dlp's progress reports that the progress line follows:
// the download itself, not the post-processing.
constexpr std::string_view kProgressStage = "download:";
constexpr std::string_view kProgressFields =
    "%(progress._percent_str)s|%(progress._speed_str)s|%(progress._eta_str)s"
    "|%(progress.status)s|%(progress.downloaded_bytes)s|%(progress.total_bytes)s"
    "|%(progress.total_bytes_estimate)s|%(progress.elapsed)s|%(progress.fragment_index)s"
    "|%(info.vcodec)s|%(info.acodec)s";
// The three texts, and with them the report's eight fields.
constexpr std::size_t kTextFields = 3;
constexpr std::size_t kReportFields = 11;
// After the file has been moved to its final place; %(...)j writes JSON.
constexpr std::string_view kFileStage = "after_move:";
constexpr std::string_view kFileField = "%(filepath)j";

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the "p" of a hexadecimal number, if it has one, is followed by at
// most one sign and then a digit. libstdc++'s hexadecimal from_chars reads
// "1p+-5" as 2^-5, where strtod reads only the "1" of it.
bool hasWellFormedBinaryExponent(std::string_view hex) {
    const std::size_t mark = hex.find_first_of("pP");
    if (mark == std::string_view::npos) {
        return true;
    }
    std::string_view exponent = hex.substr(mark + 1);
    if (exponent.starts_with('-') || exponent.starts_with('+')) {
        exponent.remove_prefix(1);
    }
    return !exponent.empty() && exponent[0] >= '0' && exponent[0] <= '9';
}

// The exponent after "e" or "p", saturated far beyond any order a double
// can reach, so that adding a digit count cannot overflow.
std::int64_t exponentOf(std::string_view text) {
    constexpr std::int64_t kFar = std::int64_t{1} << 40;
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    const std::errc error = std::from_chars(text.data(), text.data() + text.size(), value).ec;
    if (error == std::errc::result_out_of_range || value > kFar) {
        value = kFar;
    }
    return negative ? -value : value;
}

// Whether an unsigned number that from_chars read whole but found out of a
// double's range lies below it (strtod gives 0) rather than above it (strtod
// gives infinity). Out of range is hundreds of orders of magnitude away from
// 1, so the order of the first significant digit decides: each digit before
// the point raises it, each zero right after the point and the exponent
// lower or raise it further.
bool isBelowRange(std::string_view number, bool hex) {
    const std::size_t mark = number.find_first_of(hex ? "pP" : "eE");
    const std::string_view mantissa = number.substr(0, mark);
    const std::int64_t exponent =
        mark == std::string_view::npos ? 0 : exponentOf(number.substr(mark + 1));
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::string_view whole = mantissa.substr(0, point);
    const std::string_view fraction = mantissa.substr(std::min(point + 1, mantissa.size()));

    std::int64_t order = 0; // in digits of the mantissa's base
    if (const std::size_t lead = whole.find_first_not_of('0'); lead != std::string_view::npos) {
        order = static_cast<std::int64_t>(whole.size() - lead);
    } else {
        order =
            -static_cast<std::int64_t>(std::min(fraction.find_first_not_of('0'), fraction.size()));
    }
    // A hexadecimal digit is four binary orders; "p" counts binary orders.
    const std::int64_t scaled = hex ? 4 * order : order;
    return scaled + exponent < 0;
}

// `text` read as the C library's strtod reads it in the C locale, or nothing
// unless it reads the whole text: an optional sign, then a decimal number, a
// "0x" hexadecimal number, "inf", "infinity" or "nan" with an optional
// "(chars)", in any case. Unlike strtod, leading white space is not skipped
// and an empty text is no number.
//
// std::from_chars reads the same syntax but for three things, handled here:
// it takes no "+" sign, no "0x" prefix (hexadecimal is a mode of its own),
// and it reports a result out of range where strtod answers infinity or 0.
std::optional<double> readNumber(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) {
        text.remove_prefix(1);
    }
    auto format = std::chars_format::general;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        // Without a digit after the prefix, strtod reads only the "0".
        if (text.empty() || !(isHexDigit(text[0]) || text[0] == '.')) {
            return std::nullopt;
        }
        if (!hasWellFormedBinaryExponent(text)) {
            return std::nullopt;
        }
        format = std::chars_format::hex;
    }
    // A second sign ("+-5", "0x-5") is none of strtod's syntax.
    if (text.starts_with('-') || text.starts_with('+')) {
        return std::nullopt;
    }
    double value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, format);
    if (stop != end || text.empty()) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        value = isBelowRange(text, format == std::chars_format::hex)
                    ? 0.0
                    : std::numeric_limits<double>::infinity();
    } else if (error != std::errc{}) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// yt-dlp's words for a value it does not know (see Progress::Transfer).
std::string_view knownValue(std::string_view field) {
    constexpr std::array<std::string_view, 5> kUnknown = {"NA", "N/A", "Unknown", "Unknown B/s",
                                                          "--:--:--"};
    return std::find(kUnknown.begin(), kUnknown.end(), field) == kUnknown.end()
               ? field
               : std::string_view();
}

std::optional<double> readPercent(std::string_view field) {
    std::string number;
    number.reserve(field.size());
    std::copy_if(field.begin(), field.end(), std::back_inserter(number),
                 [](char c) { return c != '%'; });
    const std::optional<double> value = readNumber(number);
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

// A size, a count or a time: a finite number of zero or more.
std::optional<double> readQuantity(std::string_view field) {
    const std::optional<double> value = readNumber(field);
    if (!value || !std::isfinite(*value) || *value < 0) {
        return std::nullopt;
    }
    return value;
}

Progress::Report::Kind kindOf(std::string_view videoCodec, std::string_view audioCodec) {
    using Kind = Progress::Report::Kind;
    const auto named = [](std::string_view codec) { return !knownValue(codec).empty(); };
    if (!named(videoCodec) || !named(audioCodec)) {
        return Kind::unknown;
    }
    const bool video = videoCodec != "none";
    const bool audio = audioCodec != "none";
    if (video && audio) {
        return Kind::both;
    }
    if (video != audio) {
        return video ? Kind::video : Kind::audio;
    }
    return Kind::unknown;
}

Progress::Report readReport(const std::array<std::string_view, kReportFields>& fields) {
    using Report = Progress::Report;
    Report report;
    const std::string_view status = fields[3];
    report.status = status == "downloading" ? Report::Status::downloading
                    : status == "finished"  ? Report::Status::finished
                                            : Report::Status::other;
    report.downloaded = readQuantity(fields[4]);
    report.total = readQuantity(fields[5]);
    report.estimate = readQuantity(fields[6]);
    report.elapsed = readQuantity(fields[7]);
    report.fragmentsDone = readQuantity(fields[8]);
    report.kind = kindOf(fields[9], fields[10]);
    return report;
}

} // namespace

std::string progressTemplate() {
    return std::string(kProgressStage).append(kProgress).append(kProgressFields);
}

std::string filePrintTemplate() {
    return std::string(kFileStage).append(kFile).append(kFileField);
}

bool isMarker(std::string_view line) {
    return line.starts_with(kProgress) || line.starts_with(kFile);
}

std::optional<Progress> readProgress(std::string_view line) {
    if (!line.starts_with(kProgress)) {
        return std::nullopt;
    }
    std::string_view rest = line.substr(kProgress.size());
    std::array<std::string_view, kReportFields> fields;
    std::size_t fieldCount = 0;
    for (;;) {
        const std::size_t bar = rest.find('|');
        if (fieldCount < fields.size()) {
            fields[fieldCount] = text::trimBlanks(rest.substr(0, bar));
        }
        ++fieldCount;
        if (bar == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(bar + 1);
    }

    Progress progress;
    progress.percent = readPercent(fields[0]);
    if (fieldCount == kTextFields) {
        progress.transfer = Progress::Transfer{knownValue(fields[1]), knownValue(fields[2])};
    }
    if (fieldCount == kReportFields) {
        progress.report = readReport(fields);
    }
    return progress;
}

} // namespace lumenkite::markers
