/*
 * Tests the subtitle helpers. Language tags are classified and named, and a Plan is built from a
 * VideoInfo's written and automatic track lists for a SubtitleChoice, along with its availability
 * text. Sidecar .srt names are matched to one tag, containers are checked for whether they hold
 * text tracks, and SRT text is read into cues and looked up by time with textAt. Each test walks a
 * table under SCOPED_TRACE, so a failure names its row.
 */
#include "commands/Subtitles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumenkite {
namespace {

using namespace std::chrono_literals;
using subtitles::Language;
using ::testing::ElementsAre;
using Source = subtitles::Part::Source;

// Matching ignores case and accepts '-' or '_'; Hans, CN and SG count as simplified, Hant, TW and
// HK as traditional, and a tag of neither language is shown unchanged.
TEST(SubtitleLanguage, ChineseCoversItsScriptsAndRegionsAndEnglishItsRegions) {
    struct Case {
        const char* tag;
        std::optional<Language> language;
        const char* name;
    } cases[] = {
        {"zh", Language::chinese, "中文"},
        {"zh-Hans", Language::chinese, "简体中文"},
        {"zh-CN", Language::chinese, "简体中文"},
        {"zh_sg", Language::chinese, "简体中文"},
        {"zh-Hans-CN", Language::chinese, "简体中文"},
        {"zh-Hant", Language::chinese, "繁体中文"},
        {"zh-TW", Language::chinese, "繁体中文"},
        {"ZH-hk", Language::chinese, "繁体中文"},
        {"zh-Hant-TW", Language::chinese, "繁体中文"},
        {"cmn-Hans", Language::chinese, "简体中文"},
        {"zho", Language::chinese, "中文"},
        {"en", Language::english, "英文"},
        {"en-US", Language::english, "英文"},
        {"en_GB", Language::english, "英文"},
        {"eng", Language::english, "英文"},
        // Neither: other languages, and tags that only begin alike.
        {"ja", std::nullopt, "ja"},
        {"zha", std::nullopt, "zha"},
        {"enm", std::nullopt, "enm"},
        {"live_chat", std::nullopt, "live_chat"},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(subtitles::languageOf(c.tag), c.language);
        EXPECT_EQ(subtitles::displayName(c.tag), c.name);
    }
}

// Builds a minimal VideoInfo with a non-empty title; the first list becomes the written tracks,
// the second the automatic captions.
VideoInfo withTracks(std::vector<std::string> written, std::vector<std::string> automatic) {
    VideoInfo info;
    info.title = std::string("t");
    info.subtitleLanguages = std::move(written);
    info.captionLanguages = std::move(automatic);
    return info;
}

// Written tracks of a language win; its captions are taken only where no
// track of it is written; a language with neither is said to be missing.
TEST(SubtitlePlan, TakesWrittenTracksElseCaptionsPerLanguage) {
    // Each expected part pairs a source with its tags in the order they appear in the info; tags
    // of languages not chosen, such as ja or de, never appear.
    struct Case {
        const char* name;
        VideoInfo info;
        SubtitleChoice choice;
        std::vector<std::pair<Source, std::vector<std::string>>> parts;
        std::optional<std::string> availability;
    } cases[] = {
        {"nothing_chosen", withTracks({"zh-Hans", "en"}, {}), SubtitleChoice::none, {}, {}},
        {"both_written",
         withTracks({"zh-Hans", "zh-TW", "en", "ja"}, {"zh-Hant", "en"}),
         SubtitleChoice::chineseAndEnglish,
         {{Source::written, {"zh-Hans", "zh-TW"}}, {Source::written, {"en"}}},
         "有中文字幕，有英文字幕"},
        {"chinese_from_captions",
         withTracks({"en"}, {"zh-Hans", "zh-Hant", "en", "de"}),
         SubtitleChoice::chineseAndEnglish,
         {{Source::automatic, {"zh-Hans", "zh-Hant"}}, {Source::written, {"en"}}},
         "中文只有自动字幕，有英文字幕"},
        {"english_missing",
         withTracks({"zh-CN"}, {"ja"}),
         SubtitleChoice::english,
         {{Source::none, {}}},
         "没有英文字幕"},
        {"no_tracks_at_all",
         withTracks({}, {}),
         SubtitleChoice::chinese,
         {{Source::none, {}}},
         "没有中文字幕"},
        // A comma would split the tag on the command line.
        {"a_tag_with_a_comma_is_left_out",
         withTracks({"en,x"}, {}),
         SubtitleChoice::english,
         {{Source::none, {}}},
         "没有英文字幕"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const subtitles::Plan plan = subtitles::plan(c.info, c.choice);
        // Asserting the size first stops a case before parts[i] could be read out of range.
        ASSERT_EQ(plan.parts.size(), c.parts.size());
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            EXPECT_EQ(plan.parts[i].source, c.parts[i].first);
            EXPECT_EQ(plan.parts[i].tags, c.parts[i].second);
        }
        EXPECT_EQ(subtitles::availability(plan), c.availability);
    }
}

TEST(SubtitlePlan, SaysInTheLogWhichCaptionsStandInForMissingTracks) {
    const subtitles::Plan plan =
        subtitles::plan(withTracks({}, {"zh-Hans", "zh-Hant"}), SubtitleChoice::chinese);
    // Only captions exist, so the plan is automatic and parts[0] is the Chinese part the log line
    // is made from.
    ASSERT_TRUE(plan.automatic());
    EXPECT_EQ(subtitles::automaticCaptionsLogLine(plan.parts[0]),
              "没有中文字幕，改用站点的自动字幕（zh-Hans、zh-Hant）。");
}

TEST(SubtitleSidecar, IsTheSrtOfOneTagBesideTheFile) {
    // The stem holds a dot and brackets, so the tag must be found after the whole stem rather than
    // at its first dot.
    const std::string stem = "讲座 [a.b]";
    struct Case {
        const char* fileName;
        std::optional<std::string> tag;
    } cases[] = {
        {"讲座 [a.b].zh-Hans.srt", "zh-Hans"}, {"讲座 [a.b].en.SRT", "en"},
        {"讲座 [a.b].srt", std::nullopt},      {"讲座 [a.b]..srt", std::nullopt},
        {"讲座 [a.b].zh.x.srt", std::nullopt}, {"讲座 [a.b].en.vtt", std::nullopt},
        {"讲座 [a.b].mp4", std::nullopt},      {"讲座 [a.b]x.en.srt", std::nullopt},
        {"别的 [c].en.srt", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        // Exactly one non-empty tag must sit between the stem and a ".srt" extension of any case:
        // "zh.x" and ".." fail, and "x.en.srt" fails because the stem must be followed by a dot.
        EXPECT_EQ(subtitles::sidecarTag(stem, c.fileName), c.tag);
    }
    // An empty stem yields no tag, even though the rest of the name alone would parse.
    EXPECT_EQ(subtitles::sidecarTag("", ".en.srt"), std::nullopt);
}

TEST(SubtitleContainers, TextTracksGoWhereTheyFitAndTheRestSaysWhereTheyAre) {
    struct Case {
        const char* extension;
        bool holds;
    } cases[] = {{".mp4", true},  {"m4a", true},  {".MKV", true},   {".webm", true},
                 {".mov", true},  {".mka", true}, {".opus", false}, {".ogg", false},
                 {".mp3", false}, {"", false},    {".m4", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        // The extension is accepted with or without its leading dot and in any letter case; ".m4"
        // is not taken as a prefix of ".m4a".
        EXPECT_EQ(subtitles::holdsTextTracks(c.extension), c.holds);
    }
    // The note names the format as "Opus" or "OGG", with or without the leading dot in the
    // argument.
    EXPECT_EQ(subtitles::besideOnlyNote(".opus"),
              "Opus 文件不能内嵌字幕，字幕已另存在同一文件夹的 .srt 文件中");
    EXPECT_EQ(subtitles::besideOnlyNote("ogg"),
              "OGG 文件不能内嵌字幕，字幕已另存在同一文件夹的 .srt 文件中");
}

// As ffmpeg writes it from WebVTT, with what other tools add: a byte-order
// mark, carriage returns, markup, a cue of two lines and a block without a
// usable timing line.
constexpr std::string_view kSrt = "\xEF\xBB\xBF"
                                  "1\r\n"
                                  "00:00:00,000 --> 00:00:02,000\r\n"
                                  "你好，<i>世界</i>\r\n"
                                  "\r\n"
                                  "2\r\n"
                                  "00:00:01.500 --> 00:00:04,250 X1:10\r\n"
                                  "{\\an8}第二句\r\n"
                                  "两行\r\n"
                                  "\r\n"
                                  "3\r\n"
                                  "00:00:05 --> 00:00:06,000\r\n"
                                  "skipped\r\n"
                                  "\r\n"
                                  "4\n"
                                  "01:00:00,000 --> 01:00:01,000\n"
                                  "last";

TEST(SubtitleSrt, ReadsCuesAndTellsTheTextAtEachMoment) {
    const std::vector<subtitles::Cue> cues = subtitles::readSrt(kSrt);
    // Block 3's timing "00:00:05" has no milliseconds, so that cue is dropped, leaving 3 of the 4
    // blocks.
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(cues[0].start, 0ms);
    EXPECT_EQ(cues[0].end, 2000ms);
    EXPECT_EQ(cues[0].text, "你好，世界");
    // Cue 2 accepts '.' as the millisecond separator and ignores the text after its timing; its
    // markup and the byte-order mark are stripped, and its two lines are joined with "\n".
    EXPECT_EQ(cues[1].start, 1500ms);
    EXPECT_EQ(cues[1].end, 4250ms);
    EXPECT_EQ(cues[1].text, "第二句\n两行");
    // 01:00:00,000 is 3600 s, or 3600000 ms; this block uses bare "\n" line ends.
    EXPECT_EQ(cues[2].start, 3600000ms);
    EXPECT_EQ(cues[2].text, "last");

    EXPECT_EQ(subtitles::textAt(cues, 0ms), "你好，世界");
    // At 1600 ms cue 0 (0–2000) and cue 1 (1500–4250) overlap, so their texts are joined in cue
    // order with a newline.
    EXPECT_EQ(subtitles::textAt(cues, 1600ms), "你好，世界\n第二句\n两行");
    // The end is exclusive: at 2000 ms cue 0 is over and only cue 1 shows; likewise nothing shows
    // at 4250 ms.
    EXPECT_EQ(subtitles::textAt(cues, 2000ms), "第二句\n两行");
    EXPECT_EQ(subtitles::textAt(cues, 4250ms), "");
    // 5500 ms falls in the dropped block's 5–6 s, so nothing shows.
    EXPECT_EQ(subtitles::textAt(cues, 5500ms), "");
    EXPECT_TRUE(subtitles::readSrt("").empty());
    // A seconds field of 99 makes the only cue invalid, so nothing is read.
    EXPECT_TRUE(subtitles::readSrt("1\n00:00:99,000 --> 00:01:00,000\nx\n").empty());
}

} // namespace
} // namespace lumenkite
