#include "model/JobReport.h"

#include "commands/OutputMarkers.h"
#include "commands/Text.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <initializer_list>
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
constexpr std::string_view kEmptyFolderRemoved = "，未下载任何内容，已删除空的下载目录。";
constexpr std::string_view kEmptyFolderLog = "已删除空的下载目录：";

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

// What of a failure line is shown: yt-dlp redraws its progress with
// carriage returns, and only the text after the last one was left standing
// on a terminal. ("ERROR: \r[download] Got error: ..." shows from "[download]".)
std::string_view shownPart(std::string_view line) {
    const std::size_t lastReturn = line.rfind('\r');
    if (lastReturn == std::string_view::npos) {
        return line;
    }
    const std::string_view rest = line.substr(lastReturn + 1);
    // A return at the very end redraws nothing.
    return rest.find_first_not_of(" \t") == std::string_view::npos ? line.substr(0, lastReturn)
                                                                   : rest;
}

// Cancelled, also by the time limit, whatever the exit status was.
JobReport cancelled(const RunResult& result, const std::optional<std::filesystem::path>& runFolder,
                    const JobReport::Findings& findings) {
    JobReport report;
    report.status = result.timedOut ? kTimedOutStatus : kCancelledStatus;
    if (result.timedOut) {
        report.error = std::string(kTimedOutError);
    }
    report.clearsProgress = true;
    if (runFolder && findings.runFolderRemoved) {
        report.status += kEmptyFolderRemoved;
        report.logLine = std::string(kEmptyFolderLog) + runFolder->string();
    } else if (runFolder) {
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

bool holdsAny(std::string_view line, std::initializer_list<std::string_view> signs) {
    return std::any_of(signs.begin(), signs.end(), [line](std::string_view sign) {
        return line.find(sign) != std::string::npos;
    });
}

// A post-processing step (ffmpeg merging, fixing or converting) failed.
// yt-dlp shows only the last line ffmpeg wrote ("Conversion failed!", or a
// line of its banner when it died early), and an ffmpeg that left nothing
// at all makes yt-dlp fail on its own ("list index out of range", with no
// extractor named before it).
bool postProcessingFailed(std::string_view failure) {
    return failure.find("ERROR: Postprocessing:") != std::string_view::npos ||
           failure.starts_with("ERROR: list index out of range");
}

// The run fetched picture and sound apart, so its post-processing merged
// them. yt-dlp prints no step of its own (it is quiet while it prints the
// markers), but its progress reports name each stream's codecs.
bool fetchedPictureAndSoundApart(const std::vector<std::string>& lines) {
    using Kind = markers::Progress::Report::Kind;
    return mentions(lines, "[Merger]") ||
           std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
               const std::optional<markers::Progress> progress = markers::readProgress(line);
               return progress && progress->report &&
                      (progress->report->kind == Kind::video ||
                       progress->report->kind == Kind::audio);
           });
}

// A sentence for the cause the tool's failure line shows, when the user can
// act on it, else empty. The first cause that matches counts: the more
// particular ones come first ("Private video. Sign in ..." is private, not a
// sign-in; "Video unavailable. ... in your country" is a region block).
std::string causeAdvice(const std::vector<std::string>& lines, std::string_view failure,
                        BrowserSession browser, bool diskFull) {
    const bool postProcessing = postProcessingFailed(failure);
    if (failure.find("Interrupted by user") != std::string_view::npos) {
        return "\n下载工具收到了来自外部的中断信号，任务已被结束；这不是站点的问题，可以重新开始。";
    }
    if (holdsAny(failure,
                 {"No space left on device", "[Errno 28]", "Disk quota exceeded", "[Errno 122]"}) ||
        (postProcessing && diskFull)) {
        return "\n磁盘空间不足：保存位置所在的磁盘已满。请清理空间或选择其他保存位置后重试。";
    }
    if (holdsAny(failure,
                 {"Permission denied", "[Errno 13]", "Read-only file system", "[Errno 30]"})) {
        return "\n无法写入保存位置：没有写入权限或磁盘是只读的。请选择其他保存位置后重试。";
    }
    if (postProcessing) {
        return fetchedPictureAndSoundApart(lines)
                   ? "\n合并画面与声音失败：ffmpeg 在合并时意外结束。请重新下载。"
                   : "\n整理视频文件失败：ffmpeg 在处理时意外结束。请重新下载。";
    }
    if (holdsAny(failure, {"Private video", "This video is private", "is a private video"})) {
        return "\n这是一个私享视频，只有获得授权的账号才能观看。若你的账号有权限，请先用浏览器"
               "登录该网站，再选择读取该浏览器的登录状态后重新解析。";
    }
    if (holdsAny(failure, {"geo restriction", "not available from your location",
                           "available in your country", "not available in your country"})) {
        return "\n该视频在你所在的地区不可观看（地区限制）。";
    }
    if (holdsAny(failure, {"Video unavailable", "has been removed", "no longer available",
                           "has been deleted", "was deleted"})) {
        return "\n该视频已被删除或不再公开，无法下载。";
    }
    if (holdsAny(failure,
                 {"Sign in to confirm", "confirm your age", "age-restricted",
                  "only available for registered users", "Login required", "login required",
                  "requires authentication", "--cookies-from-browser or --cookies"})) {
        return "\n站点要求登录或确认年龄：请先用浏览器登录该网站，再选择读取该浏览器的登录状"
               "态后重新解析。";
    }
    if (holdsAny(failure, {"HTTP Error 429", "Too Many Requests"})) {
        return "\n站点认为请求过于频繁（HTTP 429），暂时拒绝访问。请稍等一段时间后再试。";
    }
    if (holdsAny(failure, {"HTTP Error 403", "403: Forbidden"})) {
        return browser == BrowserSession::none
                   ? "\n站点拒绝了访问（HTTP 403）。若该视频需要登录，请先用浏览器登录该网站，"
                     "再选择读取该浏览器的登录状态后重新解析。"
                   : "\n站点拒绝了访问（HTTP 403），所选浏览器的登录状态也未被接受。请在该浏览器"
                     "中重新登录网站后再试。";
    }
    if (holdsAny(failure, {"HTTP Error 404", "404: Not Found"})) {
        return "\n站点上没有这个地址的内容（HTTP 404）。请检查链接是否完整，视频是否仍在。";
    }
    if (holdsAny(failure, {"Requested format is not available", "No video formats found"})) {
        return "\n站点没有提供所选画质的视频格式。请换一个画质后重试。";
    }
    if (holdsAny(failure, {"Temporary failure in name resolution", "Name or service not known",
                           "Failed to resolve", "Connection refused", "Network is unreachable",
                           "No route to host", "[Errno 101]", "[Errno 111]", "[Errno 113]",
                           "[Errno -2]", "[Errno -3]", "Failed to establish a new connection",
                           "Connection reset by peer", "timed out"})) {
        return "\n无法连接到站点：请检查网络连接和代理设置后重试。";
    }
    return {};
}

// The name of a signal that ends a process, for the message.
std::string signalName(int number) {
    switch (number) {
    case SIGKILL:
        return "SIGKILL";
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    case SIGQUIT:
        return "SIGQUIT";
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    default:
        return "信号 " + std::to_string(number);
    }
}

// A run ended by a signal nobody in the application sent: another program,
// the user in a terminal or the system (out of memory, shutting down).
JobReport ended(const RunResult& result) {
    const bool crash = result.status == SIGSEGV || result.status == SIGABRT ||
                       result.status == SIGBUS || result.status == SIGILL ||
                       result.status == SIGFPE;
    JobReport report;
    report.status = kFailedStatus;
    report.error =
        crash ? "下载工具意外崩溃（" + signalName(result.status) + "），任务未完成。请重新开始。"
              : "下载工具被系统或其他程序结束（" + signalName(result.status) +
                    "），任务未完成。这不是站点的问题，可以重新开始。";
    return report;
}

JobReport failed(const RunResult& result, BrowserSession browser, bool diskFull) {
    const std::string_view failure = failureLine(result.lines);
    std::string message(text::prefix(shownPart(failure), kFailureLineLimit));
    std::string advice = cookieAdvice(result.lines, failure, browser);
    if (advice.empty()) {
        advice = causeAdvice(result.lines, failure, browser, diskFull);
    }
    message += advice;
    message += kFailureHint;
    JobReport report;
    report.status = kFailedStatus;
    report.error = std::move(message);
    return report;
}

} // namespace

std::optional<JobReport> JobReport::of(const JobOutcome& outcome,
                                       const std::optional<std::filesystem::path>& runFolder,
                                       BrowserSession browser, const Findings& findings) {
    if (const auto* failure = std::get_if<LaunchFailure>(&outcome)) {
        JobReport report;
        report.status = kLaunchFailedStatus;
        report.error = std::string(kLaunchFailedError) + failure->description;
        return report;
    }
    const auto& result = std::get<RunResult>(outcome);
    if (result.cancelled) {
        return cancelled(result, runFolder, findings);
    }
    if (result.outputTooLarge) {
        // The run stopped its child itself, so the exit status says nothing.
        JobReport report;
        report.status = kFailedStatus;
        report.error = std::string(kOutputTooLargeError);
        return report;
    }
    std::optional<JobReport> report;
    if (result.signalled) {
        report = ended(result);
    } else if (result.status != 0) {
        report = failed(result, browser, findings.diskFull);
    }
    if (report && runFolder && findings.runFolderRemoved) {
        report->logLine = std::string(kEmptyFolderLog) + runFolder->string();
    }
    return report;
}

} // namespace lumenkite
