#pragma once

#include <optional>
#include <string>
#include <string_view>

// The two marker lines yt-dlp is asked to print besides its own output, the
// templates on the download command line that make it print them, and the
// reading of a progress line. A marker is recognised only at the very start
// of a line, case-sensitive. (A file line is read by Commands::outputFile,
// which also checks where the file lies.)
namespace lumenkite::markers {

// "LK_PROGRESS:percent|speed|eta|…", one line per progress report.
inline constexpr std::string_view kProgress = "LK_PROGRESS:";
// "LK_FILE:" and the finished file's path as a JSON string literal.
inline constexpr std::string_view kFile = "LK_FILE:";

// The value of --progress-template: each report of the download stage
// becomes a progress line with yt-dlp's own percent, speed and remaining-time
// texts, followed by the numbers behind them (see Progress::Report).
std::string progressTemplate();

// The value of --print: once the finished file is in its final place, one
// file line with its full path.
std::string filePrintTemplate();

// True when `line` begins with either marker.
bool isMarker(std::string_view line);

// What one progress line says. The texts are views into the line.
struct Progress {
    // The percent field read as a number, when it is a finite one: blanks
    // trimmed, every "%" removed, then the whole rest read as the C library's
    // strtod reads it in the C locale (so "+5", "1e1" and "0x32" are numbers;
    // "", " 5", "12,5", "inf" and "nan" are not). Not clamped: "150%" is 150.
    std::optional<double> percent;
    // Speed and remaining time, blanks trimmed, otherwise as yt-dlp wrote
    // them. Present only when the line has exactly three fields. A value
    // yt-dlp did not know is empty: it writes "NA" for a field it has no
    // value for at all, "Unknown" and "Unknown B/s" for a remaining time and
    // a speed not measured yet, "N/A" for a size, and "--:--:--" for a
    // remaining time beyond 99 hours.
    struct Transfer {
        std::string_view speed;
        std::string_view eta;
    };
    std::optional<Transfer> transfer;

    // The numbers of one report of one stream, present when the line has
    // the eleven fields the progress template asks for: after the three
    // texts, the report's status, the bytes so far, the exact size, yt-dlp's
    // estimate of the size, the seconds since the stream began, the
    // fragments finished, and the stream's video and audio codecs. A number
    // yt-dlp did not know ("NA"), or one that is no finite number of zero or
    // more, is absent.
    struct Report {
        enum class Status { downloading, finished, other };
        // What the stream carries, from its codecs ("none" for a kind it
        // lacks; unknown when a codec is not named).
        enum class Kind { unknown, video, audio, both };
        Status status = Status::other;
        std::optional<double> downloaded;
        std::optional<double> total;
        std::optional<double> estimate;
        std::optional<double> elapsed;
        std::optional<double> fragmentsDone;
        Kind kind = Kind::unknown;
    };
    std::optional<Report> report;
};

// The fields of a progress line: after the marker, split at every "|" (k
// separators give k + 1 fields, empty ones included); blanks (tabs and space
// separators, not line breaks) are trimmed from each field. Nothing when
// `line` is no progress line.
// readProgress("LK_PROGRESS: 45.3% |1.00MiB/s|00:05") gives percent 45.3,
// speed "1.00MiB/s" and eta "00:05"; readProgress("LK_PROGRESS:100%|2MiB/s|NA")
// gives percent 100, speed "2MiB/s" and an empty eta;
// readProgress("LK_PROGRESS:x|y") gives neither a percent nor a transfer;
// readProgress("LK_PROGRESS: 40.0%|1MiB/s|00:09|downloading|4096|NA|10240.0|"
// "1.5|2|avc1|none") gives percent 40, no transfer, and a report of a video
// stream, 4096 bytes of about 10240 in 1.5 s, two fragments done.
std::optional<Progress> readProgress(std::string_view line);

} // namespace lumenkite::markers
