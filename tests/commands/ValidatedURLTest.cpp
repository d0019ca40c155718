#include "commands/Commands.h"
#include "commands/InputError.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lumenkite {
namespace {

struct AddressCase {
    const char* name;
    std::string input;
    std::optional<std::string> expected; // nothing: rejected
};

std::ostream& operator<<(std::ostream& out, const AddressCase& c) {
    return out << c.name;
}

class ValidatedURL : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ValidatedURL, AcceptsOnlyCompleteWebAddresses) {
    const AddressCase& c = GetParam();
    EXPECT_EQ(Commands::validatedURL(c.input), c.expected);
}

const AddressCase kAddressCases[] = {
    // Trimming at both ends, of blanks and line breaks of every kind.
    {"blanks_and_line_break_around", "  https://example.com/watch?v=1 \n",
     "https://example.com/watch?v=1"},
    {"unicode_blanks_around", "\u3000\t\u00A0https://a.b/x\u2029\u0085\r\n", "https://a.b/x"},
    // Returned exactly as typed.
    {"capitals_kept", "HTTPS://EXAMPLE.COM/Path?Q=A", "HTTPS://EXAMPLE.COM/Path?Q=A"},
    {"mixed_case_scheme", "HtTp://example.com", "HtTp://example.com"},
    {"chinese_path_and_query", "https://example.com/视频/播放?标题=中文&t=1",
     "https://example.com/视频/播放?标题=中文&t=1"},
    {"chinese_host", "https://例子.测试/视频", "https://例子.测试/视频"},
    {"percent_encoding_kept", "https://example.com/a%20b?q=%E4%B8%AD",
     "https://example.com/a%20b?q=%E4%B8%AD"},
    {"ipv6_literal_and_port", "http://[::1]:8080/v", "http://[::1]:8080/v"},
    {"fragment", "https://example.com/a#t=10", "https://example.com/a#t=10"},
    // Nothing there.
    {"empty", "", std::nullopt},
    {"only_whitespace", " \t\r\n\u3000", std::nullopt},
    // White space inside.
    {"inner_space", "https://example.com/a b", std::nullopt},
    {"inner_tab_between_parameters", "https://example.com/?a=1\tb=2", std::nullopt},
    {"inner_ideographic_space", "https://example.com/?a=1\u3000b=2", std::nullopt},
    {"inner_no_break_space", "https://example.com/a\u00A0b", std::nullopt},
    {"inner_line_separator", "https://example.com/a\u2028b", std::nullopt},
    {"inner_line_feed", "https://example.com/a\nb", std::nullopt},
    {"space_hidden_behind_prepended_mark", "https://example.com/a\u0600\u3000b", std::nullopt},
    // Scheme.
    {"ftp", "ftp://example.com/file.mp4", std::nullopt},
    {"mailto", "mailto:someone@example.com", std::nullopt},
    {"no_scheme", "example.com/watch?v=1", std::nullopt},
    {"network_path_reference", "//example.com/watch", std::nullopt},
    {"scheme_with_prefix", "xhttps://example.com/", std::nullopt},
    // Host.
    {"empty_authority", "http:///path", std::nullopt},
    {"single_slash", "http:/path", std::nullopt},
    {"port_without_host", "http://:80/path", std::nullopt},
    // Userinfo in any form.
    {"user", "https://user@example.com/", std::nullopt},
    {"user_and_password", "https://user:pass@example.com/", std::nullopt},
    {"empty_user_and_password", "https://:@example.com/", std::nullopt},
    {"empty_userinfo", "https://@example.com/", std::nullopt},
    {"chinese_user", "https://用户@example.com/", std::nullopt},
    // Not RFC 3986.
    {"bad_percent_escape", "https://example.com/%zz", std::nullopt},
    {"bar_in_path", "https://example.com/a|b", std::nullopt},
    {"malformed_utf8", "https://example.com/\xff", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, ValidatedURL, ::testing::ValuesIn(kAddressCases),
                         [](const auto& p) { return std::string(p.param.name); });

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// The limit counts characters: 8192 pass, 8193 fail, however many bytes or
// code points each character takes.
TEST(ValidatedURLLength, CountsCharactersNotBytesOrCodePoints) {
    const std::string head = "https://example.com/?q=";
    const std::size_t room = 8192 - head.size();
    struct Case {
        const char* name;
        std::string_view piece; // one character
    };
    const Case cases[] = {
        {"ascii", "a"},
        {"chinese", "中"},
        {"combining_sequence", "e\u0301\u0302"},
        {"flag", "\U0001F1E8\U0001F1F3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string exact = head + repeated(c.piece, room);
        EXPECT_EQ(Commands::validatedURL(exact), exact);
        EXPECT_EQ(Commands::validatedURL("  " + exact + "\n"), exact);
        EXPECT_EQ(Commands::validatedURL(exact + std::string(c.piece)), std::nullopt);
    }
}

TEST(ValidatedURLLength, EightThousandChineseCharactersCountAsThat) {
    const std::string address = "https://例子.测试/" + repeated("中", 8192 - 14);
    ASSERT_GT(address.size(), 3 * 8000U);
    EXPECT_EQ(Commands::validatedURL(address), address);
    EXPECT_EQ(Commands::validatedURL(address + "中"), std::nullopt);
}

TEST(InputErrorMessages, AreTheFixedTexts) {
    EXPECT_EQ(errorDescription(InputError::invalidURL),
              "请输入完整的 http:// 或 https:// 视频链接（不包含账号密码）。");
    EXPECT_EQ(errorDescription(InputError::live), "当前版本只下载点播视频，不支持正在直播的内容。");
    EXPECT_EQ(errorDescription(InputError::missingTools), "应用组件不完整，请从下载站重新安装。");
    EXPECT_EQ(errorDescription(InputError::invalidOutput),
              "未找到下载完成的文件，请查看任务日志。");
}

} // namespace
} // namespace lumenkite
