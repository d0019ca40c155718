/*
 * Makes test media on demand with ffmpeg in one temporary folder per process, starts the Python
 * loopback HTTP server and reads its served log. Every Media accessor shares a MediaFolder created
 * on first use and guards its artefact with its own once_flag, so each file is built at most once
 * per process, even across threads. Each accessor returns a path relative to Media::root. Some
 * artefacts build on others: the poster page and the large file need clip.mp4, and both long
 * streams need the noise second. LoopbackServer turns Options into server flags, runs the server
 * as a LifelineChild and reads its first line as the port. mostConnectionsAtOnce sweeps each
 * connection's time span to find the peak overlap.
 */
#include "tests/support/Loopback.h"

#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace lumenkite::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kServerScript = LUMENKITE_LOOPBACK_SERVER_SCRIPT;
constexpr std::string_view kMediaPrefix = "lumenkite-media-";
constexpr auto kServerStartLimit = std::chrono::seconds(30);

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what);
}

[[noreturn]] void failErrno(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Runs ffmpeg to completion; on failure the exception carries its output.
void runFfmpeg(std::vector<std::string> arguments) {
    // This check comes before spawning, so a missing ffmpeg gives a message that names the package
    // instead of a bare spawn error.
    if (::access(kFfmpeg, X_OK) != 0)
        fail(std::string("the test media need ") + kFfmpeg + " (Debian package ffmpeg)");
    // -nostdin stops ffmpeg from reading standard input, -y overwrites outputs without prompting,
    // and -loglevel error limits the text runToCompletion captures to errors.
    std::vector<std::string> argv{kFfmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), std::make_move_iterator(arguments.begin()),
                std::make_move_iterator(arguments.end()));
    runToCompletion(argv);
}

// The inputs every clip starts from: a moving test picture and a tone.
std::vector<std::string> sources(const std::string& size, int fps, int seconds) {
    const std::string duration = std::to_string(seconds);
    // Input 0 is the picture and input 1 the tone, which is what "-map 0:v" and "-map 1:a" in
    // kSmallH264Aac select.
    return {
        "-f", "lavfi",
        "-i", "testsrc2=size=" + size + ":rate=" + std::to_string(fps) + ":duration=" + duration,
        "-f", "lavfi",
        "-i", "sine=frequency=440:sample_rate=44100:duration=" + duration};
}

// a is taken by value, so a chain such as x + y + z appends into one moving temporary instead of
// copying every partial list.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// At 15 fps, -g 15 puts a key frame every second; -shortest ends the output with the shorter
// input.
const std::vector<std::string> kSmallH264Aac{
    "-map",    "0:v", "-map", "1:a",  "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
    "yuv420p", "-g",  "15",   "-c:a", "aac",  "-b:a",    "64k",     "-shortest"};

fs::path freshFolder(const fs::path& path) {
    // Removing leftovers first means the generator always writes into an empty folder.
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

void makeMp4(const fs::path& root) {
    // 320x240 at 15 fps for 4 s; +faststart moves the index to the front so a player reading over
    // HTTP can start before the whole file arrives.
    runFfmpeg(sources("320x240", 15, 4) + kSmallH264Aac +
              std::vector<std::string>{"-movflags", "+faststart", (root / "clip.mp4").string()});
}

void makeHls(const fs::path& folder, bool endMarker) {
    // -hls_time 1 with a list size of 0 keeps every segment in the playlist; with a key frame each
    // second, the 4-second clip gives about four segments.
    std::vector<std::string> hls{"-f", "hls", "-hls_time", "1", "-hls_list_size", "0"};
    if (endMarker)
        hls = hls + std::vector<std::string>{"-hls_playlist_type", "vod"};
    else
        hls = hls + std::vector<std::string>{"-hls_flags", "omit_endlist"};
    runFfmpeg(sources("320x240", 15, 4) + kSmallH264Aac + hls +
              std::vector<std::string>{"-hls_segment_filename", (folder / "seg%03d.ts").string(),
                                       (folder / "index.m3u8").string()});
}

// Two video renditions, 1080 and 720 lines, come from one source plus the tone; adaptation set 0
// holds both videos and set 1 the audio. At 5 fps, -g 5 starts each 1-second segment on a key
// frame, and -crf 40 keeps the files small.
void makeDash(const fs::path& folder) {
    // One 1080-line source, scaled down for the 720-line rendition; few
    // frames and a high quantiser keep it quick and small.
    runFfmpeg(sources("1920x1080", 5, 2) +
              std::vector<std::string>{"-filter_complex",
                                       "[0:v]split=2[v1080][big];[big]scale=1280:720[v720]",
                                       "-map",
                                       "[v1080]",
                                       "-map",
                                       "[v720]",
                                       "-map",
                                       "1:a",
                                       "-c:v",
                                       "libx264",
                                       "-preset",
                                       "ultrafast",
                                       "-crf",
                                       "40",
                                       "-pix_fmt",
                                       "yuv420p",
                                       "-g",
                                       "5",
                                       "-c:a",
                                       "aac",
                                       "-b:a",
                                       "64k",
                                       "-f",
                                       "dash",
                                       "-seg_duration",
                                       "1",
                                       "-adaptation_sets",
                                       "id=0,streams=v id=1,streams=a",
                                       (folder / "manifest.mpd").string()});
}

// One second of noise, which does not compress (about 2 MB at this size and
// quantiser), with a key frame at its start, and a second of sound: copied
// over and over, it makes long streams in moments.
void makeNoiseSecond(const fs::path& root) {
    // geq gives every pixel of every frame random luma, so the encoder cannot compress it; at 25
    // fps, -g 25 leaves a key frame only at the start of the second.
    runFfmpeg({"-f",
               "lavfi",
               "-i",
               "nullsrc=size=448x256:rate=25:duration=1,geq=lum='random(1)*255':cb=128:cr=128",
               "-f",
               "lavfi",
               "-i",
               "sine=frequency=440:sample_rate=44100:duration=1",
               "-map",
               "0:v",
               "-map",
               "1:a",
               "-c:v",
               "libx264",
               "-preset",
               "ultrafast",
               "-qp",
               "24",
               "-g",
               "25",
               "-pix_fmt",
               "yuv420p",
               "-c:a",
               "aac",
               "-b:a",
               "64k",
               "-shortest",
               (root / "noise-second.mp4").string()});
}

// The noise second, 20 times over, without encoding anything again.
std::vector<std::string> twentyNoiseSeconds(const fs::path& root) {
    // -stream_loop 19 plays the input 1 + 19 = 20 times, and must come before -i to apply to it;
    // -c copy remuxes without encoding.
    return {"-stream_loop", "19", "-i", (root / "noise-second.mp4").string(), "-c", "copy"};
}

void makeLongHls(const fs::path& root, const fs::path& folder) {
    // Each copied second begins with a key frame, so 1-second segments can be cut at every repeat,
    // giving about 20 segments.
    runFfmpeg(twentyNoiseSeconds(root) +
              std::vector<std::string>{"-f", "hls", "-hls_time", "1", "-hls_list_size", "0",
                                       "-hls_playlist_type", "vod", "-hls_segment_filename",
                                       (folder / "seg%03d.ts").string(),
                                       (folder / "index.m3u8").string()});
}

void makeLongDash(const fs::path& root, const fs::path& folder) {
    // Both streams now come from the single looped input 0, so the maps name 0:v and 0:a, not 1:a.
    runFfmpeg(twentyNoiseSeconds(root) +
              std::vector<std::string>{"-map", "0:v", "-map", "0:a", "-f", "dash", "-seg_duration",
                                       "1", "-adaptation_sets", "id=0,streams=v id=1,streams=a",
                                       (folder / "manifest.mpd").string()});
}

// Two seconds of a white picture, then two of a black one, with a tone: the
// subtitles drawn over it must be readable on both.
void makeLightThenDark(const fs::path& file) {
    // drawbox fills the whole frame with black from t = 2 onward, so the cue boundary at 2 s in
    // webVtt falls exactly on the change.
    runFfmpeg(std::vector<std::string>{
                  "-f", "lavfi", "-i",
                  "color=c=white:s=320x240:r=15:d=4,"
                  "drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='gte(t,2)'",
                  "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4"} +
              kSmallH264Aac + std::vector<std::string>{"-movflags", "+faststart", file.string()});
}

// A picture of its own for a page's poster: the cover art of a sound-only
// download.
void makePoster(const fs::path& file) {
    // One frame of the test picture becomes a still image, in the format the file extension names.
    runFfmpeg(
        {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=1", "-frames:v", "1", file.string()});
}

// Two WebVTT cues, 0-2 s and 2-4 s.
std::string webVtt(std::string_view first, std::string_view second) {
    // The cue times match makeLightThenDark, so the first cue shows on white and the second on
    // black.
    return "WEBVTT\n\n00:00:00.000 --> 00:00:02.000\n" + std::string(first) +
           "\n\n00:00:02.000 --> 00:00:04.000\n" + std::string(second) + "\n";
}

// The light-then-dark picture as WebM: VP8, quickly, and Opus.
void makeLightThenDarkWebm(const fs::path& file) {
    // The tone is made at 48000 Hz, a rate libopus accepts directly; -deadline realtime and
    // -cpu-used 8 favour speed over quality.
    runFfmpeg({"-f",
               "lavfi",
               "-i",
               "color=c=white:s=320x240:r=15:d=4,"
               "drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='gte(t,2)'",
               "-f",
               "lavfi",
               "-i",
               "sine=frequency=440:sample_rate=48000:duration=4",
               "-map",
               "0:v",
               "-map",
               "1:a",
               "-c:v",
               "libvpx",
               "-deadline",
               "realtime",
               "-cpu-used",
               "8",
               "-b:v",
               "100k",
               "-c:a",
               "libopus",
               "-b:a",
               "48k",
               "-shortest",
               file.string()});
}

void makeSubtitled(const fs::path& folder, const std::string& video) {
    // The extension chooses the encoder set: any name not ending in .webm gets the H.264/AAC MP4.
    if (video.ends_with(".webm"))
        makeLightThenDarkWebm(folder / video);
    else
        makeLightThenDark(folder / video);
    makePoster(folder / "poster.jpg");
    writeFile(folder, "zh-Hans.vtt", webVtt("明亮画面上的字幕", "黑暗画面上的字幕"));
    writeFile(folder, "zh-TW.vtt", webVtt("明亮畫面上的字幕", "黑暗畫面上的字幕"));
    writeFile(folder, "en.vtt", webVtt("Subtitle on a bright frame", "Subtitle on a dark frame"));
    // The page's src names the video written above, and each track element points at one of the
    // three .vtt files beside it.
    writeFile(folder, "index.html",
              "<!DOCTYPE html><html><head><title>字幕视频</title></head><body>\n"
              "<video controls poster=\"poster.jpg\" src=\"" +
                  video +
                  "\">\n"
                  "<track kind=\"subtitles\" src=\"zh-Hans.vtt\" srclang=\"zh-Hans\">\n"
                  "<track kind=\"subtitles\" src=\"zh-TW.vtt\" srclang=\"zh-TW\">\n"
                  "<track kind=\"subtitles\" src=\"en.vtt\" srclang=\"en\">\n"
                  "</video></body></html>\n");
}

void makeWithPoster(const fs::path& root, const fs::path& folder) {
    // The caller runs mp4() first so the source exists; overwrite_existing makes a copy left in
    // the folder harmless.
    fs::copy_file(root / "clip.mp4", folder / "clip.mp4", fs::copy_options::overwrite_existing);
    makePoster(folder / "poster.jpg");
    writeFile(folder, "index.html",
              "<!DOCTYPE html><html><head><title>一首歌</title></head><body>\n"
              "<video controls poster=\"poster.jpg\" src=\"clip.mp4\"></video>\n"
              "</body></html>\n");
}

void makeSound(const fs::path& root) {
    runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4", "-c:a",
               "aac", "-b:a", "64k", "-movflags", "+faststart", (root / "sound.m4a").string()});
}

// -stream_loop 60 plays the 4-second clip 61 times, about 244 s, remuxed without encoding.
void makeLarge(const fs::path& root) {
    // Copying the clip over and over is much cheaper than encoding anything.
    runFfmpeg({"-stream_loop", "60", "-i", (root / "clip.mp4").string(), "-c", "copy", "-movflags",
               "+faststart", (root / "large.mp4").string()});
}

bool processGone(pid_t pid) {
    // Signal 0 only checks the pid; ESRCH means no such process, while EPERM, meaning it exists
    // under another user, counts as alive.
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// Media folders are named lumenkite-media-<pid>-XXXXXX; those whose process
// is gone were left by a test that crashed.
void removeStaleMediaFolders(const fs::path& temp) {
    std::error_code ec;
    // The error_code overloads make an unreadable directory end the scan instead of throwing out
    // of the MediaFolder constructor.
    for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // rfind with position 0 is a starts-with test.
        if (name.rfind(kMediaPrefix, 0) != 0)
            continue;
        const std::string_view rest = std::string_view(name).substr(kMediaPrefix.size());
        pid_t pid = 0;
        const auto [next, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        // "lumenkite-media-1234-Ab3xYz" gives pid 1234; a name with no digits, no dash after them
        // or a pid of zero or less is skipped.
        if (error != std::errc() || next == rest.data() || *next != '-' || pid <= 0)
            continue;
        // Only a folder whose pid no longer exists is removed; a pid that an unrelated process
        // reused keeps the folder.
        if (processGone(pid)) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

fs::path makeTempFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    // mkdtemp replaces XXXXXX in place, so pattern holds the created folder's path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        failErrno("mkdtemp " + pattern);
    return pattern;
}

class MediaFolder {
public:
    // The sweep runs before this folder exists, and the folder name carries owner_, so other
    // processes remove it only once this one has ended.
    MediaFolder() : owner_(::getpid()) {
        removeStaleMediaFolders(fs::temp_directory_path());
        root_ = makeTempFolder(std::string(kMediaPrefix) + std::to_string(owner_) + "-");
    }
    ~MediaFolder() {
        // A child forked by a test that exits through exit() runs this too;
        // the folder belongs to the process that made it.
        if (::getpid() != owner_)
            return;
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    MediaFolder(const MediaFolder&) = delete;
    MediaFolder& operator=(const MediaFolder&) = delete;

    const fs::path& root() const { return root_; }

    // Each artefact has its own flag; longHls and longDash share noiseSecond, so the noise is
    // encoded once for both.
    std::once_flag mp4, hls, live, dash, large, noiseSecond, longHls, longDash, subtitled,
        subtitledWebm, withPoster, sound;

private:
    pid_t owner_;
    fs::path root_;
};

MediaFolder& mediaFolder() {
    // A function-local static is created on first call with thread-safe initialisation and
    // destroyed at normal exit, when the destructor removes the folder.
    static MediaFolder folder;
    return folder;
}

} // namespace

// The "lumenkite-test-" prefix is outside kMediaPrefix, so the stale-folder sweep never touches
// these folders.
TempDir::TempDir() : path_(makeTempFolder("lumenkite-test-")) {}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path builtToolDirectory() {
    const char* value = std::getenv("LUMENKITE_TOOLS_DIR");
    // An empty value is treated as unset.
    if (value == nullptr || *value == '\0')
        fail("LUMENKITE_TOOLS_DIR is not set: run the tests through ctest (scripts/test), "
             "which points it at <build>/lib/lumenkite/Tools");
    return fs::path(value);
}

fs::path builtResourceDirectory() {
    // The tool directory sits directly inside the resource directory, so its parent is the
    // resource directory.
    return builtToolDirectory().parent_path();
}

void writeFile(const fs::path& root, std::string_view relative, std::string_view contents) {
    // relative_path drops any leading root, so "/watch.html" still lands under root instead of
    // replacing it.
    const fs::path path = root / fs::path(relative).relative_path();
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    out.close();
    // The stream is closed before its state is checked, so a failure while flushing on close also
    // throws.
    if (!out)
        fail("cannot write " + path.string());
}

const fs::path& Media::root() {
    return mediaFolder().root();
}

std::string Media::mp4() {
    MediaFolder& folder = mediaFolder();
    // Concurrent callers wait for the first to finish; if makeMp4 throws, the flag stays unset and
    // the next call tries again.
    std::call_once(folder.mp4, [&] { makeMp4(folder.root()); });
    return "clip.mp4";
}

std::string Media::hls() {
    MediaFolder& folder = mediaFolder();
    std::call_once(folder.hls, [&] { makeHls(freshFolder(folder.root() / "hls"), true); });
    return "hls/index.m3u8";
}

std::string Media::liveHls() {
    MediaFolder& folder = mediaFolder();
    // Passing false makes makeHls omit the end-list tag, so this playlist looks live.
    std::call_once(folder.live, [&] { makeHls(freshFolder(folder.root() / "live"), false); });
    return "live/index.m3u8";
}

std::string Media::dash() {
    MediaFolder& folder = mediaFolder();
    std::call_once(folder.dash, [&] { makeDash(freshFolder(folder.root() / "dash")); });
    return "dash/manifest.mpd";
}

std::string Media::subtitled() {
    MediaFolder& folder = mediaFolder();
    std::call_once(folder.subtitled,
                   [&] { makeSubtitled(freshFolder(folder.root() / "subtitled"), "video.mp4"); });
    return "subtitled/index.html";
}

std::string Media::subtitledWebm() {
    MediaFolder& folder = mediaFolder();
    std::call_once(folder.subtitledWebm, [&] {
        makeSubtitled(freshFolder(folder.root() / "subtitled-webm"), "video.webm");
    });
    return "subtitled-webm/index.html";
}

std::string Media::withPoster() {
    MediaFolder& folder = mediaFolder();
    std::call_once(folder.withPoster, [&] {
        // mp4() guards itself with its own flag, so calling it inside this one neither rebuilds
        // clip.mp4 nor deadlocks.
        mp4();
        makeWithPoster(folder.root(), freshFolder(folder.root() / "poster"));
    });
    return "poster/index.html";
}

std::string Media::sound() {
    MediaFolder& folder = mediaFolder();
    std::call_once(folder.sound, [&] { makeSound(folder.root()); });
    return "sound.m4a";
}

std::string Media::large() {
    MediaFolder& folder = mediaFolder();
    std::call_once(folder.large, [&] {
        mp4();
        makeLarge(folder.root());
    });
    return "large.mp4";
}

std::string Media::longHls() {
    MediaFolder& folder = mediaFolder();
    // The same flag as in longDash, so whichever stream is asked for first encodes the noise
    // second.
    std::call_once(folder.noiseSecond, [&] { makeNoiseSecond(folder.root()); });
    std::call_once(folder.longHls,
                   [&] { makeLongHls(folder.root(), freshFolder(folder.root() / "long-hls")); });
    return "long-hls/index.m3u8";
}

std::string Media::longDash() {
    MediaFolder& folder = mediaFolder();
    std::call_once(folder.noiseSecond, [&] { makeNoiseSecond(folder.root()); });
    std::call_once(folder.longDash,
                   [&] { makeLongDash(folder.root(), freshFolder(folder.root() / "long-dash")); });
    return "long-dash/manifest.mpd";
}

struct LoopbackServer::Impl {
    fs::path root;
    // The server lives only while this pointer holds it; destroying it closes the lifeline and
    // stops the server.
    std::unique_ptr<LifelineChild> server;
    std::uint16_t port = 0;
};

LoopbackServer::LoopbackServer(fs::path root) : LoopbackServer(std::move(root), Options{}) {}

LoopbackServer::LoopbackServer(fs::path root, Options options) : impl_(std::make_unique<Impl>()) {
    if (!fs::is_directory(root))
        fail("cannot serve " + root.string() + ": not a folder");
    // The path is stored absolute, so root() and the server's argument do not depend on the
    // working directory.
    impl_->root = fs::absolute(root);

    std::vector<std::string> argv{kPython, "-I", kServerScript, impl_->root.string()};
    if (options.slow)
        argv.emplace_back("--slow");
    if (!options.cookie.empty())
        argv.insert(argv.end(), {"--cookie", options.cookie});
    if (options.bytesPerSecond > 0)
        argv.insert(argv.end(), {"--rate", std::to_string(options.bytesPerSecond)});
    for (const auto& failure : options.failures)
        argv.insert(argv.end(), {"--fail", failure.path + "=" +
                                               (failure.count == Options::kAlways
                                                    ? std::string("always")
                                                    : std::to_string(failure.count))});
    if (!options.servedLog.empty())
        argv.insert(argv.end(), {"--served-log", options.servedLog.string()});
    for (const auto& path : options.drops)
        argv.insert(argv.end(), {"--drop", path});

    // The server quits when its standard input reaches end of file, which
    // also happens when this process dies in any way.
    impl_->server = std::make_unique<LifelineChild>(argv, kServerStartLimit);
    const std::string& line = impl_->server->firstLine();
    unsigned value = 0;
    // The whole line must be digits: "8080" passes, while "8080 " or "" fails, as do 0 and values
    // above 65535.
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (error != std::errc() || end != line.data() + line.size() || value == 0 || value > 65535)
        fail("the loopback server reported \"" + line + "\" instead of a port");
    impl_->port = static_cast<std::uint16_t>(value);
}

// Defaulted here, where Impl is complete, so unique_ptr<Impl> can delete it.
LoopbackServer::~LoopbackServer() = default;

std::uint16_t LoopbackServer::port() const {
    return impl_->port;
}

std::string LoopbackServer::url(std::string_view relative) const {
    if (!relative.empty() && relative.front() == '/')
        relative.remove_prefix(1);
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/" + std::string(relative);
}

const fs::path& LoopbackServer::root() const {
    return impl_->root;
}

std::vector<ServedPiece> readServedLog(const fs::path& log) {
    std::vector<ServedPiece> pieces;
    std::ifstream lines(log);
    ServedPiece piece;
    // Each record is three whitespace-separated fields; reading stops at the first one that fails
    // to parse, and a missing file gives an empty list.
    while (lines >> piece.seconds >> piece.bytes >> piece.connection)
        pieces.push_back(piece);
    return pieces;
}

int mostConnectionsAtOnce(const std::vector<ServedPiece>& pieces) {
    // A span starts at the first piece read for its connection and is extended only at its end, so
    // it assumes the log lists pieces in time order.
    std::map<int, std::pair<double, double>> spans; // connection -> first, last
    for (const ServedPiece& piece : pieces) {
        const auto [at, added] = spans.try_emplace(piece.connection, piece.seconds, piece.seconds);
        if (!added)
            at->second.second = std::max(at->second.second, piece.seconds);
    }
    // +1 where a span begins, -1 just after it ends; a span that ends as
    // another begins did not overlap it.
    std::vector<std::pair<double, int>> edges;
    for (const auto& [connection, span] : spans) {
        edges.emplace_back(span.first, 1);
        edges.emplace_back(span.second, -1);
    }
    // Pairs sort by time and then by value, so -1 comes before +1 at equal times. For example, A
    // spanning 0 to 2 and B spanning 2 to 3 give running counts 1, 0, 1, 0, a peak of 1.
    std::sort(edges.begin(), edges.end());
    int now = 0;
    int most = 0;
    for (const auto& edge : edges) {
        now += edge.second;
        most = std::max(most, now);
    }
    return most;
}

} // namespace lumenkite::testing
