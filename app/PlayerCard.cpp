/*
 * Builds the player card and updates it from the model on each refresh(): a placeholder with icon,
 * title and hint, a slot that receives the video view, a row of file actions for a saved file, and
 * a warning label for playback errors. refresh() creates the view from the media library at the
 * first player, adds it to the slot and then calls playerViewAdded. It chooses between slot and
 * placeholder, and opens the library only when a player exists or a view was already made.
 */
#include "app/PlayerCard.h"

#include "app/Controls.h"
#include "app/MainThread.h"
#include "app/MediaSide.h"
#include "app/PlatformTexts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <utility>

namespace lumenkite::app {

PlayerCard::PlayerCard(std::shared_ptr<VideoModel> model, QWidget* parent)
    : Card(parent), model_(std::move(model)) {
    assertMainThread();
    setObjectName(QStringLiteral("playerCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    placeholder_ = new QWidget;
    placeholder_->setObjectName(QStringLiteral("placeholder"));
    // The placeholder keeps a fixed 240-pixel height, whatever its text.
    placeholder_->setFixedHeight(240);
    placeholderIcon_ = new QLabel;
    placeholderIcon_->setObjectName(QStringLiteral("placeholderIcon"));
    placeholderIcon_->setAlignment(Qt::AlignCenter);
    setDimmedText(placeholderIcon_);
    placeholderTitle_ = secondaryLabel(QString(), TextStyle::heading);
    placeholderTitle_->setObjectName(QStringLiteral("placeholderTitle"));
    placeholderTitle_->setAlignment(Qt::AlignCenter);
    QLabel* hint = secondaryLabel(
        QStringLiteral("「下载并播放」会先获取完整视频，再在这里开始播放。"), TextStyle::detail);
    hint->setAlignment(Qt::AlignCenter);
    auto* placeholderLayout = new QVBoxLayout(placeholder_);
    placeholderLayout->setSpacing(12);
    placeholderLayout->addStretch(1);
    placeholderLayout->addWidget(placeholderIcon_);
    placeholderLayout->addWidget(placeholderTitle_);
    placeholderLayout->addWidget(hint);
    placeholderLayout->addStretch(1);
    layout->addWidget(placeholder_);

    // The video view goes here at the first player.
    playerSlot_ = new QWidget;
    playerSlot_->setObjectName(QStringLiteral("playerSlot"));
    auto* slotLayout = new QVBoxLayout(playerSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    playerSlot_->hide();
    layout->addWidget(playerSlot_);

    QPushButton* play = iconButton(QStringLiteral("播放"), Icon::play, "playButton");
    connect(play, &QPushButton::clicked, this, [this] { model_->play(); });
    QPushButton* reveal =
        iconButton(QString::fromUtf8(kPlatformTexts.reveal), Icon::folder, "revealButton");
    connect(reveal, &QPushButton::clicked, this, [this] { model_->reveal(); });
    QPushButton* openExternally =
        iconButton(QStringLiteral("用其他播放器打开"), Icon::openWith, "openExternallyButton");
    connect(openExternally, &QPushButton::clicked, this, [this] { model_->openExternally(); });

    fileActions_ = new QWidget;
    fileActions_->setObjectName(QStringLiteral("fileActions"));
    auto* actions = new QHBoxLayout(fileActions_);
    actions->setContentsMargins(14, 8, 14, 8);
    actions->addWidget(play);
    actions->addWidget(reveal);
    actions->addStretch(1);
    actions->addWidget(openExternally);
    layout->addWidget(fileActions_);

    playbackErrorLabel_ = label(QString(), TextStyle::detail);
    playbackErrorLabel_->setObjectName(QStringLiteral("playbackErrorLabel"));
    // Plain text, so an error message from the model is shown as written and never read as rich
    // text.
    playbackErrorLabel_->setTextFormat(Qt::PlainText);
    playbackErrorLabel_->setWordWrap(true);
    playbackErrorLabel_->setContentsMargins(14, 14, 14, 14);
    setTone(playbackErrorLabel_, Tone::warning, Surface::card);
    layout->addWidget(playbackErrorLabel_);
}

void PlayerCard::refresh() {
    assertMainThread();
    const VideoModel& model = *model_;
    const bool saved = model.savedFile().has_value();
    const auto& player = model.player();
    // The video view comes from the media library, opened at the first
    // player; without that library the placeholder stays.
    MediaSide* side = player || playerView_ != nullptr ? mediaSide() : nullptr;
    // Made once; if the library cannot be opened, playerView_ stays null and later passes with a
    // player get the same kept null back, so the placeholder keeps showing.
    if (player && playerView_ == nullptr && side != nullptr) {
        playerView_ = side->makePlayerView(nullptr);
        playerSlot_->layout()->addWidget(playerView_);
        if (playerViewAdded) {
            playerViewAdded();
        }
    }
    // Once the view has let go of its player and is hidden, there is nothing
    // to re-apply: a flood of output lines during the next download must not
    // detach the view again on every pass.
    if (playerView_ != nullptr && (player || !playerView_->isHidden())) {
        side->attach(playerView_, player.get());
        playerView_->setVisible(player != nullptr);
    }
    // A player without a view (no media library) still counts as not shown, so the placeholder
    // stays.
    const bool viewShown = player != nullptr && playerView_ != nullptr;
    playerSlot_->setVisible(viewShown);
    placeholder_->setVisible(!viewShown);
    if (!viewShown) {
        // Drawn only when the icon changes, not on every pass.
        const char* name = saved ? "saved" : "playArea";
        // The dynamic "icon" property records the name last drawn, e.g. "playArea" before saving
        // and "saved" after, so the 42-pixel icon is drawn only when that name changes.
        if (placeholderIcon_->property("icon").toString() != QLatin1String(name)) {
            showIcon(placeholderIcon_, saved ? Icon::saved : Icon::playArea, 42);
            placeholderIcon_->setProperty("icon", name);
        }
        placeholderTitle_->setText(saved ? QString::fromUtf8(kPlatformTexts.savedPlaceholder)
                                         : QStringLiteral("视频将在这里播放"));
    }
    // Play, reveal and open-with act on the saved file, so they show only once there is one.
    fileActions_->setVisible(saved);
    playbackErrorLabel_->setVisible(model.playbackError().has_value());
    // value_or clears the text when there is no error, so an old message is not left behind in the
    // hidden label.
    playbackErrorLabel_->setText(
        QString::fromStdString(model.playbackError().value_or(std::string())));
}

} // namespace lumenkite::app
