#pragma once

// The player of the media library (see MediaSide.h); only that library
// includes this.

#include "model/Desktop.h"

#include <filesystem>
#include <memory>

class QAudioOutput;
class QMediaPlayer;

namespace lumenkite::app {

// GStreamer's start, done at most once per process, on whichever thread
// comes first; a call while another thread runs it waits for it. Without
// the library at hand, nothing: Qt's backend starts GStreamer itself.
void prepareGStreamer();

// One file in a QMediaPlayer with a QAudioOutput. The source is set at the
// first play(), after the failure observation is in place, so no failure of
// the file is lost. Main thread only (checked: MainThread.h).
class QtMediaPlayer : public MediaPlayer {
public:
    explicit QtMediaPlayer(std::filesystem::path file);
    ~QtMediaPlayer() override;

    void play() override;
    void pause() override;
    std::unique_ptr<PlaybackObservation> observeFailure(std::function<void()> onFailure) override;

    // For the video view and its controls.
    QMediaPlayer* mediaPlayer() const { return player_.get(); }
    QAudioOutput* audioOutput() const { return audio_.get(); }

private:
    std::filesystem::path file_;
    bool sourceSet_ = false;
    std::unique_ptr<QAudioOutput> audio_;
    std::unique_ptr<QMediaPlayer> player_;
};

} // namespace lumenkite::app
