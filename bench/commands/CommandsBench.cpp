// Prints a markdown table of figures, each against a baseline measured in
// the same run, with the ratio and the goal it must meet.
#include "bench/Processors.h"
#include "commands/Text.h"
#include "commands/VideoInfo.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared here for posix_spawn, which takes the environment to hand to the child explicitly;
// passing this process's own gives python3 the same variables.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// --- A yt-dlp-like metadata document, the same bytes on every run. -------

class Generator {
public:
    // Builds one JSON object by appending to a single string. Formats are added until the text
    // reaches nine tenths of targetBytes, and a fixed trailer of thumbnails, description, tags and
    // headers follows, so the result usually ends somewhat above the target. Every random part
    // comes from next(), so reordering any call changes all later bytes.
    std::string document(std::size_t targetBytes) {
        std::string out = "{";
        field(out, "id", "dQw4w9WgXcQ");
        // A non-ASCII title, so the decoder has to handle multi-byte UTF-8 inside a string value.
        field(out, "title", "【官方】城市夜景延时摄影 4K 合集 — 第 12 集：上海 · 外滩");
        out += R"("formats":[)";
        // The size is checked before each format, so the last one can carry the text past nine
        // tenths by one whole format. For the 3 MiB target the loop stops once the size reaches
        // 3145728 * 9 / 10 = 2831155 bytes.
        for (int i = 0; out.size() < targetBytes * 9 / 10; ++i) {
            if (i > 0) {
                out += ',';
            }
            format(out, i);
        }
        out += "],";
        out += R"("thumbnails":[)";
        // Forty thumbnails, with preferences running from -40 up to -1.
        for (int i = 0; i < 40; ++i) {
            out += (i > 0 ? "," : "");
            out += R"({"url":")" + url("i.ytimg.com", 120) + R"(","preference":)" +
                   std::to_string(-40 + i) + R"(,"id":")" + std::to_string(i) + R"(","height":)" +
                   std::to_string(90 + i * 10) + R"(,"width":)" + std::to_string(120 + i * 16) +
                   "}";
        }
        out += "],";
        field(out, "description", description());
        out += R"("tags":["夜景","延时摄影","上海","4K","travel","timelapse"],)";
        // 98765432101 is above the 32-bit range, and null appears as a value, so the decoder meets
        // both.
        out += R"("chapters":null,"like_count":123456,"view_count":98765432101,)";
        out += R"("subtitles":{"zh-Hans":[{"ext":"vtt","url":")" + url("www.youtube.com", 300) +
               R"(","name":"中文（简体）"}]},)";
        field(out, "extractor", "youtube");
        field(out, "extractor_key", "Youtube");
        out += R"("is_live":false,"was_live":false,"duration":3725.5,"_type":"video",)";
        out += R"("http_headers":)" + headers() + ",";
        out += R"("epoch":1718000000,"_version":{"version":"2026.01.01","release_git_head":null}})";
        return out;
    }

private:
    // A linear congruential step whose modulus is 2^32, by unsigned wraparound. Only the upper 24
    // bits are returned, because the low bits of such a generator repeat with short periods.
    std::uint32_t next() {
        state_ = state_ * 1664525U + 1013904223U;
        return state_ >> 8U;
    }

    std::string token(std::size_t length) {
        static constexpr char kAlphabet[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
        std::string out;
        for (std::size_t i = 0; i < length; ++i) {
            // The alphabet holds exactly 64 characters plus its terminating null, so % 64 reaches
            // each character and never the null.
            out += kAlphabet[next() % 64];
        }
        return out;
    }

    // queryBytes bounds the whole address, host included. Each loop pass adds 1 + 4 + 1 + 24 + 3 +
    // 8 = 41 bytes, so the result ends up to 40 bytes past queryBytes.
    std::string url(const char* host, std::size_t queryBytes) {
        std::string out = std::string("https://") + host + "/videoplayback?expire=1718" +
                          std::to_string(next() % 100000) + "&ei=" + token(20);
        while (out.size() < queryBytes) {
            out += '&';
            out += token(4);
            out += '=';
            out += token(24);
            out += "%2C";
            out += token(8);
        }
        return out;
    }

    static std::string headers() {
        return R"({"User-Agent":"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36","Accept":"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8","Accept-Language":"zh-CN,zh;q=0.9,en;q=0.8","Sec-Fetch-Mode":"navigate"})";
    }

    std::string description() {
        std::string out;
        for (int i = 0; i < 60; ++i) {
            out += "第" + std::to_string(i) + "段：夜幕降临，黄浦江两岸灯火通明。\\n";
            out += "Follow us: https://example.com/" + token(10) + " \\u2014 ";
        }
        return out;
    }

    // The height cycles through eight values, and the width follows as height * 16 / 9: 1080 gives
    // 1920, and 144 gives 256.
    void format(std::string& out, int i) {
        static constexpr int kHeights[] = {144, 240, 360, 480, 720, 1080, 1440, 2160};
        const int height = kHeights[i % 8];
        out += "{";
        field(out, "format_id", std::to_string(100 + i) + "-" + token(3));
        field(out, "format_note", std::to_string(height) + "p 高清");
        field(out, "url", url("rr3---sn-ab5l6nrz.googlevideo.com", 1200));
        field(out, "manifest_url", url("manifest.googlevideo.com", 300));
        field(out, "ext", i % 3 == 0 ? "webm" : "mp4");
        field(out, "vcodec", i % 3 == 0 ? "vp09.00.51.08" : "avc1.640028");
        field(out, "acodec", i % 4 == 0 ? "mp4a.40.2" : "none");
        // The two parts of tbr are joined without zero-padding, so a remainder of 7 gives a value
        // such as "1234.7".
        out += R"("width":)" + std::to_string(height * 16 / 9) + R"(,"height":)" +
               std::to_string(height) + R"(,"fps":)" + (i % 2 == 0 ? "30" : "59.94") +
               R"(,"tbr":)" + std::to_string(next() % 10000) + "." + std::to_string(next() % 1000) +
               R"(,"filesize":)" + std::to_string(1000000 + next()) + R"(,"quality":)" +
               std::to_string(i % 10) +
               R"(,"has_drm":false,"source_preference":-1,"language":null,"preference":null,)";
        out += R"("http_headers":)" + headers() + ",";
        out += R"("downloader_options":{"http_chunk_size":10485760},)";
        out += R"("fragments":[)";
        for (int f = 0; f < 12; ++f) {
            out += (f > 0 ? "," : "");
            out += R"({"url":")" + url("rr3---sn-ab5l6nrz.googlevideo.com", 160) +
                   R"(","duration":5.005})";
        }
        out += "]}";
    }

    // The value is inserted without escaping, so callers must pass text that is already valid
    // inside a JSON string. Every field ends with a comma, which is why document() always follows
    // one with further members.
    static void field(std::string& out, const char* key, const std::string& value) {
        out += "\"";
        out += key;
        out += "\":\"" + value + "\",";
    }

    // A fixed seed is what makes every run produce the same document.
    std::uint32_t state_ = 20240611;
};

// --- Timing. ---------------------------------------------------------------

// The times of `repeats` runs of `work`, fastest first.
std::vector<double> sortedSeconds(int repeats, const std::function<void()>& work) {
    // Each call to work is timed on its own with the steady clock. repeats must be at least one,
    // because both callers below index into the result.
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times;
}

double medianSeconds(int repeats, const std::function<void()>& work) {
    const std::vector<double> times = sortedSeconds(repeats, work);
    // With 31 runs this picks index 15, the true middle. With an even count it takes the upper of
    // the two middle values.
    return times[times.size() / 2];
}

// The fastest of `repeats` runs: for work that only computes, anything the
// machine does meanwhile can only add time, and the fastest run is the one it
// disturbed least. Used for the decode against Python's, which run one after
// the other rather than side by side.
double fastestSeconds(int repeats, const std::function<void()>& work) {
    return sortedSeconds(repeats, work).front();
}

// Standard output of a program, run without a shell.
std::optional<std::string> capture(const std::vector<std::string>& arguments) {
    int fds[2];
    // With close-on-exec set, neither end of the pipe survives exec. Only the dup2 copy on
    // descriptor 1 does, because a duplicated descriptor does not carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // posix_spawn wants mutable char*, so the arguments are copied and pointers are taken into the
    // copies.
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // argv[0] is used as the path and PATH is not searched, so callers must pass a full path such
    // as /usr/bin/python3.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end. Otherwise read would never see end of file, since the
    // pipe would still have a writer.
    close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    // Reads until end of file or an error, retrying after EINTR. If the spawn failed, nothing is
    // read at all.
    while (spawned == 0 &&
           ((n = read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))) {
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fds[0]);
    int status = 0;
    // Spawn failure, a failed wait, death by signal or a nonzero exit all yield nullopt, and any
    // output already read is dropped.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return out;
}

// ours and baseline are seconds per operation. goal is the smallest baseline/ours ratio that
// counts as met.
struct Row {
    std::string figure;
    double ours;
    double baseline;
    std::string baselineName;
    double goal;
};

std::string milliseconds(double seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f ms", seconds * 1e3);
    return buffer;
}

std::string microseconds(double seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f µs", seconds * 1e6);
    return buffer;
}

// Counting the characters of one log line the obvious way: a new iterator
// over a UTF-16 copy on every call.
std::size_t naiveCount(const std::string& utf8) {
    // Converts to UTF-16 and creates a character break iterator in the root locale on every call,
    // then counts the boundaries after the first, which is the number of grapheme clusters. An
    // empty string gives zero.
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    it->setText(text);
    std::size_t n = 0;
    it->first();
    while (it->next() != icu::BreakIterator::DONE) {
        ++n;
    }
    return n;
}

} // namespace

int main() {
    Generator generator;
    // The target is 3 MiB. The pid in the file name keeps concurrent runs from writing the same
    // file.
    const std::string json = generator.document(3 * 1024 * 1024);
    const fs::path file =
        fs::temp_directory_path() / ("lk-bench-" + std::to_string(getpid()) + ".json");
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before python3 reads it.
    std::ofstream(file, std::ios::binary) << json;

    // One decode before any timing checks the document and also warms caches.
    if (!lumenkite::VideoInfo::decode(json)) {
        std::fprintf(stderr, "the generated document does not decode\n");
        return 1;
    }
    constexpr int kRepeats = 31;
    // Five blocks, ours and Python's in turn, so that both meet the same
    // stretches of the machine's load; each side keeps its fastest run. Ours
    // are timed in batches of 31 decodes, about as long as one of Python's
    // loads: a host that gives a processor half of its time does so in
    // slices of milliseconds, and a single decode of well under one could
    // fall into a full-speed slice where no load of Python's could.
    constexpr int kBlocks = 5;
    constexpr int kBatches = 7;
    constexpr int kPythonRepeats = 7;
    // The script loads the data once untimed, then times seven single loads and prints the
    // fastest, in seconds.
    const std::string script = "import json, sys, timeit\n"
                               "data = open(sys.argv[1], 'rb').read()\n"
                               "json.loads(data)\n"
                               "times = timeit.repeat(lambda: json.loads(data), number=1, repeat=" +
                               std::to_string(kPythonRepeats) +
                               ")\n"
                               "print(min(times))\n";
    // Both figures start at infinity, so the first block's values always replace them.
    double ours = std::numeric_limits<double>::infinity();
    double pythonSeconds = std::numeric_limits<double>::infinity();
    for (int block = 0; block < kBlocks; ++block) {
        // On the processor that is fastest now, this process and the python3
        // it starts alike: some of this machine's processors run at half
        // speed for minutes at a time.
        if (const auto fast = lumenkite::bench::fastProcessorsNow(1); !fast.empty()) {
            lumenkite::bench::pinTo(fast.front());
        }
        // The fastest of seven batches, each batch running 31 decodes. A batch of 31 ms gives 1 ms
        // per decode.
        const double batch = fastestSeconds(kBatches, [&] {
            for (int i = 0; i < kRepeats; ++i) {
                // Aborting keeps a failing decode from ever being timed as a fast one.
                if (!lumenkite::VideoInfo::decode(json)) {
                    std::abort();
                }
            }
        });
        ours = std::min(ours, batch / kRepeats);
        const std::optional<std::string> python =
            capture({"/usr/bin/python3", "-c", script, file.string()});
        if (!python) {
            // The temporary file is removed before this early return as well.
            fs::remove(file);
            std::fprintf(stderr, "python3 did not run\n");
            return 1;
        }
        // strtod reads the printed decimal and stops at the trailing newline.
        pythonSeconds = std::min(pythonSeconds, std::strtod(python->c_str(), nullptr));
    }
    fs::remove(file);

    std::vector<Row> rows;
    char size[64];
    // The size is given in decimal megabytes, so a document of 3145728 bytes or more shows as at
    // least 3.15 MB.
    std::snprintf(size, sizeof size, "%.2f MB", static_cast<double>(json.size()) / 1e6);
    // Met when python3's load takes at least ten times as long as our decode.
    rows.push_back({"VideoInfo::decode, " + std::string(size) + " metadata document", ours,
                    pythonSeconds, "python3 json.loads", 10.0});

    const struct {
        const char* name;
        std::string line;
    } lines[] = {
        {"graphemeCount, 2000-character ASCII log line",
         std::string(1000, 'x') + "[download]  45.3% of 12.34MiB at 1.2MiB/s" +
             std::string(958, '-')},
        {"graphemeCount, 2000-character Chinese log line",
         [] {
             std::string s;
             for (int i = 0; i < 1000; ++i) {
                 // One thousand repetitions of two characters: 2000 characters in 6000 bytes of
                 // UTF-8.
                 s += "下载";
             }
             return s;
         }()},
    };
    for (const auto& l : lines) {
        constexpr int kCalls = 2000;
        // Adding every count into sink means each call's result is used. A run whose counts are
        // all zero ends with status 1.
        std::size_t sink = 0;
        // The median of 31 runs of 2000 calls, divided by 2000 below to give the time per call.
        const double fast = medianSeconds(kRepeats, [&] {
            for (int i = 0; i < kCalls; ++i) {
                sink += lumenkite::text::graphemeCount(l.line);
            }
        });
        const double slow = medianSeconds(kRepeats, [&] {
            for (int i = 0; i < kCalls; ++i) {
                sink += naiveCount(l.line);
            }
        });
        if (sink == 0) {
            return 1;
        }
        // Met when the per-call iterator is at least five times slower than graphemeCount.
        rows.push_back({l.name, fast / kCalls, slow / kCalls, "new ICU iterator per call", 5.0});
    }

    std::printf("| figure | ours (median) | baseline (median) | ratio | goal | met |\n");
    std::printf("|---|---|---|---|---|---|\n");
    bool allMet = true;
    for (const Row& row : rows) {
        // A baseline of 12 ms against ours at 1 ms gives 12.0×, which meets a goal of 10.
        const double ratio = row.baseline / row.ours;
        const bool met = ratio >= row.goal;
        allMet = allMet && met;
        // The unit is chosen from our figure alone: above 0.1 ms it is milliseconds, otherwise
        // microseconds. Both columns of a row use the same unit.
        const auto show = row.ours > 1e-4 ? milliseconds : microseconds;
        std::printf("| %s | %s | %s: %s | %.1f× | ≥ %.0f× | %s |\n", row.figure.c_str(),
                    show(row.ours).c_str(), row.baselineName.c_str(), show(row.baseline).c_str(),
                    ratio, row.goal, met ? "yes" : "no");
    }
    // Exit status 2 means at least one goal was missed, distinct from 1 for a setup failure.
    return allMet ? 0 : 2;
}
