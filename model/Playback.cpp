// Playback of the finished download and the file actions around it: the
// embedded player, the file manager, the default application and the save
// location chooser.

#include "model/VideoModel.h"

#include <utility>

namespace lumenkite {

namespace {

constexpr std::string_view kPlaybackFailed =
    "系统播放器不支持此视频编码，可点击「用其他播放器打开」。文件已下载完成。";

// True when `candidate` names the very player `current` holds. Compared by
// ownership, not by address: a player that is gone can never match a newer
// one that happens to reuse its memory.
bool samePlayer(const std::weak_ptr<MediaPlayer>& candidate,
                const std::shared_ptr<MediaPlayer>& current) {
    return current && !candidate.owner_before(current) && !current.owner_before(candidate);
}

} // namespace

void VideoModel::play() {
    if (!savedFile_ || !dependencies_.players) {
        return;
    }
    if (player_) {
        player_->pause();
    }
    setPlaybackError(std::nullopt);

    std::shared_ptr<MediaPlayer> player = dependencies_.players->makePlayer(*savedFile_);
    // The report may come on any thread, so the handler only posts; the
    // model is locked (and so could only ever be released) on the main
    // thread. Releasing the old observation stops later reports of the old
    // player, but one may already be on its way: the posted work therefore
    // also checks that its player is still the model's.
    auto onFailure = [weak = weak_from_this(), queue = dependencies_.mainQueue,
                      reporter = std::weak_ptr<MediaPlayer>(player)] {
        queue->post([weak, reporter] {
            auto model = weak.lock();
            if (!model || !samePlayer(reporter, model->player_)) {
                return;
            }
            model->setPlaybackError(std::string(kPlaybackFailed));
        });
    };
    // Observed before playback starts, so no failure of the new file is missed.
    playbackObservation_ = player->observeFailure(std::move(onFailure));
    setPlayer(player);
    player->play();
}

void VideoModel::reveal() {
    if (!dependencies_.fileManager) {
        return;
    }
    if (savedFile_) {
        dependencies_.fileManager->showSelected(*savedFile_);
        return;
    }
    dependencies_.fileManager->open(runFolder_ ? *runFolder_ : folder_);
}

void VideoModel::openExternally() {
    if (!savedFile_ || !dependencies_.fileManager) {
        return;
    }
    dependencies_.fileManager->open(*savedFile_);
}

void VideoModel::chooseFolder() {
    if (!dependencies_.folderChooser) {
        return;
    }
    std::optional<std::filesystem::path> chosen =
        dependencies_.folderChooser->chooseFolder(folder_);
    if (!chosen) {
        return;
    }
    setFolder(std::move(*chosen));
}

} // namespace lumenkite
