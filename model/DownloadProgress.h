#pragma once

#include "commands/OutputMarkers.h"

#include <deque>
#include <optional>
#include <string>

namespace lumenkite {

// What the window shows of a download under way, worked out from the
// numbers of yt-dlp's reports (markers::Progress::Report) rather than taken
// from its texts, which mislead in two ways:
//
// - A picture-and-sound pair comes as two streams, one after the other, and
//   yt-dlp counts each from 0 to 100 %: its percent runs back to 0 when the
//   sound begins and reaches 100 % twice. Here the picture fills the bar up
//   to a share kept for the sound, and the sound the rest; the bar is full
//   only once the last stream is in.
// - For a stream cut into fragments, yt-dlp estimates the size from the
//   bytes so far over the fragments finished; with several fragments in
//   flight the bytes of those under way count without their fragments, so
//   the estimate runs high (at first several times the size) and jumps as
//   fragments finish, and its speed and remaining time lag seconds behind.
//   Here the lowest of its estimates since two fragments were finished is
//   the size (it is exact whenever nothing is in flight), the speed is the
//   bytes over the last two seconds of the tool's own clock, and the time
//   remaining is shown only once the size is known that well.
//
// Neither depends on when the lines arrive: every figure comes from the
// reports' own bytes and seconds, so reports may be skipped (the line inbox
// keeps only the newest) without the figures going wrong.
class DownloadProgress {
public:
    struct Shown {
        // Of the whole download, 0 to 1; never less than shown before.
        double fraction = 0;
        // Every stream is in: only then is `fraction` 1.
        bool complete = false;
        std::optional<double> bytesPerSecond;
        std::optional<double> secondsLeft;
    };

    // Takes the next report of the current download. `percent` is yt-dlp's
    // own percent text read as a number, used only when the report gives
    // no size at all.
    Shown add(const markers::Progress::Report& report, std::optional<double> percent);

    // A new download begins.
    void reset() { *this = DownloadProgress(); }

    // "4.00MiB/s": bytes per second in binary units, as yt-dlp writes them.
    static std::string speedText(double bytesPerSecond);
    // "00:05", "01:02:03": whole seconds, rounded up (a second that has
    // begun still has to pass), as yt-dlp writes a remaining time; nothing
    // beyond 99 hours.
    static std::optional<std::string> timeText(double seconds);

private:
    using Report = markers::Progress::Report;

    struct Sample {
        double seconds; // of the tool's clock, summed over the streams
        double bytes;   // summed over the streams
    };

    bool beginsNewStream(const Report& report) const;
    // The current stream's size as far as it is known, and whether it is
    // known well enough to tell the time remaining.
    std::optional<double> size(const Report& report, bool& settled);
    std::optional<double> speed(const Sample& now);

    // Streams already in.
    double bytesBefore_ = 0;
    double secondsBefore_ = 0;
    bool afterPicture_ = false; // a picture-only stream was among them
    // The current stream.
    bool started_ = false;
    bool finished_ = false;
    Report::Kind kind_ = Report::Kind::unknown;
    double downloaded_ = 0;
    double elapsed_ = 0;
    std::optional<double> lowestEstimate_;
    // Recent samples, oldest first, for the speed.
    std::deque<Sample> samples_;
    double shown_ = 0;
};

} // namespace lumenkite
