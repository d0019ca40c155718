#include "app/QtMediaPlayerFactory.h"

#include <QThreadPool>

#include <utility>

namespace lumenkite::app {

namespace {

// Stands in when the media library cannot be opened: playing fails the way
// an unplayable file does, so the window shows its playback error.
class UnavailablePlayer : public MediaPlayer {
public:
    void play() override {
        if (auto report = std::exchange(*onFailure_, nullptr)) {
            report();
        }
    }
    void pause() override {}

    std::unique_ptr<PlaybackObservation> observeFailure(std::function<void()> onFailure) override {
        *onFailure_ = std::move(onFailure);
        return std::make_unique<Observation>(onFailure_);
    }

private:
    class Observation : public PlaybackObservation {
    public:
        explicit Observation(std::shared_ptr<std::function<void()>> onFailure)
            : onFailure_(std::move(onFailure)) {}
        ~Observation() override { *onFailure_ = nullptr; }

    private:
        std::shared_ptr<std::function<void()>> onFailure_;
    };

    std::shared_ptr<std::function<void()>> onFailure_ = std::make_shared<std::function<void()>>();
};

} // namespace

QtMediaPlayerFactory::QtMediaPlayerFactory(std::function<MediaSide*()> side)
    : side_(std::move(side)) {}

std::shared_ptr<MediaPlayer> QtMediaPlayerFactory::makePlayer(const std::filesystem::path& file) {
    if (MediaSide* side = side_()) {
        return side->makePlayer(file);
    }
    return std::make_shared<UnavailablePlayer>();
}

void QtMediaPlayerFactory::prepare() {
    if (std::exchange(prepared_, true)) {
        return;
    }
    // Opening the library maps Qt Multimedia, and GStreamer reads its
    // registry: a good part of a second on a slow machine, done by the time
    // the download ends.
    QThreadPool::globalInstance()->start([side = side_] {
        if (MediaSide* media = side()) {
            media->prepare();
        }
    });
}

} // namespace lumenkite::app
