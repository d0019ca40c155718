#pragma once

// The player card: the video view while there is a player, else the
// placeholder; the actions on the saved file; the playback error. Its
// buttons call `play()`, `reveal()` and `openExternally()`. The video view
// comes from the media library, made at the first player. Main thread only.

#include "app/Look.h"
#include "model/VideoModel.h"

#include <functional>
#include <memory>

class QLabel;

namespace lumenkite::app {

class PlayerCard : public Card {
public:
    explicit PlayerCard(std::shared_ptr<VideoModel> model, QWidget* parent = nullptr);

    // Shows the model's fields.
    void refresh();

    // Holds the video view; hidden while there is no player.
    QWidget* playerSlot() const { return playerSlot_; }
    // Shown instead of the video view while there is no player; the window
    // fits its height.
    QWidget* placeholder() const { return placeholder_; }
    // Null until the first player.
    QWidget* playerView() const { return playerView_; }

    // Called when the video view has just been made and put into the slot.
    std::function<void()> playerViewAdded;

private:
    std::shared_ptr<VideoModel> model_;
    QWidget* placeholder_ = nullptr;
    QLabel* placeholderIcon_ = nullptr;
    QLabel* placeholderTitle_ = nullptr;
    QWidget* playerSlot_ = nullptr;
    QWidget* playerView_ = nullptr;
    QWidget* fileActions_ = nullptr;
    QLabel* playbackErrorLabel_ = nullptr;
};

} // namespace lumenkite::app
