// The media library (see MediaSide.h): Qt Multimedia, the player and the
// video view, opened by the program at the first player.
#include "app/MediaSide.h"
#include "app/PlayerView.h"
#include "app/QtMediaPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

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

class QtMediaSide : public MediaSide {
public:
    std::shared_ptr<MediaPlayer> makePlayer(const std::filesystem::path& file) override {
        return std::make_shared<QtMediaPlayer>(file);
    }

    QWidget* makePlayerView(QWidget* parent) override { return new PlayerView(parent); }

    void attach(QWidget* view, MediaPlayer* player) override {
        auto* playerView = qobject_cast<PlayerView*>(view);
        if (playerView == nullptr) {
            return;
        }
        auto* qtPlayer = dynamic_cast<QtMediaPlayer*>(player);
        QMediaPlayer* media = qtPlayer ? qtPlayer->mediaPlayer() : nullptr;
        if (playerView->player() != media || media == nullptr) {
            playerView->setPlayer(media, qtPlayer ? qtPlayer->audioOutput() : nullptr);
        }
    }

    QObject* mediaObject(MediaPlayer* player) override {
        auto* qtPlayer = dynamic_cast<QtMediaPlayer*>(player);
        return qtPlayer ? qtPlayer->mediaPlayer() : nullptr;
    }

    QObject* mediaObjectIn(QWidget* view) override {
        auto* playerView = qobject_cast<PlayerView*>(view);
        return playerView ? playerView->player() : nullptr;
    }
};

} // namespace

QtMediaPlayer::QtMediaPlayer(std::filesystem::path file)
    : file_(std::move(file)), player_(std::make_unique<QMediaPlayer>()) {
    // Without any audio device the player plays the picture only, rather
    // than failing on the missing sound.
    if (!QMediaDevices::defaultAudioOutput().isNull()) {
        audio_ = std::make_unique<QAudioOutput>();
        player_->setAudioOutput(audio_.get());
    }
}

QtMediaPlayer::~QtMediaPlayer() {
    player_->stop();
    player_->setAudioOutput(nullptr);
}

void QtMediaPlayer::play() {
    if (!sourceSet_) {
        sourceSet_ = true;
        player_->setSource(QUrl::fromLocalFile(QString::fromStdString(file_.string())));
    }
    player_->play();
}

void QtMediaPlayer::pause() {
    player_->pause();
}

std::unique_ptr<PlaybackObservation>
QtMediaPlayer::observeFailure(std::function<void()> onFailure) {
    return std::make_unique<QtPlaybackObservation>(player_.get(), std::move(onFailure));
}

} // namespace lumenkite::app

extern "C" __attribute__((visibility("default"))) lumenkite::app::MediaSide*
lumenkite_media_side() {
    static lumenkite::app::QtMediaSide side;
    return &side;
}
