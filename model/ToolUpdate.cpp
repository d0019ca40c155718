/*
 * Carries out one yt-dlp update as a chain of steps on the calling thread. It reads the latest
 * release tag and compares it with the copy in use, then honours the release's lock lines. It
 * fetches the sums, signature and tool, verifies them with gpgv and SHA-256, and builds, primes
 * and tests a copy before one rename puts it in place. Any step ends the chain by throwing Stop
 * with an outcome and a log line, which run() turns into a Result. Everything the update downloads
 * or builds goes into one work folder under the user tool folder, which run() removes when it
 * returns.
 */
#include "model/ToolUpdate.h"

#include "model/Uuid.h"
#include "process/ProcessTask.h"
#include "process/ToolDirectory.h"

#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <sstream>
#include <system_error>

namespace lumenkite {

namespace {

using namespace std::chrono_literals;

// Asset names under a release's download path; kToolAsset also names the file inside the copy and
// the line sought in the sums file.
constexpr std::string_view kToolAsset = "yt-dlp";
constexpr std::string_view kSumsAsset = "SHA2-256SUMS";
constexpr std::string_view kSignatureAsset = "SHA2-256SUMS.sig";
constexpr std::string_view kSpecAsset = "_update_spec";

// Size caps for fetches: 1 MiB for the JSON, sums, signature and spec files, and 256 MiB for the
// tool itself.
constexpr std::uint64_t kSmallLimit = 1024ULL * 1024;
constexpr std::uint64_t kToolLimit = 256ULL * 1024 * 1024;
// Time limits: 60 s for each small fetch, 600 s for the tool download, and 300 s for each child
// process run.
constexpr std::chrono::seconds kSmallTimeLimit{60};
constexpr std::chrono::seconds kToolTimeLimit{600};
constexpr std::chrono::seconds kChildTimeLimit{300};

// Work folders carry this prefix so that stale ones can be swept after an hour, while live ones,
// which may belong to other windows, are spared by makeCurrent's sweep.
constexpr std::string_view kIncomingPrefix = ".incoming-";

// The Python the bundled yt-dlp runs on, and the one that compiles the
// bytecode of an updated copy.
constexpr std::string_view kSystemPython = "/usr/bin/python3";

// yt-dlp's own "<variant> <system identifier>" for a zipapp, as its lock
// lines are matched against; asked of the copy in use.
constexpr std::string_view kIdentifierScript = "import sys; sys.path.insert(0, sys.argv[1])\n"
                                               "from yt_dlp.utils import system_identifier\n"
                                               "print('zip', system_identifier())\n";

using Outcome = ToolUpdate::Outcome;

// Thrown by the steps to end the update with an outcome.
struct Stop {
    // An empty logLine adds nothing to the result's log, as for a cancellation.
    Outcome outcome;
    std::string logLine;
};

// Reads the whole file as bytes; an unreadable file yields an empty string rather than an error.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Scans a child's output for either of two phrasings of a full disk, so that runChild can report
// noSpace instead of a generic failure.
bool saysNoSpace(const std::vector<std::string>& lines) {
    return std::ranges::any_of(lines, [](const std::string& line) {
        return line.find("No space left on device") != std::string::npos ||
               line.find("os error 28") != std::string::npos;
    });
}

// Joins the last `count` lines with " / " into one log line, or all of them when there are fewer;
// e.g. lines a, b, c, d with count 2 give "c / d".
std::string lastLines(const std::vector<std::string>& lines, std::size_t count) {
    std::string text;
    for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        if (!text.empty()) {
            text += " / ";
        }
        text += lines[i];
    }
    return text;
}

// Holds the state of one run: the work folder and the release version, both filled in as the steps
// go and read by run() once they end.
class Update {
public:
    // Keeps references to the channel, places and progress callback, so these must outlive run();
    // ToolUpdate::run keeps them alive for the whole call.
    Update(const ReleaseChannel& channel, const ToolUpdate::Places& places,
           ToolUpdate::Services services, std::stop_token stop,
           const std::function<void(const ToolUpdate::Progress&)>& progress)
        : channel_(channel), places_(places), services_(services), stop_(std::move(stop)),
          progress_(progress), tools_(toolDirectory(places.resourceDirectory)),
          userFolder_(userToolFolder(places.dataFolder)) {}

    // A normal return or a Stop gives the outcome; any other exception becomes failed, with its
    // message in the log. The work folder is removed in every case; on success the copy has
    // already been renamed out of it.
    ToolUpdate::Result run() {
        ToolUpdate::Result result;
        try {
            result.outcome = steps();
        } catch (const Stop& stop) {
            result.outcome = stop.outcome;
            if (!stop.logLine.empty()) {
                result.logLines.push_back(stop.logLine);
            }
        } catch (const std::exception& error) {
            // A file-system call that throws (none should) ends the update
            // like any other failure.
            result.outcome = Outcome::failed;
            result.logLines.emplace_back(error.what());
        }
        // work_ stays empty when the update ended before makeWorkFolder chose one, e.g. on a stop
        // during the first report.
        if (!work_.empty()) {
            std::error_code error;
            std::filesystem::remove_all(work_, error);
        }
        // version_ holds the in-use version for alreadyCurrent and the latest version once past
        // that check; it is empty when no tag was read.
        result.version = version_;
        result.message = ToolUpdate::sentence(result.outcome, version_);
        return result;
    }

private:
    Outcome steps() {
        // The copy in use is looked up first, for its version and for the executable that
        // checkLocks asks for a system identifier.
        const YtDlpInUse inUse = ytDlpInUse(places_.resourceDirectory, places_.dataFolder);
        report(ToolUpdate::Step::checking);
        makeWorkFolder();

        const std::string tag = latestTag();
        const std::optional<ToolVersion> latest = ToolVersion::parse(tag);
        if (!latest) {
            throw Stop{Outcome::incomplete, "发布的版本号无法识别：" + tag};
        }
        // A release no newer than the copy in use ends the update here, before any lock check or
        // large fetch; with no known version in use, any parsed release counts as newer.
        if (inUse.version && *latest <= *inUse.version) {
            version_ = inUse.version->text();
            return Outcome::alreadyCurrent;
        }
        // Set before checkLocks, so that later progress reports carry it and checkRuns can compare
        // against it.
        version_ = latest->text();
        // Locks are checked before the downloads, so a locked system fetches only the small spec
        // file.
        checkLocks(inUse, tag, *latest);

        report(ToolUpdate::Step::fetching);
        // The sums and signature come first because they are small: a failure there ends the
        // update before the large tool download.
        const std::filesystem::path sums = fetchSmall(tag, kSumsAsset);
        const std::filesystem::path signature = fetchSmall(tag, kSignatureAsset);
        const std::filesystem::path tool = fetchTool(tag);

        report(ToolUpdate::Step::verifying);
        // The signature vouches for the sums file, and only then is the tool's hash compared with
        // that file, so these two must stay in this order.
        checkSignature(sums, signature);
        checkChecksum(sums, tool);

        report(ToolUpdate::Step::installing);
        // The copy is built inside the work folder and leaves it only through makeCurrent's
        // rename.
        const std::filesystem::path copy = work_ / "copy";
        makeFolder(copy);
        prepare(tool, copy);
        primeSolver(copy);
        checkRuns(copy);
        makeCurrent(copy);
        return Outcome::updated;
    }

    // Checks for a stop both before and after the callback, so a stop requested from inside the
    // callback ends the update before the step begins.
    void report(ToolUpdate::Step step, std::optional<double> fraction = std::nullopt) {
        checkStop();
        if (progress_) {
            progress_(
                ToolUpdate::Progress{.step = step, .version = version_, .fraction = fraction});
        }
        checkStop();
    }

    void checkStop() const {
        if (stop_.stop_requested()) {
            throw Stop{Outcome::cancelled, {}};
        }
    }

    // Turns a set error code into a Stop: a full disk becomes noSpace and anything else becomes
    // failed, with `what` and the system's message in the log.
    static void failOnFilesystem(const std::error_code& error, const std::string& what) {
        if (!error) {
            return;
        }
        throw Stop{error == std::errc::no_space_on_device ? Outcome::noSpace : Outcome::failed,
                   what + "：" + error.message()};
    }

    static void makeFolder(const std::filesystem::path& folder) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        failOnFilesystem(error, "无法建立文件夹 " + folder.string());
    }

    // A folder of its own for everything this update writes, inside the
    // folder the copy is to land in (so the final rename stays on one file
    // system). Folders that earlier updates left when the application
    // ended half-way are removed once they are an hour old: a younger one
    // may belong to another window at work.
    void makeWorkFolder() {
        makeFolder(userFolder_);
        std::error_code error;
        const auto now = std::filesystem::file_time_type::clock::now();
        // An error opening the folder leaves the loop with nothing to do, and each removal ignores
        // its own errors, so the sweep never ends the update.
        for (const auto& entry : std::filesystem::directory_iterator(userFolder_, error)) {
            const std::string name = entry.path().filename().string();
            std::error_code timeError;
            const auto written = entry.last_write_time(timeError);
            // Entries whose write time cannot be read are left alone.
            if (name.starts_with(kIncomingPrefix) && !timeError && now - written > 1h) {
                std::error_code ignored;
                std::filesystem::remove_all(entry.path(), ignored);
            }
        }
        // A random name keeps two windows that update at the same time from sharing a folder.
        work_ = userFolder_ / (std::string(kIncomingPrefix) + Uuid::random().text());
        makeFolder(work_);
    }

    // Maps each fetcher failure to an outcome: network errors and time-outs mean noNetwork, server
    // errors and oversize bodies mean incomplete, and a full disk means noSpace. Stop is checked
    // on both sides of the blocking call.
    void fetch(const std::string& url, const std::filesystem::path& file, std::uint64_t limit,
               std::chrono::seconds timeLimit, const ReleaseFetcher::Progress& progress) {
        checkStop();
        const ReleaseFetcher::Result fetched =
            services_.fetcher.fetch(url, file, limit, timeLimit, stop_, progress);
        checkStop();
        using Failure = ReleaseFetcher::Failure;
        switch (fetched.failure) {
        case Failure::none:
            return;
        case Failure::cancelled:
            throw Stop{Outcome::cancelled, {}};
        case Failure::noSpace:
            throw Stop{Outcome::noSpace, url + "：" + fetched.detail};
        case Failure::server:
        case Failure::tooLarge:
            throw Stop{Outcome::incomplete, url + "：" + fetched.detail};
        case Failure::network:
        case Failure::timedOut:
            throw Stop{Outcome::noNetwork, url + "：" + fetched.detail};
        case Failure::writeFailed:
            break;
        }
        // Reached for writeFailed, and for any failure value the switch does not name.
        throw Stop{Outcome::failed, url + "：" + fetched.detail};
    }

    // The base is joined with no separator of its own, so downloadBase must end in a slash.
    std::string assetURL(const std::string& tag, std::string_view asset) const {
        return channel_.downloadBase + tag + "/" + std::string(asset);
    }

    // Fetches the channel's latest-release JSON into the work folder and takes its tag_name;
    // unparsable JSON or a missing or empty tag ends the update as incomplete.
    std::string latestTag() {
        const std::filesystem::path file = work_ / "latest.json";
        fetch(channel_.latestURL, file, kSmallLimit, kSmallTimeLimit, {});
        const std::optional<std::string> tag = release::latestTag(readFile(file));
        if (!tag) {
            throw Stop{Outcome::incomplete, "发布信息中没有版本号：" + channel_.latestURL};
        }
        return *tag;
    }

    std::filesystem::path fetchSmall(const std::string& tag, std::string_view asset) {
        std::filesystem::path file = work_ / asset;
        fetch(assetURL(tag, asset), file, kSmallLimit, kSmallTimeLimit, {});
        return file;
    }

    std::filesystem::path fetchTool(const std::string& tag) {
        // The tool goes into a subfolder of its own under the asset's name, apart from the small
        // files at the top of the work folder.
        std::filesystem::path file = work_ / "download" / kToolAsset;
        makeFolder(file.parent_path());
        fetch(assetURL(tag, kToolAsset), file, kToolLimit, kToolTimeLimit,
              [this](std::uint64_t received, std::optional<std::uint64_t> total) {
                  // A fraction is reported only when the server gave a non-zero total. The ratio
                  // is capped at 1, so 300 bytes received of an announced 200 still reports 1.0.
                  if (total && *total > 0 && progress_) {
                      progress_(ToolUpdate::Progress{
                          .step = ToolUpdate::Step::fetching,
                          .version = version_,
                          .fraction = std::min(1.0, static_cast<double>(received) /
                                                        static_cast<double>(*total))});
                  }
              });
        return file;
    }

    // How a child run ended; launchError is set instead of a meaningful result when the launcher
    // could not start the child.
    struct Child {
        RunResult result;
        std::string launchError;
        // Success needs all three: the child launched, was not cancelled, and exited with status
        // 0.
        bool succeeded() const {
            return launchError.empty() && !result.cancelled && result.status == 0;
        }
    };

    // Runs `program` through the launcher, as every tool run goes.
    Child runChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   std::vector<std::string> environment = {}) {
        checkStop();
        // Shared with the stop callback, which may call cancel from another thread while run()
        // blocks.
        const std::shared_ptr<ProcessTask> task = ProcessTask::create();
        Child child;
        {
            // Registered only for the length of the run: leaving the block unregisters it, so a
            // later stop cannot reach a finished task.
            const std::stop_callback onStop(stop_, [task] { task->cancel(CancelReason::user); });
            // The real program and its arguments become the arguments of task-host, which runs
            // them.
            std::vector<std::string> all{program.string()};
            all.insert(all.end(), arguments.begin(), arguments.end());
            try {
                // The per-line callback ignores output; the lines are read from the result
                // afterwards.
                child.result = task->run(tools_ / "task-host", all,
                                         RunOptions{.grouped = true,
                                                    .timeLimit = kChildTimeLimit,
                                                    .environment = std::move(environment)},
                                         [](std::string_view) {});
            } catch (const LaunchError& error) {
                child.launchError = error.what();
            }
        }
        checkStop();
        // A full disk named anywhere in the output ends the whole update as noSpace, whatever the
        // exit status, and the last two lines go into the log.
        if (saysNoSpace(child.result.lines)) {
            throw Stop{Outcome::noSpace,
                       program.filename().string() + "：" + lastLines(child.result.lines, 2)};
        }
        return child;
    }

    // Picks one reason for the log: the launch error first, then a time-out, and otherwise the
    // exit status with the last three output lines.
    static std::string describe(const Child& child) {
        if (!child.launchError.empty()) {
            return child.launchError;
        }
        if (child.result.timedOut) {
            return "超时";
        }
        return "退出状态 " + std::to_string(child.result.status) + "：" +
               lastLines(child.result.lines, 3);
    }

    // Fetches _update_spec and has the system Python, with the copy in use on its path, print the
    // identifier. The last output line is then matched against the lock lines, and an identifier
    // that cannot be read fails the update.
    void checkLocks(const YtDlpInUse& inUse, const std::string& tag, const ToolVersion& latest) {
        const std::filesystem::path specFile = fetchSmall(tag, kSpecAsset);
        const Child identify =
            runChild(std::string(kSystemPython),
                     {"-I", "-c", std::string(kIdentifierScript), inUse.executable.string()});
        if (!identify.succeeded() || identify.result.lines.empty()) {
            throw Stop{Outcome::failed, "无法读取本系统的标识：" + describe(identify)};
        }
        const std::optional<std::string> lock = release::lockedAt(
            readFile(specFile), channel_.repository, identify.result.lines.back());
        if (!lock) {
            return;
        }
        const std::optional<ToolVersion> limit = ToolVersion::parse(*lock);
        // A lock whose tag cannot be parsed, or that is older than the latest release, ends the
        // update as locked. A lock at or beyond the latest release lets it go on.
        if (!limit || *limit < latest) {
            throw Stop{Outcome::locked, "_update_spec 把本系统限制在 " + *lock + "：" +
                                            identify.result.lines.back()};
        }
    }

    // Writes the channel's keyring to a file and lets gpgv check the detached signature over the
    // sums file against that keyring alone; any failure to verify gives badSignature.
    void checkSignature(const std::filesystem::path& sums, const std::filesystem::path& signature) {
        const std::filesystem::path keyring = work_ / "trusted.gpg";
        {
            std::ofstream out(keyring, std::ios::binary);
            out.write(channel_.keyring.data(),
                      static_cast<std::streamsize>(channel_.keyring.size()));
            if (!out.flush()) {
                // errno after the failed flush is taken as the reason: ENOSPC gives noSpace, and
                // anything else gives failed.
                throw Stop{errno == ENOSPC ? Outcome::noSpace : Outcome::failed,
                           "无法写入 " + keyring.string()};
            }
        }
        // A home of its own: nothing of the user's GnuPG set-up takes part.
        const std::filesystem::path home = work_ / "gnupg";
        makeFolder(home);
        std::error_code error;
        // Restricts the private home to its owner.
        std::filesystem::permissions(home, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
        const Child gpgv =
            runChild("/usr/bin/gpgv", {"--homedir", home.string(), "--keyring", keyring.string(),
                                       signature.string(), sums.string()});
        if (!gpgv.succeeded()) {
            throw Stop{Outcome::badSignature, "gpgv：" + describe(gpgv)};
        }
    }

    // Takes the expected hash from the yt-dlp line of the verified sums and compares it with the
    // digest of the download. Both are lower-case hex, so plain string equality is enough.
    void checkChecksum(const std::filesystem::path& sums, const std::filesystem::path& tool) {
        const std::optional<std::string> expected =
            release::checksumFor(readFile(sums), kToolAsset);
        if (!expected) {
            throw Stop{Outcome::badChecksum, "SHA2-256SUMS 中没有 yt-dlp 一行"};
        }
        const std::optional<std::string> actual = services_.digest.sha256(tool);
        // An unreadable download counts as a mismatch, and the log shows both values.
        if (!actual || *actual != *expected) {
            throw Stop{Outcome::badChecksum, "yt-dlp 的 SHA-256 为 " +
                                                 actual.value_or("（无法读取）") +
                                                 "，签名的清单为 " + *expected};
        }
    }

    // The zipapp as the bundled one is made: bytecode compiled by the
    // system's Python inside the archive, and the challenge solver's
    // library beside it.
    void prepare(const std::filesystem::path& tool, const std::filesystem::path& copy) {
        // The script in the resource directory writes the zipapp to copy/yt-dlp and the solver
        // library beside it; any failure means the new release does not run here.
        const Child made = runChild(
            std::string(kSystemPython),
            {"-I", (places_.resourceDirectory / "make-ytdlp-zipapp.py").string(), tool.string(),
             (copy / kToolAsset).string(), "--solver", (copy / "yt.solver.deno.lib.js").string()});
        if (!made.succeeded()) {
            throw Stop{Outcome::doesNotRun, "make-ytdlp-zipapp.py：" + describe(made)};
        }
    }

    // A deno cache for the copy's solver: it starts as a copy of the bundled
    // cache's packages, and deno then fetches, with the registry's integrity
    // checks, the exact versions the new solver names that it lacks. The
    // copy counts only when the solver then loads from cached modules alone,
    // as yt-dlp runs it.
    void primeSolver(const std::filesystem::path& copy) {
        // The cache lives inside the copy, so it moves with the final rename.
        const std::filesystem::path cache = copy / "deno-cache";
        const std::filesystem::path bundled = places_.resourceDirectory / "deno" / "cache" / "npm";
        makeFolder(cache);
        std::error_code error;
        // Without a bundled cache, deno must fetch every package the solver needs.
        if (std::filesystem::is_directory(bundled, error)) {
            std::filesystem::copy(bundled, cache / "npm", std::filesystem::copy_options::recursive,
                                  error);
            failOnFilesystem(error, "无法复制 deno 缓存");
        }
        const std::filesystem::path deno = places_.resourceDirectory / "deno" / "deno";
        const std::string solver = (copy / "yt.solver.deno.lib.js").string();
        // Points deno at the copy's own cache, turns off its update check, and trusts both the
        // system's store and deno's built-in root store.
        std::vector<std::string> environment{"DENO_DIR=" + cache.string(), "DENO_NO_UPDATE_CHECK=1",
                                             "DENO_TLS_CA_STORE=system,mozilla"};
        // deno cache, with no config or lock file, fetches whatever is missing into the cache.
        const Child fetched = runChild(
            deno,
            {"cache", "--quiet", "--node-modules-dir=none", "--no-config", "--no-lock", solver},
            environment);
        if (!fetched.succeeded()) {
            throw Stop{Outcome::solverNotReady, "deno cache：" + describe(fetched)};
        }
        // --cached-only together with --no-remote makes the load fail if any module is still
        // missing.
        const Child loaded = runChild(deno,
                                      {"run", "--ext=js", "--no-code-cache", "--no-prompt",
                                       "--no-remote", "--no-lock", "--node-modules-dir=none",
                                       "--no-config", "--cached-only", solver},
                                      environment);
        // Any output at all while loading the solver counts as failure, just as a non-zero exit
        // does.
        if (!loaded.succeeded() || !loaded.result.lines.empty()) {
            throw Stop{Outcome::solverNotReady, "deno run --cached-only：" + describe(loaded)};
        }
    }

    // `--version` through the launcher, as a parse will run it.
    void checkRuns(const std::filesystem::path& copy) {
        // Runs the copy with the cache variable pointing at its own cache. Its last output line
        // must equal the release's version text exactly, e.g. a release tagged T passes only when
        // --version ends with the line T.
        const Child ran =
            runChild(copy / kToolAsset, {"--version"},
                     {std::string(kDenoCacheVariable) + "=" + (copy / "deno-cache").string()});
        if (!ran.succeeded() || ran.result.lines.empty() || ran.result.lines.back() != version_) {
            throw Stop{Outcome::doesNotRun, "yt-dlp --version：" + describe(ran)};
        }
    }

    // One rename makes the copy current; older copies go afterwards.
    void makeCurrent(const std::filesystem::path& copy) {
        checkStop();
        // The copy is named after its version, in the user tool folder beside the work folder.
        const std::filesystem::path target = userFolder_ / version_;
        std::error_code error;
        // An unfinished folder of this version (it was never chosen: a copy
        // of this version would be in use) is in the way of the rename.
        if (std::filesystem::exists(target, error)) {
            // An existing folder is renamed aside under a random name rather than removed, so the
            // rename that follows cannot fail on it; the sweep below removes it.
            std::filesystem::rename(
                target, userFolder_ / (".set-aside-" + version_ + "-" + Uuid::random().text()),
                error);
            failOnFilesystem(error, "无法移开 " + target.string());
        }
        // This single rename makes the copy current; after it the update has succeeded, whatever
        // the sweep does.
        std::filesystem::rename(copy, target, error);
        failOnFilesystem(error, "无法启用 " + target.string());
        // Removes every other entry except work folders: older copies and set-aside folders.
        // Errors are ignored, and an iterator error ends the sweep early.
        for (const auto& entry : std::filesystem::directory_iterator(userFolder_, error)) {
            // Another window's update at work keeps its folder.
            if (entry.path() != target && entry.path() != work_ &&
                !entry.path().filename().string().starts_with(kIncomingPrefix)) {
                std::error_code ignored;
                std::filesystem::remove_all(entry.path(), ignored);
            }
        }
    }

    // References, held as the constructor received them, and valid only while ToolUpdate::run's
    // arguments live.
    const ReleaseChannel& channel_;
    const ToolUpdate::Places& places_;
    ToolUpdate::Services services_;
    std::stop_token stop_;
    const std::function<void(const ToolUpdate::Progress&)>& progress_;
    // The Tools folder of the resource directory, where task-host lives.
    std::filesystem::path tools_;
    std::filesystem::path userFolder_;
    // Empty until makeWorkFolder sets it; run() removes the folder when it is set.
    std::filesystem::path work_;
    // Empty until a tag is read; sent with every progress call and returned in the result.
    std::string version_;
};

} // namespace

// Builds a one-off Update whose references point to this call's arguments.
ToolUpdate::Result ToolUpdate::run(const ReleaseChannel& channel, const Places& places,
                                   Services services, std::stop_token stop,
                                   const std::function<void(const Progress&)>& progress) {
    return Update(channel, places, services, std::move(stop), progress).run();
}

// Only updated, alreadyCurrent and locked name the version; failed, and any value the switch does
// not name, get the generic failure sentence.
std::string ToolUpdate::sentence(Outcome outcome, const std::string& version) {
    switch (outcome) {
    case Outcome::updated:
        return "yt-dlp 已更新到 " + version + "。";
    case Outcome::alreadyCurrent:
        return "yt-dlp 已是最新版本（" + version + "）。";
    case Outcome::locked:
        return "yt-dlp 的发布方不建议在此系统上更新到 " + version + "，未作任何更改。";
    case Outcome::noNetwork:
        return "无法连接 yt-dlp 的发布站点，请检查网络后重试。未作任何更改。";
    case Outcome::incomplete:
        return "yt-dlp 的发布站点未给出完整的发布文件，未作任何更改。";
    case Outcome::badSignature:
        return "yt-dlp 发布文件的签名无效，未作任何更改。";
    case Outcome::badChecksum:
        return "下载的 yt-dlp 与签名的校验值不符，未作任何更改。";
    case Outcome::doesNotRun:
        return "新版 yt-dlp 无法在此系统上运行，未作任何更改。";
    case Outcome::solverNotReady:
        return "无法为新版 yt-dlp 准备 JavaScript 组件，未作任何更改。";
    case Outcome::noSpace:
        return "磁盘空间不足，无法更新 yt-dlp，未作任何更改。";
    case Outcome::cancelled:
        return "已取消更新 yt-dlp，未作任何更改。";
    case Outcome::failed:
        break;
    }
    return "更新 yt-dlp 失败，未作任何更改。";
}

namespace release {

// Any JSON error, or a tag_name that is missing, not a string or empty, gives nothing.
std::optional<std::string> latestTag(std::string_view json) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(json.data(), json.size()).get(root) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    std::string_view tag;
    if (root["tag_name"].get_string().get(tag) != simdjson::SUCCESS || tag.empty()) {
        return std::nullopt;
    }
    return std::string(tag);
}

std::optional<std::string> checksumFor(std::string_view sums, std::string_view asset) {
    std::istringstream lines{std::string(sums)};
    std::string line;
    while (std::getline(lines, line)) {
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        const std::size_t space = line.find(' ');
        // A valid line has its first space right after 64 characters, the length of a hex SHA-256,
        // and at least one character after that space; other lines are skipped.
        if (space != 64 || line.size() < space + 2) {
            continue;
        }
        std::string_view name = std::string_view(line).substr(space + 1);
        // One leading space or '*' is dropped, so "<hex>  yt-dlp" and "<hex> *yt-dlp" both give
        // the name yt-dlp.
        if (name.starts_with(' ') || name.starts_with('*')) {
            name.remove_prefix(1);
        }
        std::string hex = line.substr(0, space);
        // Upper-case hex is lowered, so the result compares equal to a lower-case digest.
        std::ranges::transform(hex, hex.begin(), [](char c) {
            return static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
        });
        // The first line with an exact name and an all-hex hash wins; a matching line that has a
        // stray character is skipped and the search goes on.
        if (name == asset && std::ranges::all_of(hex, [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
            })) {
            return hex;
        }
    }
    return std::nullopt;
}

std::optional<std::string> lockedAt(std::string_view lockFile, std::string_view repository,
                                    std::string_view identifier) {
    std::vector<std::string> lines;
    std::istringstream in{std::string(lockFile)};
    for (std::string line; std::getline(in, line);) {
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        lines.push_back(line);
    }
    // If any lockV2 line exists, only lockV2 lines for this repository count and plain lock lines
    // are ignored; otherwise only plain lock lines count.
    const bool second =
        std::ranges::any_of(lines, [](const std::string& l) { return l.starts_with("lockV2 "); });
    const std::string prefix = second ? "lockV2 " + std::string(repository) + " " : "lock ";
    for (const std::string& line : lines) {
        if (!line.starts_with(prefix)) {
            continue;
        }
        // The rest reads "<tag> <pattern>", split at its first space, so the pattern may hold
        // further spaces.
        const std::string rest = line.substr(prefix.size());
        const std::size_t space = rest.find(' ');
        if (space == std::string::npos) {
            continue;
        }
        const std::string tag = rest.substr(0, space);
        const std::string pattern = rest.substr(space + 1);
        bool matches = true;
        try {
            // Python's re.match: anchored at the start only.
            matches = std::regex_search(std::string(identifier), std::regex(pattern),
                                        std::regex_constants::match_continuous);
        } catch (const std::regex_error&) {
            matches = true;
        }
        // The first matching line whose tag parses is the answer; a matching line with an
        // unparsable tag is skipped.
        if (matches && ToolVersion::parse(tag)) {
            return tag;
        }
    }
    return std::nullopt;
}

} // namespace release

} // namespace lumenkite
