/*
 * Tests JobReport::of, which turns the end of a run into the optional report the model shows. For
 * a RunResult it reads the exit status, the captured lines, the cancelled, timedOut, signalled and
 * outputTooLarge flags, the optional run folder, the chosen BrowserSession and Findings such as a
 * full disk; a LaunchFailure has its own overload. The helpers run and tooLarge build RunResults,
 * and each table-driven test loops over its cases under SCOPED_TRACE, so a failing expectation
 * names its case. The cases fix the order of precedence: a cancel or timeout outranks output past
 * the size limit, and that outranks the exit status; a zero exit with no flags gets no report.
 */
#include "model/JobReport.h"

#include <gtest/gtest.h>

#include <csignal>

#include <string>
#include <vector>

namespace lumenkite {
namespace {

// Appended after the shown line of every exit-status failure. The leading newline puts it on a
// line of its own, so the expected errors below are built as shown line + advice + kHint.
constexpr const char* kHint = "\n请检查视频是否公开、网络是否可达；若站点要求登录，可手动选择读取本"
                              "机浏览器登录状态后重新解析。"
                              "地区或 DRM 限制仍可能导致失败。";
// Only its string form is ever checked, in the log line of a cancel. Nothing is created on disk.
const std::filesystem::path kRunFolder = "/home/someone/Downloads/Lumenkite-20261216-230000-ABCDEF";

// Sets only status, lines, cancelled and timedOut. Tests that need signalled or outputTooLarge set
// them on the returned value.
RunResult run(int status, std::vector<std::string> lines = {}, bool cancelled = false,
              bool timedOut = false) {
    RunResult result;
    result.status = status;
    result.cancelled = cancelled;
    result.timedOut = timedOut;
    result.lines = std::move(lines);
    return result;
}

// The two lines match what the runner leaves in the log when it cuts output off (JobRunnerTest's
// flood case ends its log the same way).
RunResult tooLarge(int status, bool cancelled = false) {
    RunResult result = run(status, {"[info] one", "ERROR: 解析结果超出大小限制。"}, cancelled);
    result.outputTooLarge = true;
    return result;
}

// A zero exit gets no report even when a line carries the ERROR: marker, with or without a run
// folder. The caller's completion handles success.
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

// The shown line is the last one containing the exact marker "ERROR:", anywhere in the line. It is
// cut to 1000 characters and followed by the hint.
TEST(JobReport, ANonZeroExitShowsTheLastErrorLineCutTo1000Characters) {
    // 7 + 1493 = 1500 ASCII bytes, so the expected cut keeps "ERROR: " plus 993 x's, 1000 bytes in
    // all.
    const std::string longLine = "ERROR: " + std::string(1493, 'x');
    std::string chinese1500 = "ERROR: ";
    // Each added character is 3 bytes in UTF-8. Starting from 7 bytes, the loop stops at 7 + 1493
    // * 3 = 4486 bytes, exactly 1500 characters. The expected cut at 7 + 993 * 3 = 2986 bytes is
    // 1000 characters, so the limit counts characters and never splits one.
    while (chinese1500.size() < 7 + 1493 * 3) {
        chinese1500 += "错";
    }
    // In the first case the mid-line marker of the third line wins over "ERROR: first", and "four"
    // has no marker. "error:" and "Error:" do not count, so those lines, no output at all, and
    // exit 9 with only a progress line all get the generic sentence before the hint.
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
        {"exit status 9 without an error line",
         {"[download] 5%"},
         9,
         std::string("站点未返回可用视频。") + kHint},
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
        // Unlike a cancel, a failure keeps the progress as it was.
        EXPECT_FALSE(report->clearsProgress) << "what the download showed last stays";
        // There is no log line even though a run folder is given: only cancels and timeouts note
        // the folder.
        EXPECT_FALSE(report->logLine);
    }
}

// browser is the session whose cookies the run was told to read. The advice depends on it as well
// as on the lines.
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
    // Each "could not find ... cookies database" line names the browser whose store is missing.
    // The advice is given only when that name matches the chosen session.
    const std::string firefoxMissing =
        "ERROR: could not find firefox cookies database in '/home/u/.config/mozilla/firefox', "
        "'/home/u/.mozilla/firefox', '/home/u/snap/firefox/common/.mozilla/firefox'";
    const std::string chromiumMissing =
        "ERROR: could not find chromium cookies database in \"/home/u/.config/chromium\"";
    const std::string edgeMissing =
        "ERROR: could not find edge cookies database in \"/home/u/.config/microsoft-edge\"";
    const std::string forbidden = "ERROR: [generic] page: Unable to download webpage: HTTP Error "
                                  "403: Forbidden (caused by <HTTPError 403: Forbidden>)";
    // Shared by every keyring failure of the chromium session. The chrome case expects the same
    // sentence with its own browser name.
    const std::string keyring = "\n无法解密 Chromium 的登录信息：它由系统密钥环保护，而密钥环不可"
                                "用或未解锁。请登录桌面并解锁密钥环后重试，或改选其他浏览器。";
    // The shown text is always the last line, even when an earlier WARNING or ERROR line carries
    // the cause. The keyring cases end on the 403 line yet get keyring advice instead of the 403
    // sentence. A chromium store message with the chrome session, or any message with no session
    // chosen, gets no advice at all.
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
        // The cookies arrived and the site still refused: no cookie advice,
        // only what the refusal means.
        {"signed in and still refused",
         BrowserSession::firefox,
         {forbidden},
         "\n站点拒绝了访问（HTTP 403），所选浏览器的登录状态也未被接受。请在该浏览器中重新登录"
         "网站后再试。"},
        {"another browser's store", BrowserSession::chrome, {chromiumMissing}, ""},
        {"no browser chosen", BrowserSession::none, {firefoxMissing}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The run folder is left out, since these cases check only the error text.
        const auto report = JobReport::of(run(1, c.lines), std::nullopt, c.browser);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, "处理未完成");
        EXPECT_EQ(report->error, c.lines.back() + c.advice + kHint);
    }
}

// browser and diskFull default, so most cases give only lines and advice. diskFull is passed as
// Findings::diskFull.
struct CauseCase {
    const char* name;
    std::vector<std::string> lines;
    // The Chinese sentence between the tool's line and the hint.
    std::string advice;
    BrowserSession browser = BrowserSession::none;
    bool diskFull = false;
};

// Failure lines as yt-dlp 2026.12 prints them (some from runs against
// 127.0.0.1, the site-specific ones from its extractors), each with the
// sentence its cause gets.
TEST(JobReport, AFailureLineWithACauseTheUserCanActOnGetsItsSentenceBeforeTheHint) {
    const std::string noSpace = "\n磁盘空间不足：保存位置所在的磁盘已满。请清理空间或选择其他保存"
                                "位置后重试。";
    const std::string noWrite = "\n无法写入保存位置：没有写入权限或磁盘是只读的。请选择其他保存"
                                "位置后重试。";
    const std::string signIn = "\n站点要求登录或确认年龄：请先用浏览器登录该网站，再选择读取该浏"
                               "览器的登录状态后重新解析。";
    const std::string network = "\n无法连接到站点：请检查网络连接和代理设置后重试。";
    const std::string merge = "\n合并画面与声音失败：ffmpeg 在合并时意外结束。请重新下载。";
    // yt-dlp prints no steps while it prints markers: the progress reports
    // of a picture and a sound fetched apart tell that a merge followed.
    const std::string picture = "LK_PROGRESS:100.0%|   1.00MiB/s|00:00|finished|1048576|1048576|NA|"
                                "1.0|NA|avc1.64001f|none";
    const std::string sound =
        "LK_PROGRESS:100.0%|   1.00MiB/s|00:00|finished|65536|65536|NA|0.2|NA|none|mp4a.40.2";
    const std::string whole =
        "LK_PROGRESS:100.0%|   1.00MiB/s|00:00|finished|65536|65536|NA|0.2|4|avc1.64001f|mp4a.40.2";
    // Identical final lines get different advice from context. "Conversion failed!" after picture
    // and sound gives the no-space sentence only because diskFull is set; after a [Merger] line it
    // gives the merge sentence, and after a [FixupM3u8] line the fix-up sentence. "list index out
    // of range" after progress lines means ffmpeg ended, but as an extractor's own error with no
    // progress it gets no advice.
    const CauseCase cases[] = {
        {"no space while downloading",
         {"ERROR: unable to write data: [Errno 28] No space left on device"},
         noSpace},
        {"no space for the fragment file",
         {"ERROR: [Errno 28] No space left on device: '/d/clip [x].mp4.part-Frag3'"},
         noSpace},
        {"quota", {"ERROR: unable to write data: [Errno 122] Disk quota exceeded"}, noSpace},
        {"a full disk during the merge",
         {picture, sound, "ERROR: Postprocessing: Conversion failed!"},
         noSpace,
         BrowserSession::none,
         true},
        {"no permission",
         {"ERROR: unable to open for writing: [Errno 13] Permission denied: "
          "'/d/clip [x].mp4.part'"},
         noWrite},
        {"read-only",
         {"ERROR: unable to open for writing: [Errno 30] Read-only file system: "
          "'/d/clip [x].mp4.part'"},
         noWrite},
        {"403 for the page",
         {"ERROR: [generic] Unable to download webpage: HTTP Error 403: Forbidden (caused by "
          "<HTTPError 403: Forbidden>)"},
         "\n站点拒绝了访问（HTTP 403）。若该视频需要登录，请先用浏览器登录该网站，再选择读取该"
         "浏览器的登录状态后重新解析。"},
        {"403 for the video data",
         {"ERROR: unable to download video data: HTTP Error 403: Forbidden"},
         "\n站点拒绝了访问（HTTP 403）。若该视频需要登录，请先用浏览器登录该网站，再选择读取该"
         "浏览器的登录状态后重新解析。"},
        {"404",
         {"ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found (caused by "
          "<HTTPError 404: Not Found>)"},
         "\n站点上没有这个地址的内容（HTTP 404）。请检查链接是否完整，视频是否仍在。"},
        {"429",
         {"ERROR: [youtube] dQw4w9WgXcQ: Unable to download API page: HTTP Error 429: Too Many "
          "Requests (caused by <HTTPError 429: Too Many Requests>)"},
         "\n站点认为请求过于频繁（HTTP 429），暂时拒绝访问。请稍等一段时间后再试。"},
        {"format not offered",
         {"ERROR: [generic] clip: Requested format is not available. Use --list-formats for a "
          "list of available formats"},
         "\n站点没有提供所选画质的视频格式。请换一个画质后重试。"},
        {"age confirmation",
         {"ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm your age. This video may be "
          "inappropriate for some users. Use --cookies-from-browser or --cookies for the "
          "authentication. See  https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies"
          "-to-yt-dlp  for how to manually pass cookies"},
         signIn},
        {"not a bot",
         {"ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you\u2019re not a bot. Use "
          "--cookies-from-browser or --cookies for the authentication."},
         signIn},
        {"registered users",
         {"ERROR: [vimeo] 12345: This video is only available for registered users"},
         signIn},
        {"private",
         {"ERROR: [youtube] dQw4w9WgXcQ: Private video. Sign in if you've been granted access to "
          "this video. Use --cookies-from-browser or --cookies for the authentication."},
         "\n这是一个私享视频，只有获得授权的账号才能观看。若你的账号有权限，请先用浏览器登录该网"
         "站，再选择读取该浏览器的登录状态后重新解析。"},
        {"removed",
         {"ERROR: [youtube] dQw4w9WgXcQ: Video unavailable. This video has been removed by the "
          "uploader"},
         "\n该视频已被删除或不再公开，无法下载。"},
        {"region block",
         {"ERROR: [youtube] dQw4w9WgXcQ: Video unavailable. The uploader has not made this video "
          "available in your country"},
         "\n该视频在你所在的地区不可观看（地区限制）。"},
        {"geo restriction",
         {"ERROR: [BiliBili] 123: This video is not available from your location due to geo "
          "restriction. You might want to use a VPN or a proxy server (with --proxy) to "
          "workaround."},
         "\n该视频在你所在的地区不可观看（地区限制）。"},
        {"no name resolution",
         {"ERROR: [generic] Unable to download webpage: <urlopen error [Errno -3] Temporary "
          "failure in name resolution> (caused by TransportError('<urlopen error [Errno -3] "
          "Temporary failure in name resolution>'))"},
         network},
        {"connection refused",
         {"ERROR: [generic] Unable to download webpage: [Errno 111] Connection refused (caused "
          "by TransportError('[Errno 111] Connection refused'))"},
         network},
        {"interrupted from outside",
         {"[download]  12.0% of    1.00MiB", "ERROR: Interrupted by user"},
         "\n下载工具收到了来自外部的中断信号，任务已被结束；这不是站点的问题，可以重新开始。"},
        {"ffmpeg gone in the merge", {picture, sound, "ERROR: list index out of range"}, merge},
        {"ffmpeg cut off in its banner",
         {picture, sound, "ERROR: Postprocessing:   libpostproc    56.  6.100 / 56.  6.100"},
         merge},
        {"the merge announced",
         {"[Merger] Merging formats into \"/d/clip [x].mp4\"",
          "ERROR: Postprocessing: Conversion failed!"},
         merge},
        {"the fix-up failed",
         {"[FixupM3u8] Fixing MPEG-TS in MP4 container of \"/d/clip [x].mp4\"",
          "ERROR: Postprocessing: Conversion failed!"},
         "\n整理视频文件失败：ffmpeg 在处理时意外结束。请重新下载。"},
        {"ffmpeg gone in the fix-up of an HLS stream",
         {whole, "ERROR: list index out of range"},
         "\n整理视频文件失败：ffmpeg 在处理时意外结束。请重新下载。"},
        {"a full disk in the fix-up",
         {whole, "ERROR: Postprocessing: Conversion failed!"},
         noSpace,
         BrowserSession::none,
         true},
        {"an extractor's own index error",
         {"ERROR: [generic] clip: list index out of range; please report this issue on  "
          "https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue "
          "template. Confirm you are on the latest version using  yt-dlp -U"},
         ""},
        {"nothing to act on", {"ERROR: [generic] Unsupported URL: http://127.0.0.1:1/x"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The designated initializer sets only diskFull and leaves the other Findings at their
        // defaults.
        const auto report = JobReport::of(run(1, c.lines), kRunFolder, c.browser,
                                          JobReport::Findings{.diskFull = c.diskFull});
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, "处理未完成");
        EXPECT_EQ(report->error, c.lines.back() + c.advice + kHint);
    }
}

// Progress output rewritten in place leaves carriage returns inside one captured line. The error
// shows only the text after the last one.
TEST(JobReport, AFailureLineIsShownFromItsLastCarriageReturn) {
    // In the first case the marker sits before the carriage return, so it is matched on the whole
    // line, yet the shown part has no marker. In the last case a trailing carriage return does not
    // empty the line: the text before it is shown.
    const struct {
        const char* line;
        const char* shown;
    } cases[] = {
        {"ERROR: \r[download] Got error: HTTP Error 403: Forbidden",
         "[download] Got error: HTTP Error 403: Forbidden"},
        {"[download]  5.0%\r[download] 10.0%\rERROR: unable to write data: [Errno 28] No space "
         "left on device",
         "ERROR: unable to write data: [Errno 28] No space left on device"},
        {"ERROR: fragment 3 not found\r", "ERROR: fragment 3 not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto report = JobReport::of(run(1, {c.line}), kRunFolder);
        ASSERT_TRUE(report);
        ASSERT_TRUE(report->error);
        // starts_with, because the hint follows the shown text.
        EXPECT_TRUE(report->error->starts_with(c.shown)) << *report->error;
        // No carriage return survives anywhere in the error, hint included.
        EXPECT_EQ(report->error->find('\r'), std::string::npos);
    }
}

// Killed by another program, by the user in a terminal or by the system:
// the site did nothing wrong.
TEST(JobReport, ARunEndedByASignalFromOutsideIsSaidToHaveBeenEnded) {
    // With signalled set, status holds the signal number rather than an exit code. The error names
    // the signal and ignores the captured lines, even an ERROR line, and carries no hint.
    const struct {
        int signal;
        std::string error;
    } cases[] = {
        {SIGKILL,
         "下载工具被系统或其他程序结束（SIGKILL），任务未完成。这不是站点的问题，可以重新开"
         "始。"},
        {SIGTERM,
         "下载工具被系统或其他程序结束（SIGTERM），任务未完成。这不是站点的问题，可以重新开"
         "始。"},
        {SIGSEGV, "下载工具意外崩溃（SIGSEGV），任务未完成。请重新开始。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        RunResult result = run(c.signal, {"[download]  40.0% of 1.00MiB", "ERROR: fragment 2"});
        result.signalled = true;
        const auto report = JobReport::of(result, kRunFolder);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, "处理未完成");
        EXPECT_EQ(report->error, c.error);
    }
}

// error is optional because a plain cancel has none, while a timeout has one.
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
    // Exit statuses -1, 130, 0 and 9 make no difference. A timeout arrives with cancelled also set
    // and is still reported as a timeout. The note about unfinished files is appended to the
    // status only when there is a run folder. Output past the size limit loses to the cancel.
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
        // Every cancel and timeout clears the progress, unlike a failure.
        EXPECT_TRUE(report->clearsProgress);
        if (c.runFolder) {
            // The log line names the run folder after a fixed prefix. It is absent when there is
            // no run folder.
            EXPECT_EQ(report->logLine, "未完成目录：" + kRunFolder.string());
        } else {
            EXPECT_FALSE(report->logLine);
        }
    }
}

// Exit statuses 0, 2 and 1 all give the same fixed message, which replaces the ERROR line that
// tooLarge supplies.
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
    // The LaunchFailure overload: the system's description follows a fixed sentence naming the
    // task-host launcher.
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
