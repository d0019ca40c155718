#pragma once

#include "app/MediaSide.h"
#include "model/Desktop.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace lumenkite::app {

// Players of the media library (MediaSide.h), which is opened at the first
// player. When it cannot be opened, the players fail at play() the way an
// unplayable file does.
class QtMediaPlayerFactory : public MediaPlayerFactory {
public:
    explicit QtMediaPlayerFactory(std::function<MediaSide*()> side = mediaSide);
    std::shared_ptr<MediaPlayer> makePlayer(const std::filesystem::path& file) override;
    // Opens the media library and starts GStreamer on a worker of Qt's
    // thread pool, once.
    void prepare() override;

private:
    std::function<MediaSide*()> side_;
    bool prepared_ = false;
};

} // namespace lumenkite::app
