#pragma once

// Test support: media made by ffmpeg at test time and served on 127.0.0.1.
// Nothing here reaches any other address.
//
// Failures (ffmpeg missing or failing, the server not starting) are thrown
// as std::runtime_error with a message that says what went wrong; inside a
// test body GoogleTest reports that as the test's failure.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumenkite::testing {

// A fresh folder under the system's temporary directory, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The built Tools folder (LUMENKITE_TOOLS_DIR, set by CTest for every test).
// Throws when the variable is unset or empty: the test was not started by
// CTest.
std::filesystem::path builtToolDirectory();

// The built resource directory, which holds that Tools folder.
std::filesystem::path builtResourceDirectory();

// Writes `contents` to root/relative, creating the folders in between, and
// replacing any file already there. Handy for pages served by a
// LoopbackServer, e.g. writeFile(dir, "list.html", "<video src=...>...").
// yt-dlp reads a page with two <video src="..."> elements as a list:
// "_type": "playlist", "playlist_count": 2, and with "--playlist-items 1"
// one entry.
void writeFile(const std::filesystem::path& root, std::string_view relative,
               std::string_view contents);

// Small media made with the system's ffmpeg (/usr/bin/ffmpeg), once per test
// process and item, in one folder private to the process that is removed
// when the process exits normally (folders left by crashed test processes
// are removed by the next one). Each function returns the path relative to
// root(), with '/' separators, ready for LoopbackServer::url(). All functions
// are safe to call from several threads at once.
//
// What yt-dlp (generic extractor, -J) reports for each served link:
//   mp4()     "extractor": "generic", no "duration", no live flag
//   hls()     "extractor": "generic", "duration": 4
//   liveHls() "extractor": "generic", "is_live": true, "live_status": "is_live"
//   dash()    "extractor": "generic", formats "0" (1920x1080 video only),
//             "1" (1280x720 video only), "2" (m4a audio only); no "duration"
struct Media {
    static const std::filesystem::path& root();
    // An H.264/AAC MP4 of 4 s, 320x240, with the index at the front ("clip.mp4").
    static std::string mp4();
    // An HLS VOD stream of four 1 s MPEG-TS segments (H.264/AAC) with an end
    // marker ("hls/index.m3u8").
    static std::string hls();
    // The same kind of stream without #EXT-X-ENDLIST, as a live stream
    // looks ("live/index.m3u8"). The missing end marker alone is what makes
    // yt-dlp call it live.
    static std::string liveHls();
    // A DASH manifest of separate video-only and audio-only streams that
    // yt-dlp must merge ("dash/manifest.mpd"), 2 s long. The video comes in
    // two renditions, 1920x1080 and 1280x720 (H.264, "avc1..."), the audio
    // is AAC in MP4 ("m4a"), so a 720-line cap has exactly one choice.
    static std::string dash();
    // A page whose <video> has a poster and three WebVTT <track
    // kind="subtitles"> elements, zh-Hans, zh-TW and en, each with a cue at
    // 0-2 s and one at 2-4 s ("subtitled/index.html"). The video is 4 s of
    // a white picture for 2 s and a black one for 2 s, with sound. yt-dlp
    // reports "subtitles" with the three tags, no "automatic_captions", and
    // the poster as "thumbnail".
    static std::string subtitled();
    // The same page with the video as WebM (VP8 and Opus) in place of MP4
    // ("subtitled-webm/index.html"): its sound alone is kept as Opus, in an
    // Ogg file, which holds no text track.
    static std::string subtitledWebm();
    // A page whose <video> plays a copy of mp4() and has a poster (a
    // 320x180 picture), without subtitles ("poster/index.html"): one stream
    // with picture and sound, and a thumbnail.
    static std::string withPoster();
    // Sound alone: 4 s of a tone, AAC in M4A ("sound.m4a").
    static std::string sound();
    // Same as dash(): the manifest that holds both video heights.
    static std::string dashTwoHeights() { return dash(); }
    // A larger MP4 for cancel tests ("large.mp4", about 19 MB, 4 min of the
    // clip repeated), made on first use.
    static std::string large();
    // Streams in many fragments, each of the 20 seconds about 2 MB (448x256
    // noise, H.264, 25 frames a second, a key frame every second, made by
    // encoding one second and copying it over and over):
    // an HLS VOD stream of 20 one-second MPEG-TS segments with AAC sound,
    // about 40 MB ("long-hls/index.m3u8", segments seg000.ts to seg019.ts);
    static std::string longHls();
    // and a DASH manifest of the same picture alone in 20 one-second
    // segments plus its AAC sound alone, which yt-dlp must fetch one after
    // the other and merge ("long-dash/manifest.mpd"; picture segments
    // chunk-stream0-00001.m4s to -00020.m4s after init-stream0.m4s).
    static std::string longDash();
};

// Serves one folder on 127.0.0.1 on a free port, with byte ranges, until the
// object goes. With `slow`, file bodies are sent in small pieces with pauses,
// so a download runs long enough to be cancelled half-way.
//
// Behaviour: GET and HEAD; one byte range per request ("bytes=a-b", "a-",
// "-n") answered with 206 and Content-Range, 416 with "bytes */size" when it
// starts beyond the end; 404 for a missing file; a folder serves its
// index.html; Content-Type by extension (.mp4, .m4a, .m4s, .m3u8, .ts, .mpd,
// .html, ...). Many connections are served at once. Options limit what each
// connection sends a second, fail requests for chosen files, and log every
// piece of a body as it leaves.
//
// The server is a child process (python3) that ends when this object goes
// and also when the test process dies, so no process is ever left behind.
// Construct and destroy on any thread; the object itself is immutable.
class LoopbackServer {
public:
    struct Options {
        // 64 KiB pieces every 50 ms (about 1.3 MB/s per connection).
        bool slow = false;
        // "NAME=VALUE": when set, only requests whose Cookie header carries
        // exactly that pair are served; every other request, page or media,
        // gets 403 and a small HTML sign-in page, as a site answers a
        // visitor who is not signed in.
        std::string cookie{};
        // When above 0, each connection sends its bodies at no more than
        // this many bytes a second, as a site that limits every connection
        // does: several connections at once get that much each.
        double bytesPerSecond = 0;
        // Files (paths relative to the root, as in url()) whose first
        // `count` GET requests are answered with 500 before one is served;
        // kAlways fails every request.
        struct Failure {
            std::string path;
            int count = kAlways;
        };
        static constexpr int kAlways = -1;
        std::vector<Failure> failures{};
        // When set, every piece of a body sent is appended to this file as a
        // line "SECONDS BYTES PORT", SECONDS read from CLOCK_MONOTONIC (the
        // clock of std::chrono::steady_clock) as it left, PORT the client's
        // port of the connection that sent it (see readServedLog).
        std::filesystem::path servedLog{};
        // Files (paths relative to the root) whose GET requests get their
        // headers, with the whole length, and half the body: then the
        // connection closes.
        std::vector<std::string> drops{};
    };
    explicit LoopbackServer(std::filesystem::path root);
    LoopbackServer(std::filesystem::path root, Options options);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>/" followed by `relative` (taken as already
    // URL-encoded; one leading '/' is dropped).
    std::string url(std::string_view relative) const;
    const std::filesystem::path& root() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One line of a server's served log (Options::servedLog).
struct ServedPiece {
    double seconds = 0; // CLOCK_MONOTONIC, as std::chrono::steady_clock reads it
    std::size_t bytes = 0;
    int connection = 0; // the client's port
};
// Every piece the log holds, in the order sent.
std::vector<ServedPiece> readServedLog(const std::filesystem::path& log);
// The most connections that were sending at one moment, each counted from
// its first piece to its last.
int mostConnectionsAtOnce(const std::vector<ServedPiece>& pieces);

} // namespace lumenkite::testing
