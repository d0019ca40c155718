#include "model/JobReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumenkite {
namespace {

constexpr const char* kHint = "\n请检查视频是否公开、网络是否可达；若站点要求登录，可手动选择读取本"
                              "机浏览器登录状态后重新解析。"
                              "地区或 DRM 限制仍可能导致失败。";
const std::filesystem::path kRunFolder = "/home/someone/Downloads/Lumenkite-20261216-230000-ABCDEF";

RunResult run(int status, std::vector<std::string> lines = {}, bool cancelled = false,
              bool timedOut = false) {
    RunResult result;
    result.status = status;
    result.cancelled = cancelled;
    result.timedOut = timedOut;
    result.lines = std::move(lines);
    return result;
}

RunResult tooLarge(int status, bool cancelled = false) {
    RunResult result = run(status, {"[info] one", "ERROR: 解析结果超出大小限制。"}, cancelled);
    result.outputTooLarge = true;
    return result;
}

TEST(JobReport, ASucceededRunIsLeftToItsFlow) {
    EXPECT_FALSE(JobReport::of(run(0, {"ERROR: only a warning"}), std::nullopt));
    EXPECT_FALSE(JobReport::of(run(0), kRunFolder));
}

struct FailureCase {
    const char* name;
    std::vector<std::string> lines;
    int status;
    std::string error;
};

TEST(JobReport, ANonZeroExitShowsTheLastErrorLineCutTo1000Characters) {
    const std::string longLine = "ERROR: " + std::string(1493, 'x');
    std::string chinese1500 = "ERROR: ";
    while (chinese1500.size() < 7 + 1493 * 3) {
        chinese1500 += "错";
    }
    const FailureCase cases[] = {
        {"third of four lines",
         {"ERROR: first", "[info] two", "[youtube] abc: ERROR: third", "four"},
         1,
         std::string("[youtube] abc: ERROR: third") + kHint},
        {"marker in lower case",
         {"error: nope", "Error: nope"},
         1,
         std::string("站点未返回可用视频。") + kHint},
        {"no output", {}, 2, std::string("站点未返回可用视频。") + kHint},
        {"ended by a signal", {"[download] 5%"}, 9, std::string("站点未返回可用视频。") + kHint},
        {"line of 1500 characters", {longLine}, 1, longLine.substr(0, 1000) + kHint},
        {"Chinese line of 1500 characters",
         {chinese1500},
         1,
         chinese1500.substr(0, 7 + 993 * 3) + kHint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = JobReport::of(run(c.status, c.lines), kRunFolder);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, "处理未完成");
        EXPECT_EQ(report->error, c.error);
        EXPECT_FALSE(report->clearsProgress) << "what the download showed last stays";
        EXPECT_FALSE(report->logLine);
    }
}

struct CookieCase {
    const char* name;
    BrowserSession browser;
    std::vector<std::string> lines;
    // The Chinese sentence between the tool's line and the hint; empty for
    // none.
    std::string advice;
};

// yt-dlp's own words when the chosen browser's cookies cannot be had.
TEST(JobReport, ACookieFailureIsExplainedInChineseAfterTheToolsLine) {
    const std::string firefoxMissing =
        "ERROR: could not find firefox cookies database in '/home/u/.config/mozilla/firefox', "
        "'/home/u/.mozilla/firefox', '/home/u/snap/firefox/common/.mozilla/firefox'";
    const std::string chromiumMissing =
        "ERROR: could not find chromium cookies database in \"/home/u/.config/chromium\"";
    const std::string edgeMissing =
        "ERROR: could not find edge cookies database in \"/home/u/.config/microsoft-edge\"";
    const std::string forbidden = "ERROR: [generic] page: Unable to download webpage: HTTP Error "
                                  "403: Forbidden (caused by <HTTPError 403: Forbidden>)";
    const std::string keyring = "\n无法解密 Chromium 的登录信息：它由系统密钥环保护，而密钥环不可"
                                "用或未解锁。请登录桌面并解锁密钥环后重试，或改选其他浏览器。";
    const CookieCase cases[] = {
        {"no Firefox profile",
         BrowserSession::firefox,
         {firefoxMissing},
         "\n没有找到 Firefox 的登录信息：这台电脑上没有 Firefox 的用户资料。请先用 Firefox "
         "登录该网站，或改选其他浏览器。"},
        {"no Chromium profile",
         BrowserSession::chromium,
         {"Extracting cookies from chromium", chromiumMissing},
         "\n没有找到 Chromium 的登录信息：这台电脑上没有 Chromium 的用户资料。请先用 Chromium "
         "登录该网站，或改选其他浏览器。"},
        {"no Edge profile",
         BrowserSession::edge,
         {edgeMissing},
         "\n没有找到 Edge 的登录信息：这台电脑上没有 Edge 的用户资料。请先用 Edge "
         "登录该网站，或改选其他浏览器。"},
        {"a desktop without a keyring",
         BrowserSession::chromium,
         {"WARNING: cannot decrypt v11 cookies: no key found", forbidden},
         keyring},
        {"a keyring without the browser's key",
         BrowserSession::chrome,
         {"ERROR: failed to read from keyring",
          "WARNING: failed to decrypt cookie (AES-CBC) because UTF-8 decoding failed. Possibly "
          "the key is wrong?",
          forbidden},
         "\n无法解密 Chrome 的登录信息：它由系统密钥环保护，而密钥环不可用或未解锁。"
         "请登录桌面并解锁密钥环后重试，或改选其他浏览器。"},
        {"no Secret Service on the bus",
         BrowserSession::chromium,
         {"ERROR: The name org.freedesktop.secrets was not provided by any .service files"},
         keyring},
        {"a locked keyring", BrowserSession::chromium, {"ERROR: Item is locked!"}, keyring},
        {"KDE without its wallet tool",
         BrowserSession::chromium,
         {"ERROR: kwallet-query command not found. KWallet and kwallet-query must be installed "
          "to read from KWallet.",
          forbidden},
         keyring},
        // The cookies arrived and the site still refused: nothing to add.
        {"signed in and still refused", BrowserSession::firefox, {forbidden}, ""},
        {"another browser's store", BrowserSession::chrome, {chromiumMissing}, ""},
        {"no browser chosen", BrowserSession::none, {firefoxMissing}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = JobReport::of(run(1, c.lines), std::nullopt, c.browser);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, "处理未完成");
        EXPECT_EQ(report->error, c.lines.back() + c.advice + kHint);
    }
}

struct CancelCase {
    const char* name;
    RunResult result;
    std::optional<std::filesystem::path> runFolder;
    std::string status;
    std::optional<std::string> error;
};

TEST(JobReport, ACancelledRunIsReportedAsCancelledWhateverItsExitStatus) {
    const std::string timedOutError = "连接或处理时间过长，请检查网络后重试。";
    const std::string note = "，未完成文件保留在本次下载目录。";
    const CancelCase cases[] = {
        {"parse", run(-1, {}, true), std::nullopt, "已取消", std::nullopt},
        {"download", run(130, {"ERROR: interrupted"}, true), kRunFolder, "已取消" + note,
         std::nullopt},
        {"child exited 0 after the interrupt", run(0, {}, true), std::nullopt, "已取消",
         std::nullopt},
        {"parse past its time limit", run(-1, {}, true, true), std::nullopt, "任务超时",
         timedOutError},
        {"download past its time limit", run(9, {}, true, true), kRunFolder, "任务超时" + note,
         timedOutError},
        {"download cancelled, its output also past the size limit", tooLarge(2, true), kRunFolder,
         "已取消" + note, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = JobReport::of(c.result, c.runFolder);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, c.status);
        EXPECT_EQ(report->error, c.error);
        EXPECT_TRUE(report->clearsProgress);
        if (c.runFolder) {
            EXPECT_EQ(report->logLine, "未完成目录：" + kRunFolder.string());
        } else {
            EXPECT_FALSE(report->logLine);
        }
    }
}

TEST(JobReport, OutputPastTheSizeLimitFailsWithAMessageOfItsOwnWhateverItsExitStatus) {
    const struct {
        const char* name;
        RunResult result;
        std::optional<std::filesystem::path> runFolder;
    } cases[] = {
        {"parse whose child exited 0", tooLarge(0), std::nullopt},
        {"download whose child ended at the interrupt", tooLarge(2), kRunFolder},
        {"child that failed as well", tooLarge(1), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = JobReport::of(c.result, c.runFolder);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, "处理未完成");
        EXPECT_EQ(report->error, "工具输出的内容超出大小限制，任务已停止。");
        EXPECT_FALSE(report->clearsProgress) << "what the download showed last stays";
        EXPECT_FALSE(report->logLine) << "not a cancel: no note on unfinished files";
    }
}

TEST(JobReport, ALauncherThatCannotStartIsNamedBeforeTheSystemsDescription) {
    const auto report = JobReport::of(LaunchFailure{"No such file or directory"}, kRunFolder);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->status, "无法启动任务");
    EXPECT_EQ(report->error, "无法启动工具 task-host，请从下载站重新安装应用。"
                             "系统提示：No such file or directory");
    EXPECT_FALSE(report->clearsProgress);
    EXPECT_FALSE(report->logLine);
}

} // namespace
} // namespace lumenkite
