#include "model/JobReport.h"

#include "commands/Text.h"

#include <algorithm>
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
constexpr std::size_t kFailureLineLimit = 1000;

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

JobReport failed(const RunResult& result) {
    std::string message(text::prefix(failureLine(result.lines), kFailureLineLimit));
    message += kFailureHint;
    JobReport report;
    report.status = kFailedStatus;
    report.error = std::move(message);
    return report;
}

} // namespace

std::optional<JobReport> JobReport::of(const JobOutcome& outcome,
                                       const std::optional<std::filesystem::path>& runFolder) {
    if (const auto* failure = std::get_if<LaunchFailure>(&outcome)) {
        JobReport report;
        report.status = kLaunchFailedStatus;
        report.error = failure->description;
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
        return failed(result);
    }
    return std::nullopt;
}

} // namespace lumenkite
