/*
 * Tests ParseOutcome::of, which turns the lines the tool printed into an outcome that holds the
 * video info it keeps, an error text and a status text. The first test is a table: which line
 * counts as metadata (a line starting with "{", and only the later one), how playlist and
 * multi_video records are refused, how a live video is refused, and how null fields are taken as
 * absent. The second test checks that each field of a good record is kept, not just the title.
 */
#include "model/ParseOutcome.h"

#include "commands/InputError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumenkite {
namespace {

// A record with every field the outcome reads; duration 65 is compared as a number in
// KeepsTheWholeRecord.
constexpr const char* kVideo =
    R"({"title": "一段视频 🎬", "duration": 65, "extractor": "generic", "is_live": false})";
// The error and status texts are compared exactly, so they must stay the same as the ones
// ParseOutcome produces.
constexpr const char* kUnreadable = "无法读取视频信息，请查看日志。";
constexpr const char* kParsed = "解析完成，选择下载或播放。";
constexpr const char* kListError = "请输入单个视频的页面链接，暂不支持播放列表。";

// One row of the table: an empty title means no info may be kept, and an empty error means the
// parse must succeed.
struct OutcomeCase {
    const char* name;
    std::vector<std::string> lines;
    std::optional<std::string> title; // of the video kept
    std::optional<std::string> error;
    std::string status;
};

TEST(ParseOutcome, EachKindOfOutputHasItsOwnOutcome) {
    // The live error text comes from errorDescription rather than a literal, so the row follows
    // that function's wording.
    const std::string live(errorDescription(InputError::live));
    // The "live list" row shows the list check wins over the live check, and the two null rows
    // show that a null _type or is_live is read like a missing one.
    const OutcomeCase cases[] = {
        {"metadata after warnings",
         {"WARNING: [generic] Falling back on generic information extractor",
          "WARNING: no JS runtime", kVideo},
         "一段视频 🎬",
         std::nullopt,
         kParsed},
        {"a blank line after the metadata", {kVideo, ""}, "一段视频 🎬", std::nullopt, kParsed},
        {"two lines with a brace: only the later one counts",
         {kVideo, "{not a record"},
         std::nullopt,
         kUnreadable,
         "解析失败"},
        {"a brace after a blank is no metadata",
         {std::string(" ") + kVideo},
         std::nullopt,
         kUnreadable,
         "解析失败"},
        {"no output", {}, std::nullopt, kUnreadable, "解析失败"},
        {"a record without a title", {R"({"duration": 3})"}, std::nullopt, kUnreadable, "解析失败"},
        {"playlist",
         {R"({"_type": "playlist", "title": "列表"})"},
         std::nullopt,
         kListError,
         "请使用单个视频链接"},
        {"multi_video",
         {R"({"_type": "multi_video", "title": "多个"})"},
         std::nullopt,
         kListError,
         "请使用单个视频链接"},
        {"another type", {R"({"_type": "video", "title": "单个"})"}, "单个", std::nullopt, kParsed},
        {"type null", {R"({"_type": null, "title": "单个"})"}, "单个", std::nullopt, kParsed},
        {"live",
         {R"({"title": "直播", "is_live": true})"},
         std::nullopt,
         live,
         "正在直播的视频暂不支持"},
        {"live list gets the list messages",
         {R"({"_type": "playlist", "title": "直播列表", "is_live": true})"},
         std::nullopt,
         kListError,
         "请使用单个视频链接"},
        {"is_live null", {R"({"title": "回放", "is_live": null})"}, "回放", std::nullopt, kParsed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseOutcome outcome = ParseOutcome::of(c.lines);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.error, c.error);
        // ASSERT rather than EXPECT, so that info is never dereferenced when no record was kept.
        ASSERT_EQ(outcome.info.has_value(), c.title.has_value());
        if (c.title) {
            EXPECT_EQ(outcome.info->title, *c.title);
        }
    }
}

TEST(ParseOutcome, KeepsTheWholeRecord) {
    const ParseOutcome outcome = ParseOutcome::of({kVideo});
    ASSERT_TRUE(outcome.info);
    EXPECT_EQ(outcome.info->title, "一段视频 🎬");
    EXPECT_EQ(outcome.info->duration, 65);
    EXPECT_EQ(outcome.info->extractor, "generic");
    EXPECT_EQ(outcome.info->isLive, false);
}

} // namespace
} // namespace lumenkite
