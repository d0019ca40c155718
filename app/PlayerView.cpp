/*
 * Builds the player's video view: a stacked picture area (the video widget, or a cover for files
 * without a picture) above a control bar, kept in step with whatever player and audio output
 * setPlayer hands it. setPlayer rewires the player's signals to the update methods, which read the
 * player afresh each time, while the sliders and buttons write back to the player and the audio
 * output. The subtitle overlay is made at the first non-empty text, kept above the stacked picture
 * and re-placed through the event filter. toggleFullScreen turns the whole view into a full-screen
 * window and back, and roundTopCorners masks it while it sits in the card.
 */
#include "app/PlayerView.h"

#include "app/CoverView.h"
#include "app/Icons.h"
#include "app/SubtitleControls.h"
#include "app/SubtitleOverlay.h"
#include "app/Theme.h"
#include "commands/ClockText.h"

#include <QApplication>
#include <QAudioOutput>
#include <QBoxLayout>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPainterPath>
#include <QRegion>
#include <QShortcut>
#include <QSlider>
#include <QStackedLayout>
#include <QToolButton>
#include <QVideoWidget>

namespace lumenkite::app {

namespace {

// Both steps are in milliseconds, the unit of the seek slider's range.
constexpr int kSeekStep = 5000;
constexpr int kSeekPage = 30000;

// clockText takes whole seconds, so the milliseconds are cut off, not rounded: 65999 ms is
// formatted as 65 seconds.
QString timeText(qint64 milliseconds) {
    return QString::fromStdString(lumenkite::clockText(milliseconds / 1000));
}

// The same name serves as tooltip and accessible name, and the update methods change both together
// whenever the button's meaning flips.
QToolButton* controlButton(QWidget* parent, Icon which, const QString& name) {
    auto* button = new QToolButton(parent);
    button->setIcon(icon(which));
    button->setIconSize(QSize(18, 18));
    button->setAutoRaise(true);
    button->setToolTip(name);
    button->setAccessibleName(name);
    return button;
}

} // namespace

PlayerView::PlayerView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("playerView"));
    video_ = new QVideoWidget(this);
    video_->setObjectName(QStringLiteral("videoWidget"));
    // Little, so that the control bar keeps its place in a small window.
    video_->setMinimumHeight(64);
    // Clicking the picture gives the view the keyboard, so the shortcuts below, which act only
    // with focus inside this view, start working.
    video_->setFocusPolicy(Qt::ClickFocus);
    video_->setAccessibleName(QStringLiteral("视频"));
    // The filter takes double clicks on the picture for full screen and its resizes for placing
    // the subtitle text; see eventFilter.
    video_->installEventFilter(this);

    playButton_ = controlButton(this, Icon::play, QStringLiteral("播放"));
    playButton_->setObjectName(QStringLiteral("playPauseButton"));
    seekSlider_ = new QSlider(Qt::Horizontal, this);
    seekSlider_->setObjectName(QStringLiteral("seekSlider"));
    seekSlider_->setAccessibleName(QStringLiteral("播放进度"));
    // Stays 0 to 0 until updateTimes reads a duration from a player.
    seekSlider_->setRange(0, 0);
    // The slider counts milliseconds; the keys seek by steps a viewer
    // notices: the arrows by 5 seconds, Page Up and Page Down by 30.
    seekSlider_->setSingleStep(kSeekStep);
    seekSlider_->setPageStep(kSeekPage);
    timeLabel_ = new QLabel(QStringLiteral("0:00 / 0:00"), this);
    timeLabel_->setObjectName(QStringLiteral("timeLabel"));
    setMonospacedTextStyle(timeLabel_, TextStyle::detail);
    setDimmedText(timeLabel_);
    muteButton_ = controlButton(this, Icon::sound, QStringLiteral("静音"));
    muteButton_->setObjectName(QStringLiteral("muteButton"));
    // The checked state is the mute flag: updateVolume and setPlayer read it from here, not from
    // the audio output.
    muteButton_->setCheckable(true);
    volumeSlider_ = new QSlider(Qt::Horizontal, this);
    volumeSlider_->setObjectName(QStringLiteral("volumeSlider"));
    volumeSlider_->setAccessibleName(QStringLiteral("音量"));
    volumeSlider_->setRange(0, 100);
    // Full volume at the start; setPlayer copies this value into each new audio output, so the
    // level carries across players.
    volumeSlider_->setValue(100);
    volumeSlider_->setFixedWidth(90);
    subtitles_ = new SubtitleControls(this);
    // New subtitle text is placed over the picture as soon as it arrives.
    connect(subtitles_, &SubtitleControls::textChanged, this, &PlayerView::updateSubtitleText);
    cover_ = new CoverView(this);
    cover_->installEventFilter(this);
    fullScreenButton_ = controlButton(this, Icon::fullScreen, QStringLiteral("全屏"));
    fullScreenButton_->setObjectName(QStringLiteral("fullScreenButton"));

    // The seek slider alone has a stretch, so it takes all the width the other controls leave.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 6, 10, 6);
    bar->setSpacing(8);
    bar->addWidget(playButton_);
    bar->addWidget(seekSlider_, 1);
    bar->addWidget(timeLabel_);
    bar->addWidget(muteButton_);
    bar->addWidget(volumeSlider_);
    bar->addWidget(subtitles_);
    bar->addWidget(fullScreenButton_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Only updatePicture switches this stack between the video and the cover; with stretch 1 the
    // picture takes all the spare height and the bar keeps its own.
    picture_ = new QStackedLayout;
    picture_->addWidget(video_);
    picture_->addWidget(cover_);
    column->addLayout(picture_, 1);
    column->addLayout(bar);

    connect(playButton_, &QToolButton::clicked, this, &PlayerView::togglePlay);
    connect(fullScreenButton_, &QToolButton::clicked, this, &PlayerView::toggleFullScreen);
    // While the thumb is dragged, seeking_ stops updateTimes from pulling it back and stops
    // actionTriggered from seeking at every move; the position is sent once, on release.
    connect(seekSlider_, &QSlider::sliderPressed, this, [this] { seeking_ = true; });
    connect(seekSlider_, &QSlider::sliderReleased, this, [this] {
        seeking_ = false;
        if (player_) {
            player_->setPosition(seekSlider_->value());
        }
    });
    // Clicks and keys on the slider move it without a drag.
    connect(seekSlider_, &QSlider::actionTriggered, this, [this](int) {
        // The signal comes before the slider's value changes, so the new place is read from
        // sliderPosition, which already holds it.
        if (player_ && !seeking_) {
            player_->setPosition(seekSlider_->sliderPosition());
        }
    });
    // The icon and name follow the button even when there is no audio output to mute.
    connect(muteButton_, &QToolButton::toggled, this, [this](bool muted) {
        if (audio_) {
            audio_->setMuted(muted);
        }
        updateVolume();
    });
    // The slider's 0 to 100 maps onto the audio output's 0 to 1: a value of 45 sets 0.45.
    connect(volumeSlider_, &QSlider::valueChanged, this, [this](int value) {
        if (audio_) {
            audio_->setVolume(static_cast<float>(value) / 100.0F);
        }
    });

    // The keys of a video player, wherever the keyboard is inside the view:
    // Space plays and pauses, F enters and leaves full screen, Escape
    // leaves it, M mutes.
    const auto key = [this](Qt::Key which, auto action) {
        auto* shortcut = new QShortcut(QKeySequence(which), this);
        // The keys act only while focus is in this view or one of its children, also after the
        // view has become its own full-screen window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    key(Qt::Key_Space, [this] { togglePlay(); });
    key(Qt::Key_F, [this] { toggleFullScreen(); });
    key(Qt::Key_Escape, [this] {
        // In the card Escape leaves things as they are; only the full-screen window reacts to it.
        if (isWindow()) {
            toggleFullScreen();
        }
    });
    key(Qt::Key_M, [this] {
        // Follows the button's enabled state, so without an audio output M does nothing.
        if (muteButton_->isEnabled()) {
            muteButton_->toggle();
        }
    });
    // What C does is left to the subtitle controls' own toggle.
    key(Qt::Key_C, [this] { subtitles_->toggle(); });

    // Starts in the no-player state: controls disabled, times and icons at their resting values,
    // the video widget shown.
    setPlayer(nullptr, nullptr);
}

QSize PlayerView::sizeHint() const {
    // A 16:9 size, asked for when the layout has room.
    return {640, 360};
}

void PlayerView::setPlayer(QMediaPlayer* player, QAudioOutput* audio) {
    // The previous player's connections go first, so a replaced player can no longer drive this
    // view.
    for (const auto& connection : connections_) {
        disconnect(connection);
    }
    connections_.clear();
    // The old player loses its output only when it is being replaced; the same player handed in
    // again keeps it and is set to it again below.
    if (player_ && player_ != player) {
        player_->setVideoOutput(nullptr);
    }
    // Both are guarded pointers, so they turn null if the objects are destroyed elsewhere, and
    // each method checks them before use.
    player_ = player;
    audio_ = audio;

    // Play, seek and full screen need only a player; mute and volume need an audio output, which
    // may be missing even with a player.
    const bool present = player != nullptr;
    for (QWidget* control : {static_cast<QWidget*>(playButton_), static_cast<QWidget*>(seekSlider_),
                             static_cast<QWidget*>(fullScreenButton_)}) {
        control->setEnabled(present);
    }
    muteButton_->setEnabled(audio != nullptr);
    volumeSlider_->setEnabled(audio != nullptr);
    if (player) {
        player->setVideoOutput(video_);
        connections_
            << connect(player, &QMediaPlayer::playbackStateChanged, this,
                       &PlayerView::updatePlayState)
            << connect(player, &QMediaPlayer::positionChanged, this, &PlayerView::updateTimes)
            << connect(player, &QMediaPlayer::durationChanged, this, &PlayerView::updateTimes)
            << connect(player, &QMediaPlayer::mediaStatusChanged, this, &PlayerView::updatePicture)
            << connect(player, &QMediaPlayer::hasVideoChanged, this, &PlayerView::updatePicture)
            << connect(player, &QMediaPlayer::metaDataChanged, this, &PlayerView::updatePicture);
    }
    // The subtitle controls get the player too, null included.
    subtitles_->attach(player);
    if (audio) {
        // A new output takes the current slider and mute state, so the user's settings survive a
        // change of player.
        audio->setVolume(static_cast<float>(volumeSlider_->value()) / 100.0F);
        audio->setMuted(muteButton_->isChecked());
    }
    // The signals report only later changes, so everything is read from the new player now.
    updatePlayState();
    updateTimes();
    updateVolume();
    updatePicture();
}

void PlayerView::togglePlay() {
    if (!player_) {
        return;
    }
    if (player_->playbackState() == QMediaPlayer::PlayingState) {
        player_->pause();
        return;
    }
    // From the end of the media, play starts over at the beginning.
    if (player_->mediaStatus() == QMediaPlayer::EndOfMedia) {
        player_->setPosition(0);
    }
    player_->play();
}

void PlayerView::toggleFullScreen() {
    if (!player_) {
        return;
    }
    // The whole view, controls included, leaves the card and comes back,
    // and the keyboard stays with it.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    // The focused widget is held in a guarded pointer because changing the window flags below
    // reparents the view and can move or drop focus.
    const bool keyboardInside = !focused.isNull() && isAncestorOf(focused);
    if (isWindow()) {
        // setWindowFlags hides the widget, hence the show() after it; with Qt::Widget the view
        // goes back inside its parent in the card.
        setWindowFlags(Qt::Widget);
        show();
        window()->activateWindow();
        fullScreenButton_->setIcon(icon(Icon::fullScreen));
        fullScreenButton_->setToolTip(QStringLiteral("全屏"));
        fullScreenButton_->setAccessibleName(QStringLiteral("全屏"));
        // Back in the card, the rounded mask is put on again for the current size.
        roundTopCorners();
    } else {
        // The mask belongs to the card; the full-screen window shows the whole rectangle, and
        // roundTopCorners leaves windows unmasked.
        clearMask();
        setWindowFlags(Qt::Window);
        showFullScreen();
        activateWindow();
        fullScreenButton_->setIcon(icon(Icon::leaveFullScreen));
        fullScreenButton_->setToolTip(QStringLiteral("退出全屏"));
        fullScreenButton_->setAccessibleName(QStringLiteral("退出全屏"));
    }
    // Focus returns only if it was inside the view before and that widget still exists.
    if (keyboardInside && !focused.isNull()) {
        focused->setFocus(Qt::OtherFocusReason);
    }
}

void PlayerView::updatePlayState() {
    // With no player this counts as paused, so the play icon and name show.
    const bool playing =
        player_ != nullptr && player_->playbackState() == QMediaPlayer::PlayingState;
    playButton_->setIcon(icon(playing ? Icon::pause : Icon::play));
    const QString name = playing ? QStringLiteral("暂停") : QStringLiteral("播放");
    playButton_->setToolTip(name);
    playButton_->setAccessibleName(name);
}

void PlayerView::updateTimes() {
    // Both are 0 without a player.
    const qint64 duration = player_ ? player_->duration() : 0;
    const qint64 position = player_ ? player_->position() : 0;
    // During a drag the slider is left to the user; the time label still follows the player.
    if (!seeking_) {
        // The slider's own signals are blocked while it is moved to the player's position, so this
        // update is not taken for the user's. Example: duration 90000 and position 30000 give a
        // range of 0 to 90000, the thumb a third of the way along, and a label made from 30 and 90
        // seconds.
        const QSignalBlocker blocker(seekSlider_);
        seekSlider_->setRange(0, static_cast<int>(duration));
        seekSlider_->setValue(static_cast<int>(position));
    }
    timeLabel_->setText(timeText(position) + QStringLiteral(" / ") + timeText(duration));
}

void PlayerView::updateVolume() {
    // The state comes from the button, so the icon is right even with no audio output.
    const bool muted = muteButton_->isChecked();
    muteButton_->setIcon(icon(muted ? Icon::muted : Icon::sound));
    const QString name = muted ? QStringLiteral("取消静音") : QStringLiteral("静音");
    muteButton_->setToolTip(name);
    muteButton_->setAccessibleName(name);
}

void PlayerView::updatePicture() {
    // Only once the file is read can it say that it has no picture.
    const QMediaPlayer::MediaStatus status =
        player_ ? player_->mediaStatus() : QMediaPlayer::NoMedia;
    const bool read = status != QMediaPlayer::NoMedia && status != QMediaPlayer::LoadingMedia &&
                      status != QMediaPlayer::InvalidMedia;
    // While loading or without a file, the video widget stays, as hasVideo is not yet meaningful.
    const bool soundOnly = read && !player_->hasVideo();
    if (soundOnly) {
        const QMediaMetaData tags = player_->metaData();
        // Cover art first, then a thumbnail; a null image is still passed on if neither is there.
        auto picture = tags.value(QMediaMetaData::CoverArtImage).value<QImage>();
        if (picture.isNull()) {
            picture = tags.value(QMediaMetaData::ThumbnailImage).value<QImage>();
        }
        QString title = tags.stringValue(QMediaMetaData::Title);
        if (title.isEmpty()) {
            // Without a title tag, the file name minus its last suffix: song.live.mp3 gives
            // song.live.
            title = QFileInfo(player_->source().toLocalFile()).completeBaseName();
        }
        cover_->setCover(picture, title);
    }
    QWidget* shown = soundOnly ? static_cast<QWidget*>(cover_) : video_;
    // Only a real switch raises and re-places the text, as the video and the cover give it
    // different areas.
    if (picture_->currentWidget() != shown) {
        picture_->setCurrentWidget(shown);
        // The stack raises the widget it shows; the text goes above it
        // again, in the place for that widget.
        if (subtitleOverlay_) {
            subtitleOverlay_->raise();
            updateSubtitleText();
        }
    }
}

void PlayerView::updateSubtitleText() {
    const QString& text = subtitles_->text();
    if (!subtitleOverlay_) {
        // Until the first non-empty text no overlay exists, and empty texts do nothing.
        if (text.isEmpty()) {
            return;
        }
        subtitleOverlay_ = new SubtitleOverlay(this);
        // Filtered like the picture, so a double click on the text also toggles full screen.
        subtitleOverlay_->installEventFilter(this);
    }
    // Over the video's picture, or over the cover above its title line.
    const QRect area = picture_->currentWidget() == cover_
                           ? cover_->areaAboveTitle().translated(cover_->pos())
                           : video_->geometry();
    subtitleOverlay_->showText(text, area);
}

void PlayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The mask is built from the current size, so it is rebuilt at every resize.
    roundTopCorners();
}

void PlayerView::roundTopCorners() {
    // The card clips its content to its own rounded shape; the picture is a
    // native surface that painting does not clip, so it gets a mask.
    if (isWindow()) {
        return;
    }
    constexpr qreal radius = 16;
    QPainterPath path;
    // QRectF(rect()) reaches the full width and height, so the path below runs one unit past the
    // last row and column.
    const QRectF r(rect());
    // The outline goes up the left side, round the top-left corner, along the top, round the
    // top-right corner and down the right side; the bottom corners stay square. Example: at 640 by
    // 360 with radius 16, the left arc sits in the 32-square at 0,0, the top edge ends at x 625,
    // and the right arc's box starts at x 609.
    path.moveTo(r.left(), r.bottom() + 1);
    path.lineTo(r.left(), r.top() + radius);
    path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
    path.lineTo(r.right() + 1 - radius, r.top());
    path.arcTo(QRectF(r.right() + 1 - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(r.right() + 1, r.bottom() + 1);
    path.closeSubpath();
    // The path is flattened to a polygon with integer points, since a region is made of whole
    // pixels.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

bool PlayerView::eventFilter(QObject* watched, QEvent* event) {
    // Only the widget shown in the stack matters for resizing; resizes of the hidden one are
    // ignored.
    const bool picture = watched == video_ || watched == cover_;
    // A double click on the text is one on the picture.
    if ((picture || watched == subtitleOverlay_) && event->type() == QEvent::MouseButtonDblClick) {
        toggleFullScreen();
        // The double click is consumed, so it goes no further.
        return true;
    }
    // The text keeps its place and size over the picture as it changes
    // size (the window, full screen).
    if (picture && event->type() == QEvent::Resize && watched == picture_->currentWidget()) {
        // updateSubtitleText makes no overlay for empty text, so this is cheap before the first
        // subtitle.
        updateSubtitleText();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lumenkite::app
