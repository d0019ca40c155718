#include "app/QtMediaPlayer.h"

#include "app/MainThread.h"
#include "app/PathText.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

#include <utility>

namespace lumenkite::app {

namespace {

// Ends with the handle: the connections go, and a failure that is already on
// its way is dropped.
class QtPlaybackObservation : public PlaybackObservation {
public:
    QtPlaybackObservation(QMediaPlayer* player, std::function<void()> onFailure)
        : onFailure_(std::make_shared<std::function<void()>>(std::move(onFailure))) {
        // Both signals may come for one failure; the first one reports it.
        auto report = [state = onFailure_] {
            if (*state) {
                auto call = std::move(*state);
                *state = nullptr;
                call();
            }
        };
        errorConnection_ = QObject::connect(player, &QMediaPlayer::errorOccurred, player,
                                            [report](QMediaPlayer::Error error, const QString&) {
                                                if (error != QMediaPlayer::NoError) {
                                                    report();
                                                }
                                            });
        statusConnection_ = QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player,
                                             [report](QMediaPlayer::MediaStatus status) {
                                                 if (status == QMediaPlayer::InvalidMedia) {
                                                     report();
                                                 }
                                             });
    }

    ~QtPlaybackObservation() override {
        QObject::disconnect(errorConnection_);
        QObject::disconnect(statusConnection_);
        *onFailure_ = nullptr;
    }

private:
    std::shared_ptr<std::function<void()>> onFailure_;
    QMetaObject::Connection errorConnection_;
    QMetaObject::Connection statusConnection_;
};

} // namespace

QtMediaPlayer::QtMediaPlayer(std::filesystem::path file)
    : file_(std::move(file)), player_(std::make_unique<QMediaPlayer>()) {
    assertMainThread();
    // Always an audio output, also without any sound device: GStreamer then
    // plays the picture alone, but a file of sound alone stops at once with
    // an internal data stream error when nothing takes its sound.
    audio_ = std::make_unique<QAudioOutput>();
    player_->setAudioOutput(audio_.get());
}

QtMediaPlayer::~QtMediaPlayer() {
    player_->stop();
    player_->setAudioOutput(nullptr);
}

void QtMediaPlayer::play() {
    assertMainThread();
    if (!sourceSet_) {
        sourceSet_ = true;
        player_->setSource(QUrl::fromLocalFile(toQString(file_)));
    }
    player_->play();
}

void QtMediaPlayer::pause() {
    assertMainThread();
    player_->pause();
}

std::unique_ptr<PlaybackObservation>
QtMediaPlayer::observeFailure(std::function<void()> onFailure) {
    assertMainThread();
    return std::make_unique<QtPlaybackObservation>(player_.get(), std::move(onFailure));
}

} // namespace lumenkite::app
