#include "model/JobReport.h"

#include "commands/Text.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace lumenkite {

namespace {

constexpr std::string_view kCancelledStatus = "已取消";
constexpr std::string_view kTimedOutStatus = "任务超时";
constexpr std::string_view kTimedOutError = "连接或处理时间过长，请检查网络后重试。";
constexpr std::string_view kUnfinishedFolderNote = "，未完成文件保留在本次下载目录。";
constexpr std::string_view kUnfinishedFolderLog = "未完成目录：";
constexpr std::string_view kFailedStatus = "处理未完成";
constexpr std::string_view kNoFailureLine = "站点未返回可用视频。";
constexpr std::string_view kFailureHint = "\n请检查视频是否公开、网络是否可达；若站点要求登录，可手"
                                          "动选择读取本机浏览器登录状态后重新解析。"
                                          "地区或 DRM 限制仍可能导致失败。";
constexpr std::string_view kOutputTooLargeError = "工具输出的内容超出大小限制，任务已停止。";
constexpr std::string_view kLaunchFailedStatus = "无法启动任务";
// Every run starts the launcher first, so it is the tool that failed to start.
constexpr std::string_view kLaunchFailedError = "无法启动工具 task-host，请从下载站重新安装应用。"
                                                "系统提示：";
constexpr std::size_t kFailureLineLimit = 1000;

// What yt-dlp says when a browser's cookie store is not where that browser
// keeps it ("could not find firefox cookies database in ...").
constexpr std::string_view kNoCookieStoreBefore = "could not find ";
constexpr std::string_view kNoCookieStoreAfter = " cookies database";
// What yt-dlp says when the Chromium family's cookie key is out of reach:
// no keyring for this desktop, none running, a locked one, or a key that
// does not decrypt.
constexpr std::array<std::string_view, 8> kKeyringSigns = {
    "cannot decrypt v11 cookies",
    "failed to read from keyring",
    "secretstorage not available",
    "org.freedesktop.secrets",
    "Item is locked",
    "Collection is locked",
    "kwallet-query",
    "failed to decrypt cookie",
};

// The last line that mentions "ERROR:" (case-sensitive, anywhere in the line).
std::string_view failureLine(const std::vector<std::string>& lines) {
    const auto line = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& text) {
        return text.find("ERROR:") != std::string::npos;
    });
    return line == lines.rend() ? kNoFailureLine : std::string_view(*line);
}

// Cancelled, also by the time limit, whatever the exit status was.
JobReport cancelled(const RunResult& result,
                    const std::optional<std::filesystem::path>& runFolder) {
    JobReport report;
    report.status = result.timedOut ? kTimedOutStatus : kCancelledStatus;
    if (result.timedOut) {
        report.error = std::string(kTimedOutError);
    }
    report.clearsProgress = true;
    if (runFolder) {
        report.status += kUnfinishedFolderNote;
        report.logLine = std::string(kUnfinishedFolderLog) + runFolder->string();
    }
    return report;
}

bool mentions(const std::vector<std::string>& lines, std::string_view sign) {
    return std::any_of(lines.begin(), lines.end(), [sign](const std::string& line) {
        return line.find(sign) != std::string::npos;
    });
}

// A sentence for the user when the run failed over the browser's cookies,
// else empty.
std::string cookieAdvice(const std::vector<std::string>& lines, std::string_view failure,
                         BrowserSession browser) {
    const std::vector<std::string> cookieArguments = arguments(browser);
    if (cookieArguments.empty()) {
        return {};
    }
    const std::string name = std::string(kNoCookieStoreBefore) + cookieArguments.back() +
                             std::string(kNoCookieStoreAfter);
    const std::string browserName(label(browser));
    if (failure.find(name) != std::string_view::npos) {
        return "\n没有找到 " + browserName + " 的登录信息：这台电脑上没有 " + browserName +
               " 的用户资料。请先用 " + browserName + " 登录该网站，或改选其他浏览器。";
    }
    if (std::any_of(kKeyringSigns.begin(), kKeyringSigns.end(),
                    [&lines](std::string_view sign) { return mentions(lines, sign); })) {
        return "\n无法解密 " + browserName +
               " 的登录信息：它由系统密钥环保护，而密钥环不可用或未解锁。" +
               "请登录桌面并解锁密钥环后重试，或改选其他浏览器。";
    }
    return {};
}

JobReport failed(const RunResult& result, BrowserSession browser) {
    const std::string_view failure = failureLine(result.lines);
    std::string message(text::prefix(failure, kFailureLineLimit));
    message += cookieAdvice(result.lines, failure, browser);
    message += kFailureHint;
    JobReport report;
    report.status = kFailedStatus;
    report.error = std::move(message);
    return report;
}

} // namespace

std::optional<JobReport> JobReport::of(const JobOutcome& outcome,
                                       const std::optional<std::filesystem::path>& runFolder,
                                       BrowserSession browser) {
    if (const auto* failure = std::get_if<LaunchFailure>(&outcome)) {
        JobReport report;
        report.status = kLaunchFailedStatus;
        report.error = std::string(kLaunchFailedError) + failure->description;
        return report;
    }
    const auto& result = std::get<RunResult>(outcome);
    if (result.cancelled) {
        return cancelled(result, runFolder);
    }
    if (result.outputTooLarge) {
        // The run stopped its child itself, so the exit status says nothing.
        JobReport report;
        report.status = kFailedStatus;
        report.error = std::string(kOutputTooLargeError);
        return report;
    }
    if (result.status != 0) {
        return failed(result, browser);
    }
    return std::nullopt;
}

} // namespace lumenkite
