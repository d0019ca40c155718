#include "commands/VideoInfo.h"

#include "commands/ClockText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace lumenkite {
namespace {

struct DecodeCase {
    const char* name;
    std::string json;
    std::optional<VideoInfo> expected; // nothing: the record fails
};

std::ostream& operator<<(std::ostream& out, const DecodeCase& c) {
    return out << c.name;
}

VideoInfo record(std::string title, std::optional<double> duration = std::nullopt,
                 std::optional<std::string> extractor = std::nullopt,
                 std::optional<bool> isLive = std::nullopt,
                 std::optional<std::string> type = std::nullopt) {
    return VideoInfo{
        std::move(title), duration, std::move(extractor), isLive, std::move(type), {}, {}};
}

class VideoInfoDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(VideoInfoDecode, FollowsTheTypeRules) {
    const DecodeCase& c = GetParam();
    const std::optional<VideoInfo> got = VideoInfo::decode(c.json);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) {
        return;
    }
    EXPECT_EQ(got->title, c.expected->title);
    EXPECT_EQ(got->duration, c.expected->duration);
    EXPECT_EQ(got->extractor, c.expected->extractor);
    EXPECT_EQ(got->isLive, c.expected->isLive);
    EXPECT_EQ(got->type, c.expected->type);
}

// A number the 64-bit DOM cannot hold sends the document down the tolerant
// path; the invalid documents below carry one so both paths are checked.
const std::string kBig = R"("big":123456789012345678901234567890,"huge":1e400,)";

const DecodeCase kDecodeCases[] = {
    {"title_only", R"({"title":"猫"})", record("猫")},
    {"empty_title", R"({"title":""})", record("")},
    {"all_five",
     R"({"title":"t","duration":65.5,"extractor":"generic","is_live":false,"_type":"video"})",
     record("t", 65.5, "generic", false, "video")},
    {"nulls_are_absent",
     R"({"title":"t","duration":null,"extractor":null,"is_live":null,"_type":null})", record("t")},
    {"integer_duration", R"({"title":"t","duration":3600})", record("t", 3600.0)},
    {"negative_duration", R"({"title":"t","duration":-5})", record("t", -5.0)},
    {"largest_unsigned_duration", R"({"title":"t","duration":18446744073709551615})",
     record("t", 18446744073709551615.0)},
    {"big_integer_duration", R"({"title":"t","duration":123456789012345678901234567890})",
     record("t", 1.2345678901234568e29)},
    {"duration_beyond_double", R"({"title":"t","duration":1e400})", std::nullopt},
    // Twenty digits in the exponent or the fraction: the same reading on
    // both paths.
    {"zero_with_a_huge_exponent", R"({"title":"t","duration":0e99999999999999999999})",
     record("t", 0.0)},
    {"zero_with_a_huge_exponent_on_tolerant_path",
     "{" + kBig + R"("title":"t","duration":0.0e99999999999999999999})", record("t", 0.0)},
    {"vanishing_duration_on_tolerant_path",
     "{" + kBig + R"("title":"t","duration":5e-99999999999999999999})", record("t", 0.0)},
    {"long_fraction_duration", R"({"title":"t","duration":0.95000000000000000000})",
     record("t", 0.95)},
    {"long_fraction_duration_on_tolerant_path",
     "{" + kBig + R"("title":"t","duration":0.95000000000000000000})", record("t", 0.95)},
    {"huge_exponent_on_tolerant_path",
     "{" + kBig + R"("title":"t","duration":1e99999999999999999999})", std::nullopt},
    {"escaped_key_and_text", R"({"titl\u0065":"caf\u00e9 \/ \ud83d\ude00"})",
     record("café / \U0001F600")},
    {"nul_inside_title", R"({"title":"a\u0000b"})", record(std::string("a\0b", 3))},
    {"other_keys_of_any_kind",
     R"({"formats":[{"url":"x","http_headers":{"A":"b"}},[1,2,[3]]],"n":null,"b":true,)" + kBig +
         R"("title":"t","id":-0.5e-3})",
     record("t")},
    // Repeated keys: the first occurrence decides, the rest are ignored.
    {"repeated_title_first_wins", R"({"title":"a","title":"b"})", record("a")},
    {"repeated_key_of_wrong_type_ignored",
     R"({"title":"a","is_live":true,"is_live":"x","title":5})",
     record("a", std::nullopt, std::nullopt, true)},
    // Wrong types fail the whole record.
    {"missing_title", R"({"duration":1})", std::nullopt},
    {"null_title", R"({"title":null})", std::nullopt},
    {"numeric_title", R"({"title":1})", std::nullopt},
    {"string_duration", R"({"title":"t","duration":"65"})", std::nullopt},
    {"boolean_duration", R"({"title":"t","duration":true})", std::nullopt},
    {"is_live_one", R"({"title":"t","is_live":1})", std::nullopt},
    {"is_live_zero", R"({"title":"t","is_live":0})", std::nullopt},
    {"is_live_string", R"({"title":"t","is_live":"true"})", std::nullopt},
    {"numeric_extractor", R"({"title":"t","extractor":5})", std::nullopt},
    {"array_type", R"({"title":"t","_type":["playlist"]})", std::nullopt},
    {"wrong_type_on_tolerant_path", "{" + kBig + R"("title":"t","is_live":1})", std::nullopt},
    {"big_number_and_title_on_tolerant_path", "{" + kBig + R"("title":"t","is_live":true})",
     record("t", std::nullopt, std::nullopt, true)},
    // Not one object.
    {"array", R"([{"title":"t"}])", std::nullopt},
    {"string", R"("title")", std::nullopt},
    {"null", "null", std::nullopt},
    {"empty", "", std::nullopt},
    // Not JSON, on both paths.
    {"trailing_comma", R"({"title":"t",})", std::nullopt},
    {"trailing_garbage", R"({"title":"t"} x)", std::nullopt},
    {"two_documents", R"({"title":"t"}{"title":"u"})", std::nullopt},
    {"unterminated", R"({"title":"t")", std::nullopt},
    {"bad_escape", R"({"title":"\q"})", std::nullopt},
    {"lone_surrogate", R"({"title":"\ud800"})", std::nullopt},
    {"malformed_utf8", "{\"title\":\"\xff\"}", std::nullopt},
    {"tolerant_trailing_comma", "{" + kBig + R"("title":"t",})", std::nullopt},
    {"tolerant_trailing_garbage", "{" + kBig + R"("title":"t"} x)", std::nullopt},
    {"tolerant_two_documents", "{" + kBig + R"("title":"t"}{})", std::nullopt},
    {"tolerant_bad_literal", "{" + kBig + R"("title":"t","x":tru})", std::nullopt},
    {"tolerant_bad_null", "{" + kBig + R"("title":"t","x":nul})", std::nullopt},
    {"tolerant_bad_escape", "{" + kBig + R"("title":"t","x":"\q"})", std::nullopt},
    {"tolerant_missing_comma", "{" + kBig + R"("title":"t","x":[1 2]})", std::nullopt},
    {"tolerant_leading_zero", "{" + kBig + R"("title":"t","x":01})", std::nullopt},
    {"tolerant_bare_exponent", "{" + kBig + R"("title":"t","x":1e})", std::nullopt},
    {"tolerant_bare_fraction", "{" + kBig + R"("title":"t","x":1.})", std::nullopt},
    {"tolerant_unclosed_array", "{" + kBig + R"("title":"t","x":[1})", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, VideoInfoDecode, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(VideoInfoDecodeLarge, HundredsOfOtherKeysDecodeLikeTheFiveAlone) {
    const std::string five =
        R"("title":"t","duration":12,"extractor":"e","_type":"video","is_live":false)";
    std::string big = "{";
    for (int i = 0; i < 300; ++i) {
        big += "\"k" + std::to_string(i) + R"(":{"a":[1,2.5,"s",null,{"b":true}]},)";
    }
    big += five + "}";
    const auto small = VideoInfo::decode("{" + five + "}");
    const auto large = VideoInfo::decode(big);
    ASSERT_TRUE(small && large);
    EXPECT_EQ(large->title, small->title);
    EXPECT_EQ(large->duration, small->duration);
    EXPECT_EQ(large->extractor, small->extractor);
    EXPECT_EQ(large->type, small->type);
    EXPECT_EQ(large->isLive, small->isLive);
}

TEST(DurationText, FormatsMinutesOrHoursAndKnowsWhenItIsUnknown) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::optional<double> duration;
        const char* text;
    } cases[] = {
        {0.0, "0:00"},
        {-0.0, "0:00"},
        {0.5, "0:00"},
        {59.999, "0:59"},
        {65.0, "1:05"},
        {3599.9, "59:59"},
        {3600.0, "1:00:00"},
        {36000.0, "10:00:00"},
        {86399.0, "23:59:59"},
        {360000000.0, "100000:00:00"},
        {1e12, "100000:00:00"},
        {std::nullopt, "时长未知"},
        {-1.0, "时长未知"},
        {-1e-9, "时长未知"},
        {std::nan(""), "时长未知"},
        {inf, "时长未知"},
        {-inf, "时长未知"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration ? std::to_string(*c.duration) : "none");
        VideoInfo info;
        info.duration = c.duration;
        EXPECT_EQ(info.durationText(), c.text);
    }
}

// The player's position and length come as whole seconds straight from the
// media framework, without the duration's checks in front.
TEST(ClockText, CountsTimeBelowZeroAsZero) {
    EXPECT_EQ(clockText(-1), "0:00");
    EXPECT_EQ(clockText(std::numeric_limits<std::int64_t>::min()), "0:00");
}

// The languages of the subtitle tracks and captions are extra knowledge:
// read when they are objects, ignored otherwise, on both paths alike.
TEST(VideoInfoLanguages, AreTheKeysOfTheirObjectsAndNeverFailTheRecord) {
    struct Case {
        const char* name;
        std::string json;
        std::vector<std::string> subtitles;
        std::vector<std::string> captions;
    } cases[] = {
        {"none", R"({"title":"t"})", {}, {}},
        {"written_and_automatic",
         R"({"title":"t","subtitles":{"zh-Hans":[{"url":"a.vtt","ext":"vtt"}],"en":[]},)"
         R"("automatic_captions":{"zh-Hant":[],"fr":[]}})",
         {"zh-Hans", "en"},
         {"zh-Hant", "fr"}},
        {"tolerant_path",
         "{" + kBig + R"("title":"t","subtitles":{"zh-TW":[{"n":1e400}]}})",
         {"zh-TW"},
         {}},
        {"null_and_wrong_types",
         R"({"title":"t","subtitles":null,"automatic_captions":[1,2]})",
         {},
         {}},
        {"wrong_type_on_tolerant_path",
         "{" + kBig + R"("title":"t","subtitles":"zh","automatic_captions":7})",
         {},
         {}},
        {"escaped_key", R"({"title":"t","subtitles":{"zh\u002dCN":[]}})", {"zh-CN"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<VideoInfo> info = VideoInfo::decode(c.json);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->title, "t");
        EXPECT_EQ(info->subtitleLanguages, c.subtitles);
        EXPECT_EQ(info->captionLanguages, c.captions);
    }
    // Malformed JSON inside them still fails the document.
    EXPECT_FALSE(VideoInfo::decode(R"({"title":"t","subtitles":{"en":[}})"));
}

} // namespace
} // namespace lumenkite
