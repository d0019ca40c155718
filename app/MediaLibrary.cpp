// The media library's entry point (see MediaSide.h): Qt Multimedia, the
// player and the video view, opened by the program at the first player.
#include "app/MediaSide.h"
#include "app/PlayerView.h"
#include "app/QtMediaPlayer.h"

#include <QMediaPlayer>

namespace lumenkite::app {

namespace {

// Holds no state of its own, so the one static instance below can serve every caller; players it
// makes are QtMediaPlayer and views are PlayerView, and each other member recognises only those
// two types.
class QtMediaSide : public MediaSide {
public:
    void prepare() override { prepareGStreamer(); }

    std::shared_ptr<MediaPlayer> makePlayer(const std::filesystem::path& file) override {
        return std::make_shared<QtMediaPlayer>(file);
    }

    QWidget* makePlayerView(QWidget* parent) override { return new PlayerView(parent); }

    void attach(QWidget* view, MediaPlayer* player) override {
        auto* playerView = qobject_cast<PlayerView*>(view);
        if (playerView == nullptr) {
            return;
        }
        // A player made by another side fails the cast and becomes null, so the view is given no
        // QMediaPlayer and no audio output.
        auto* qtPlayer = dynamic_cast<QtMediaPlayer*>(player);
        QMediaPlayer* media = qtPlayer ? qtPlayer->mediaPlayer() : nullptr;
        // When the view already shows this same QMediaPlayer, nothing is set again; a null media
        // always goes through, so the view is cleared.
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

} // namespace lumenkite::app

// C linkage and default visibility keep the symbol's name equal to kMediaEntryPoint, so
// loadMediaSide can resolve it; the function-local static makes every call return the same side,
// living until the process ends.
extern "C" __attribute__((visibility("default"))) lumenkite::app::MediaSide*
lumenkite_media_side() {
    static lumenkite::app::QtMediaSide side;
    return &side;
}
