/*
 * Checks the yt-dlp argument lists that Commands builds and the option labels they start from.
 * Every line begins with the 18 base arguments, then the browser's cookie arguments, then the
 * command's own, and ends with "--" and the address, the only "--" in the line. A download line
 * has a fixed block up to the output template at index 36. Quality changes only the format at
 * index 30, and the other choices insert their options after the template, before the file marker.
 * The Options tests pin each label, the order of the lists and the exact-match parsing of a label
 * back to its value.
 */
#include "commands/Commands.h"
#include "commands/Options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace lumenkite {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A space and non-ASCII characters in the Tools path show that it stays one argument and is joined
// into the deno runtime's value unchanged; the address likewise passes through as it is.
const std::filesystem::path kTools = "/opt/视频 工具/lib/lumenkite/Tools";
const std::string kURL = "https://example.com/watch?v=中文";

// No bounds check: from + count must not pass the end, so the tests check a line's size before
// slicing it.
std::vector<std::string> slice(const std::vector<std::string>& v, std::size_t from,
                               std::size_t count) {
    return {v.begin() + static_cast<std::ptrdiff_t>(from),
            v.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// Counted out: seven flags without values, five options with values (10 items) and the two tool
// paths with their options (4 items) make 18. The deno value is "deno:" followed by the Tools path
// and "/deno".
TEST(BaseArguments, AreTheEighteenOptionsWithTheToolsPathAsOneArgument) {
    EXPECT_THAT(Commands::base(kTools),
                ElementsAre("--ignore-config", "--no-plugin-dirs", "--no-remote-components",
                            "--no-playlist", "--playlist-items", "1", "--no-cache-dir",
                            "--no-colors", "--socket-timeout", "25", "--retries", "3",
                            "--fragment-retries", "3", "--js-runtimes",
                            "deno:/opt/视频 工具/lib/lumenkite/Tools/deno", "--ffmpeg-location",
                            "/opt/视频 工具/lib/lumenkite/Tools"));
    // A trailing slash on the directory changes nothing.
    EXPECT_EQ(Commands::base(kTools.string() + "/"), Commands::base(kTools));
}

// Every line: the base, the browser's cookie options, the command's own
// arguments, and the address last, right after "--".
struct LineCase {
    const char* name;
    BrowserSession browser;
    bool download;
    // Expected length of the whole line. An info line is 18 base, the cookie pair if any, then
    // "--skip-download", "--dump-single-json", "--" and the address: 22 with no browser, 24 with
    // one. A download line adds 25 after the base: 43, or 45 with a browser.
    std::size_t size;
};

// Lets gtest print a case by its name in failure messages.
std::ostream& operator<<(std::ostream& out, const LineCase& c) {
    return out << c.name;
}

class CommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, HasBaseThenBrowserThenCommandThenAddress) {
    const LineCase& c = GetParam();
    const std::vector<std::string> line =
        c.download ? Commands::download(kURL, kTools, c.browser, Quality::high, "/tmp/运行 1")
                   : Commands::info(kURL, kTools, c.browser);
    ASSERT_EQ(line.size(), c.size);
    EXPECT_EQ(slice(line, 0, 18), Commands::base(kTools));
    const std::vector<std::string> cookies = arguments(c.browser);
    EXPECT_EQ(slice(line, 18, cookies.size()), cookies);
    // The first of the command's own arguments comes right after the cookie arguments, whose count
    // is 0 or 2.
    EXPECT_EQ(line[18 + cookies.size()], c.download ? "--newline" : "--skip-download");
    EXPECT_THAT(slice(line, line.size() - 2, 2), ElementsAre("--", kURL));
    // A single "--" means the address can never be read as an option, even if it starts with a
    // dash.
    EXPECT_EQ(std::count(line.begin(), line.end(), "--"), 1);
}

// Safari appears here even though it is not among the offered sessions: arguments() still names
// it.
const LineCase kLineCases[] = {
    {"info_none", BrowserSession::none, false, 22},
    {"info_chrome", BrowserSession::chrome, false, 24},
    {"info_safari", BrowserSession::safari, false, 24},
    {"info_firefox", BrowserSession::firefox, false, 24},
    {"info_chromium", BrowserSession::chromium, false, 24},
    {"info_vivaldi", BrowserSession::vivaldi, false, 24},
    {"download_none", BrowserSession::none, true, 43},
    {"download_chrome", BrowserSession::chrome, true, 45},
    {"download_safari", BrowserSession::safari, true, 45},
    {"download_firefox", BrowserSession::firefox, true, 45},
    {"download_edge", BrowserSession::edge, true, 45},
    {"download_brave", BrowserSession::brave, true, 45},
};

INSTANTIATE_TEST_SUITE_P(Lines, CommandLine, ::testing::ValuesIn(kLineCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(InfoLine, EndsWithTheMetadataRequest) {
    const std::vector<std::string> line = Commands::info(kURL, kTools, BrowserSession::firefox);
    EXPECT_THAT(slice(line, 18, 6),
                ElementsAre("--cookies-from-browser", "firefox", "--skip-download",
                            "--dump-single-json", "--", kURL));
}

// Indexes from 18: "--format" is at 29 and its selector at 30, the output template at 36,
// "--print" (the file marker) at 37, and "--" and the address at 41 and 42. yt-dlp writes a line
// starting "LK_FILE:" after moving the file, and progress lines starting "LK_PROGRESS:" with
// eleven "|"-separated fields, from percent through the audio codec.
TEST(DownloadLine, CarriesFormatRunFolderTemplatesAndMarkers) {
    const std::vector<std::string> line = Commands::download(
        "https://example.com/v", kTools, BrowserSession::none, Quality::standard, "/tmp/运行 1");
    EXPECT_THAT(
        slice(line, 18, 25),
        ElementsAreArray(std::vector<std::string>{
            "--newline",
            "--progress",
            "--downloader",
            "native",
            "--concurrent-fragments",
            "8",
            "--abort-on-unavailable-fragments",
            "--no-overwrites",
            "--windows-filenames",
            "--max-filesize",
            "20G",
            "--format",
            format(Quality::standard),
            "--merge-output-format",
            "mp4/mkv",
            "--paths",
            "/tmp/运行 1",
            "--output",
            "%(title).150B [%(id).60B].%(ext)s",
            "--print",
            "after_move:LK_FILE:%(filepath)j",
            "--progress-template",
            "download:LK_PROGRESS:%(progress._percent_str)s|%(progress._speed_str)s|%(progress._"
            "eta_str)s|%(progress.status)s|%(progress.downloaded_bytes)s|%(progress.total_bytes)s|"
            "%(progress.total_bytes_estimate)s|%(progress.elapsed)s|%(progress.fragment_index)s|"
            "%(info.vcodec)s|%(info.acodec)s",
            "--",
            "https://example.com/v"}));
}

// What a choice beyond the defaults adds, and where: after the output
// template, before the file marker, so the address stays last.
struct ChoiceCase {
    const char* name;
    Quality quality;
    subtitles::Plan plan;
    // The options expected between the output template and "--print", in this order.
    std::vector<std::string> added;
};

std::ostream& operator<<(std::ostream& out, const ChoiceCase& c) {
    return out << c.name;
}

using Part = subtitles::Part;

// A part whose source is none adds nothing. Written tracks add "--write-subs". Any automatic part
// also adds "--write-auto-subs". Tags are joined with commas in plan order. Sound only adds its
// five extraction options before any subtitle options.
const ChoiceCase kChoiceCases[] = {
    {"defaults_add_nothing", Quality::high, {}, {}},
    {"a_language_without_tracks_adds_nothing",
     Quality::high,
     {{Part{subtitles::Language::chinese, Part::Source::none, {}}}},
     {}},
    {"sound_only",
     Quality::audioOnly,
     {},
     {"--extract-audio", "--audio-format", "webm>opus/opus>opus/m4a", "--embed-thumbnail",
      "--embed-metadata"}},
    {"written_tracks_by_their_exact_tags",
     Quality::best,
     {{Part{subtitles::Language::chinese, Part::Source::written, {"zh-Hans", "zh-TW"}},
       Part{subtitles::Language::english, Part::Source::written, {"en"}}}},
     {"--write-subs", "--sub-langs", "zh-Hans,zh-TW,en", "--convert-subs", "srt", "--embed-subs"}},
    {"captions_where_no_track_is_written",
     Quality::standard,
     {{Part{subtitles::Language::chinese, Part::Source::automatic, {"zh-Hans"}},
       Part{subtitles::Language::english, Part::Source::written, {"en-US"}}}},
     {"--write-subs", "--write-auto-subs", "--sub-langs", "zh-Hans,en-US", "--convert-subs", "srt",
      "--embed-subs"}},
    // yt-dlp reads each language as a pattern of the whole tag.
    {"tags_are_escaped_as_patterns",
     Quality::high,
     {{Part{subtitles::Language::english, Part::Source::written, {"en.x(1)"}}}},
     {"--write-subs", "--sub-langs", R"(en\.x\(1\))", "--convert-subs", "srt", "--embed-subs"}},
    // Embedded into an M4A too, whose metadata step then copies them.
    {"sound_with_subtitles",
     Quality::audioOnly,
     {{Part{subtitles::Language::english, Part::Source::written, {"en"}}}},
     {"--extract-audio", "--audio-format", "webm>opus/opus>opus/m4a", "--embed-thumbnail",
      "--embed-metadata", "--write-subs", "--sub-langs", "en", "--convert-subs", "srt",
      "--embed-subs", "--postprocessor-args", "Metadata+ffmpeg_o:-c:s copy"}},
    {"sound_with_a_language_without_tracks",
     Quality::audioOnly,
     {{Part{subtitles::Language::chinese, Part::Source::none, {}}}},
     {"--extract-audio", "--audio-format", "webm>opus/opus>opus/m4a", "--embed-thumbnail",
      "--embed-metadata"}},
};

class DownloadChoices : public ::testing::TestWithParam<ChoiceCase> {};

// Compares against a default line (high quality, empty plan), so each case shows only what its
// choices change.
TEST_P(DownloadChoices, AddTheirOptionsBeforeTheFileMarker) {
    const ChoiceCase& c = GetParam();
    const std::vector<std::string> line =
        Commands::download(kURL, kTools, BrowserSession::none, c.quality, "/tmp/运行 1", c.plan);
    const std::vector<std::string> defaults =
        Commands::download(kURL, kTools, BrowserSession::none, Quality::high, "/tmp/运行 1");
    // Choices only insert: the length grows by exactly the added options.
    ASSERT_EQ(line.size(), defaults.size() + c.added.size());
    // Up to the output template only the format differs.
    std::vector<std::string> head = slice(line, 0, 37);
    // Index 30 holds the format selector, the one place a quality differs; it is swapped for
    // high's so the rest of the head compares equal.
    EXPECT_EQ(head[30], format(c.quality));
    head[30] = format(Quality::high);
    EXPECT_EQ(head, slice(defaults, 0, 37));
    EXPECT_EQ(line[36], "%(title).150B [%(id).60B].%(ext)s");
    // The inserted options begin at 37, right after the template, and the default tail from
    // "--print" on follows them, shifted by their count.
    EXPECT_EQ(slice(line, 37, c.added.size()), c.added);
    // Then the markers and the address, as always.
    EXPECT_EQ(slice(line, 37 + c.added.size(), defaults.size() - 37),
              slice(defaults, 37, defaults.size() - 37));
}

INSTANTIATE_TEST_SUITE_P(Choices, DownloadChoices, ::testing::ValuesIn(kChoiceCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Each selector tries an mp4 AVC video with m4a audio first, then a single mp4, then any video
// with any audio, then any single file. In yt-dlp, "<=?" also accepts formats whose height is
// unknown, and best has no height cap.
TEST(QualityFormat, IsTheSelectorForEachCap) {
    EXPECT_EQ(format(Quality::standard),
              "bv[height<=?720][ext=mp4][vcodec^=avc1]+ba[ext=m4a]/b[height<=?720][ext=mp4]/"
              "bv[height<=?720]+ba/b[height<=?720]");
    EXPECT_EQ(format(Quality::high),
              "bv[height<=?1080][ext=mp4][vcodec^=avc1]+ba[ext=m4a]/b[height<=?1080][ext=mp4]/"
              "bv[height<=?1080]+ba/b[height<=?1080]");
    EXPECT_EQ(format(Quality::best), "bv[ext=mp4][vcodec^=avc1]+ba[ext=m4a]/b[ext=mp4]/bv+ba/b");
    // Sound only: AAC alone first, then any sound alone, then sound and
    // picture together, whose sound is extracted.
    EXPECT_EQ(format(Quality::audioOnly), "ba[ext=m4a]/ba/b");
}

// Labels come out in the order of the kAll arrays.
TEST(Options, RawValuesInDeclarationOrder) {
    std::vector<std::string_view> qualities;
    for (Quality q : kAllQualities) {
        qualities.push_back(label(q));
    }
    EXPECT_THAT(qualities, ElementsAre("720p", "1080p", "最佳画质", "仅音频"));
    std::vector<std::string_view> subtitleChoices;
    for (SubtitleChoice c : kAllSubtitleChoices) {
        subtitleChoices.push_back(label(c));
    }
    EXPECT_THAT(subtitleChoices, ElementsAre("不下载", "中文", "英文", "中文和英文"));
    std::vector<std::string_view> sessions;
    for (BrowserSession s : kAllBrowserSessions) {
        sessions.push_back(label(s));
    }
    // yt-dlp cannot read Safari on Linux; it reads these.
    EXPECT_THAT(sessions, ElementsAre("不读取登录状态", "Chrome", "Chromium", "Firefox", "Edge",
                                      "Brave", "Opera", "Vivaldi"));
    // No session means no cookie arguments at all, not an empty value.
    EXPECT_TRUE(arguments(BrowserSession::none).empty());
    EXPECT_THAT(arguments(BrowserSession::safari), ElementsAre("--cookies-from-browser", "safari"));
}

// The names yt-dlp's --cookies-from-browser knows, one per browser.
TEST(Options, EachBrowserIsNamedAsYtDlpKnowsIt) {
    // Lowercase names that yt-dlp accepts, which differ from the capitalised labels shown to the
    // user.
    const std::pair<BrowserSession, const char*> cases[] = {
        {BrowserSession::chrome, "chrome"},   {BrowserSession::chromium, "chromium"},
        {BrowserSession::firefox, "firefox"}, {BrowserSession::edge, "edge"},
        {BrowserSession::brave, "brave"},     {BrowserSession::opera, "opera"},
        {BrowserSession::vivaldi, "vivaldi"},
    };
    for (const auto& [session, name] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THAT(arguments(session), ElementsAre("--cookies-from-browser", name));
    }
}

// Every label parses back to its own value, and anything else gives nullopt.
TEST(Options, OnlyTheExactRawValueMakesACase) {
    for (Quality q : kAllQualities) {
        EXPECT_EQ(qualityFromLabel(label(q)), q);
    }
    for (BrowserSession s : kAllBrowserSessions) {
        EXPECT_EQ(browserSessionFromLabel(label(s)), s);
    }
    for (SubtitleChoice c : kAllSubtitleChoices) {
        EXPECT_EQ(subtitleChoiceFromLabel(label(c)), c);
    }
    // No trimming: one trailing space is enough to fail.
    EXPECT_EQ(subtitleChoiceFromLabel("中文 "), std::nullopt);
    for (const char* raw : {"1080P", "720", " 720p", "720p ", "best", ""}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(qualityFromLabel(raw), std::nullopt);
    }
    // Safari is not offered here, so its label makes nothing either.
    for (const char* raw : {"chrome", "CHROME", "firefox", "none", "", "Safari", "edge", "EDGE"}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(browserSessionFromLabel(raw), std::nullopt);
    }
}

} // namespace
} // namespace lumenkite
