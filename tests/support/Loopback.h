#pragma once

// Test support: media made by ffmpeg at test time and served on 127.0.0.1.
// Nothing here reaches any other address.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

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
std::filesystem::path builtToolDirectory();

// Small media made with the system's ffmpeg, once per test process, in one
// shared folder. Each function returns the path relative to mediaRoot().
struct Media {
    static const std::filesystem::path& root();
    // An H.264/AAC MP4 of a few seconds ("clip.mp4").
    static std::string mp4();
    // An HLS stream of several segments with an end marker ("hls/index.m3u8").
    static std::string hls();
    // An HLS media playlist without an end marker, as a live stream looks ("live/index.m3u8").
    static std::string liveHls();
    // A DASH manifest of separate video-only and audio-only streams that
    // yt-dlp must merge ("dash/manifest.mpd").
    static std::string dash();
    // A larger MP4 for cancel tests ("large.mp4"), made on first use.
    static std::string large();
};

// Serves one folder on 127.0.0.1 on a free port, with byte ranges, until the
// object goes. With `slow`, file bodies are sent in small pieces with pauses,
// so a download runs long enough to be cancelled half-way.
class LoopbackServer {
public:
    struct Options {
        bool slow = false;
    };
    explicit LoopbackServer(std::filesystem::path root);
    LoopbackServer(std::filesystem::path root, Options options);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>/" followed by `relative`.
    std::string url(std::string_view relative) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace lumenkite::testing
