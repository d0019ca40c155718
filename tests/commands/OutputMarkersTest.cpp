#include "commands/OutputMarkers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <random>
#include <string>

namespace lumenkite {
namespace {

struct ProgressCase {
    std::string line;
    std::optional<double> percent;
    // Speed and remaining time; absent unless the line has three fields.
    std::optional<std::pair<std::string, std::string>> transfer;
};

TEST(ProgressLine, FieldsAreTrimmedSplitAndRead) {
    using Transfer = std::pair<std::string, std::string>;
    const Transfer st{"s", "t"};
    const ProgressCase cases[] = {
        {"LK_PROGRESS:  45.3% \t|  1.00MiB/s |\t00:05 ", 45.3, Transfer{"1.00MiB/s", "00:05"}},
        {"LK_PROGRESS:100%|10MiB/s|00:00", 100, Transfer{"10MiB/s", "00:00"}},
        // Not clamped here.
        {"LK_PROGRESS:150|s|t", 150, st},
        {"LK_PROGRESS:-5|s|t", -5, st},
        {"LK_PROGRESS:99.999%|s|t", 99.999, st},
        // Every "%" goes, wherever it stands.
        {"LK_PROGRESS:4%5%|s|t", 45, st},
        // Blanks are tabs and every space separator (here U+3000, U+00A0,
        // U+2003, U+202F).
        {"LK_PROGRESS:\u3000\t12.5%\u00a0|\u2003x\u3000|y\u202f", 12.5, Transfer{"x", "y"}},
        // Not a number, or not a finite one: the transfer is still read.
        {"LK_PROGRESS:abc|s|t", std::nullopt, st},
        {"LK_PROGRESS:4 5|s|t", std::nullopt, st},
        {"LK_PROGRESS:%|s|t", std::nullopt, st},
        {"LK_PROGRESS:||", std::nullopt, Transfer{"", ""}},
        {"LK_PROGRESS:inf|s|t", std::nullopt, st},
        {"LK_PROGRESS:nan%|s|t", std::nullopt, st},
        {"LK_PROGRESS:1e400|s|t", std::nullopt, st},
        {"LK_PROGRESS:12,5|s|t", std::nullopt, st},
        {"LK_PROGRESS:4" + std::string(1, '\0') + "5|s|t", std::nullopt, st},
        // White space that is no blank stays, and no number starts with it.
        {"LK_PROGRESS:\v45|s|t", std::nullopt, st},
        {"LK_PROGRESS:45\r|s|t", std::nullopt, st},
        {"LK_PROGRESS:45|s|t\r", 45, Transfer{"s", "t\r"}},
        // The C library's number syntax, and nothing locale-specific.
        {"LK_PROGRESS:1e1%|s|t", 10, st},
        {"LK_PROGRESS:+5|s|t", 5, st},
        {"LK_PROGRESS:.5|s|t", 0.5, st},
        {"LK_PROGRESS:5.|s|t", 5, st},
        {"LK_PROGRESS:0x32|s|t", 50, st},
        {"LK_PROGRESS:-0X1.8p1|s|t", -3, st},
        {"LK_PROGRESS:1e-400|s|t", 0, st},
        {"LK_PROGRESS:0x1p-2000|s|t", 0, st},
        {"LK_PROGRESS:0x1p2000|s|t", std::nullopt, st},
        {"LK_PROGRESS:+-5|s|t", std::nullopt, st},
        {"LK_PROGRESS:0x|s|t", std::nullopt, st},
        {"LK_PROGRESS:0x-5|s|t", std::nullopt, st},
        {"LK_PROGRESS:0x1p+-5|s|t", std::nullopt, st},
        {"LK_PROGRESS:0x1p-+5|s|t", std::nullopt, st},
        {"LK_PROGRESS:0x1p|s|t", std::nullopt, st},
        {"LK_PROGRESS:0x1P+3|s|t", 8, st},
        {"LK_PROGRESS:0xinf|s|t", std::nullopt, st},
        {"LK_PROGRESS:1e|s|t", std::nullopt, st},
        {"LK_PROGRESS:.|s|t", std::nullopt, st},
        // What yt-dlp writes for a value it does not know reads as empty:
        // a field missing from its report, a speed or a remaining time not
        // measured yet, a remaining time beyond 99 hours.
        {"LK_PROGRESS:100%|  2.00MiB/s|NA", 100, Transfer{"2.00MiB/s", ""}},
        {"LK_PROGRESS:  N/A%| Unknown B/s|Unknown", std::nullopt, Transfer{"", ""}},
        {"LK_PROGRESS:  3.0%|NA|00:42", 3, Transfer{"", "00:42"}},
        {"LK_PROGRESS: 0.1%|1.00KiB/s|--:--:--", 0.1, Transfer{"1.00KiB/s", ""}},
        {"LK_PROGRESS:50%|N/A|N/A", 50, Transfer{"", ""}},
        // Only those words: a value that merely contains one stays.
        {"LK_PROGRESS:50%|NA B/s|Unknowns", 50, Transfer{"NA B/s", "Unknowns"}},
        {"LK_PROGRESS:50%|na|unknown", 50, Transfer{"na", "unknown"}},
        // Only three fields make a transfer.
        {"LK_PROGRESS:50%|s", 50, std::nullopt},
        {"LK_PROGRESS:50%|s|t|u", 50, std::nullopt},
        {"LK_PROGRESS:50%", 50, std::nullopt},
        {"LK_PROGRESS:", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.line));
        const std::optional<markers::Progress> progress = markers::readProgress(c.line);
        ASSERT_TRUE(progress);
        EXPECT_EQ(progress->percent, c.percent);
        ASSERT_EQ(progress->transfer.has_value(), c.transfer.has_value());
        if (c.transfer) {
            EXPECT_EQ(progress->transfer->speed, c.transfer->first);
            EXPECT_EQ(progress->transfer->eta, c.transfer->second);
        }
    }
}

struct ReportCase {
    std::string line;
    std::optional<markers::Progress::Report> report;
};

bool operator==(const markers::Progress::Report& a, const markers::Progress::Report& b) {
    return a.status == b.status && a.downloaded == b.downloaded && a.total == b.total &&
           a.estimate == b.estimate && a.elapsed == b.elapsed &&
           a.fragmentsDone == b.fragmentsDone && a.kind == b.kind;
}

TEST(ProgressLine, ElevenFieldsCarryYtDlpsNumbers) {
    using Report = markers::Progress::Report;
    using Status = Report::Status;
    using Kind = Report::Kind;
    const ReportCase cases[] = {
        // As yt-dlp writes them for a fragment of a picture-only stream, for
        // the end of a sound-only one, and for a stream it knows little of.
        {"LK_PROGRESS: 24.8%|  10.54MiB/s|00:03|downloading|13243405|NA|53358854.5|"
         "1.0265833899993595|5|avc1.42c015|none",
         Report{Status::downloading, 13243405, std::nullopt, 53358854.5, 1.0265833899993595, 5,
                Kind::video}},
        {"LK_PROGRESS:100.0%|571.68KiB/s|NA|finished|175013|175013|NA|0.29896|NA|none|mp4a.40.2",
         Report{Status::finished, 175013, 175013, std::nullopt, 0.29896, std::nullopt,
                Kind::audio}},
        {"LK_PROGRESS:  N/A%|Unknown B/s|Unknown|downloading|NA|NA|NA|NA|NA|NA|NA",
         Report{Status::downloading, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, Kind::unknown}},
        // Both kinds, or a kind not named, or "none" twice.
        {"LK_PROGRESS:1%|s|t|downloading|1|2|3|4|5|avc1|mp4a",
         Report{Status::downloading, 1, 2, 3, 4, 5, Kind::both}},
        {"LK_PROGRESS:1%|s|t|downloading|1|2|3|4|5|avc1|NA",
         Report{Status::downloading, 1, 2, 3, 4, 5, Kind::unknown}},
        {"LK_PROGRESS:1%|s|t|downloading|1|2|3|4|5|none|none",
         Report{Status::downloading, 1, 2, 3, 4, 5, Kind::unknown}},
        // Blanks trimmed; a number that is negative, not finite or no number
        // at all is absent; another status is neither.
        {"LK_PROGRESS:1%|s|t| finished |\t7 |-1|inf|x|1e2|vp9|none",
         Report{Status::finished, 7, std::nullopt, std::nullopt, std::nullopt, 100, Kind::video}},
        {"LK_PROGRESS:1%|s|t|error|1|2|3|4|5|none|opus",
         Report{Status::other, 1, 2, 3, 4, 5, Kind::audio}},
        // Any other number of fields has no numbers.
        {"LK_PROGRESS:1%|s|t|downloading|1|2|3|4|5|avc1", std::nullopt},
        {"LK_PROGRESS:1%|s|t|downloading|1|2|3|4|5|avc1|mp4a|x", std::nullopt},
        {"LK_PROGRESS:1%|s|t", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<markers::Progress> progress = markers::readProgress(c.line);
        ASSERT_TRUE(progress);
        EXPECT_EQ(progress->report.has_value(), c.report.has_value());
        if (progress->report && c.report) {
            EXPECT_TRUE(*progress->report == *c.report);
        }
    }
    // The texts before the numbers read as ever, but for the transfer, which
    // only a line of three fields gives.
    const auto full = markers::readProgress(cases[0].line);
    EXPECT_EQ(full->percent, 24.8);
    EXPECT_FALSE(full->transfer);
}

TEST(ProgressLine, OnlyTheExactMarkerAtTheStartMakesOne) {
    for (const char* line : {"lk_progress:50|a|b", " LK_PROGRESS:50|a|b", "LK_PROGRESS50|a|b",
                             "LK_FILE:\"/a.mp4\"", "[download]  50.0%", ""}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(markers::readProgress(line));
    }
}

// What the C library's strtod makes of `text` in the C locale: a finite value
// when it reads all of a non-empty text that does not start with white space.
std::optional<double> strtodReading(const std::string& text) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, c);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Random texts made of the pieces of strtod's syntax must read exactly as
// strtod reads them, value and sign included.
TEST(ProgressLine, PercentReadsExactlyAsStrtodInTheCLocale) {
    const std::string pieces[] = {
        "0",  "1",    "7",     "9",      "a",     "e",
        "E",  "f",    "p",     "P",      "x",     "X",
        ".",  "+",    "-",     "inf",    "INF",   "inity",
        "n",  "nan",  "(",     ")",      "_",     "\v",
        "0x", "e400", "e-400", "p-1100", "p1100", "123456789012345678901234567890"};
    std::mt19937 random(20261216);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 6);
    int accepted = 0;
    for (int round = 0; round < 200000; ++round) {
        std::string number;
        for (int n = length(random); n > 0; --n) {
            number += pieces[pick(random)];
        }
        const std::optional<double> expected = strtodReading(number);
        const std::optional<double> read = markers::readProgress("LK_PROGRESS:" + number)->percent;
        ASSERT_EQ(read.has_value(), expected.has_value()) << number;
        if (expected) {
            ++accepted;
            ASSERT_EQ(*read, *expected) << number;
            ASSERT_EQ(std::signbit(*read), std::signbit(*expected)) << number;
        }
    }
    // The pieces make numbers often enough for the comparison to mean something.
    EXPECT_GT(accepted, 5000);
}

TEST(Markers, EitherMarkerAtTheVeryStartMarksALine) {
    const struct {
        const char* line;
        bool marker;
    } cases[] = {
        {"LK_PROGRESS:50|a|b", true}, {"LK_FILE:\"/a.mp4\"", true},
        {"LK_FILE:", true},           {"lk_file:\"/a.mp4\"", false},
        {" LK_FILE:x", false},        {"LK_FILE", false},
        {"{\"title\": 1}", false},    {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(markers::isMarker(c.line), c.marker);
    }
}

} // namespace
} // namespace lumenkite
