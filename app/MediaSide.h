#pragma once

// The media side of the window: Qt Multimedia, the player and the video view.
// It lives in a library of its own, liblumenkite-media.so in the resource
// directory, opened at the first player, so that a start that never plays
// neither loads nor links the multimedia libraries (their dynamic linking
// alone was a tenth of the start-up work, and they held nearly 3 MiB
// resident). The program reaches it only through this interface.

#include "model/Desktop.h"

#include <filesystem>
#include <memory>

class QObject;
class QWidget;

namespace lumenkite::app {

class MediaSide {
public:
    virtual ~MediaSide() = default;

    // A QMediaPlayer for `file`, with sound when there is a sound device.
    virtual std::shared_ptr<MediaPlayer> makePlayer(const std::filesystem::path& file) = 0;
    // Does, on the calling thread, what the first player needs and what may
    // run away from the main thread: GStreamer's start. Any thread, any
    // number of calls; the first player waits for a call in progress.
    virtual void prepare() = 0;
    // The video view with its controls (object name "playerView"), showing
    // no player yet.
    virtual QWidget* makePlayerView(QWidget* parent) = 0;
    // Shows `player` in a view made by makePlayerView. A player made
    // elsewhere, or null, leaves the view without a picture and its controls
    // disabled.
    virtual void attach(QWidget* view, MediaPlayer* player) = 0;
    // The QMediaPlayer behind a player made here, or shown in a view made
    // here; null otherwise. For looking at playback from outside (tests).
    virtual QObject* mediaObject(MediaPlayer* player) = 0;
    virtual QObject* mediaObjectIn(QWidget* view) = 0;
};

// The library's file name and the symbol it is entered through.
inline constexpr const char* kMediaLibraryName = "liblumenkite-media.so";
inline constexpr const char* kMediaEntryPoint = "lumenkite_media_side";
using MediaEntryPoint = MediaSide* (*)();

// Opens the media library at `library` and returns its side, which lives as
// long as the process; null when it cannot be opened (the reason is logged).
MediaSide* loadMediaSide(const std::filesystem::path& library);

// The side in the application's resource directory, opened at the first call
// and kept; null when it cannot be opened.
MediaSide* mediaSide();

} // namespace lumenkite::app
