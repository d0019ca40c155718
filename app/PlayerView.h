#pragma once

// The video view of the player card: the picture and a control bar (play and
// pause, seek, elapsed and total time, volume and mute, full screen). With
// the keyboard anywhere in the view, Space plays and pauses, F enters and
// leaves full screen, Escape leaves it and M mutes; the arrows seek by 5
// seconds and Page Up and Page Down by 30. When the file has subtitles, C
// turns them on and off, and their text shows over the picture or the
// cover (SubtitleOverlay). Made at the first play(), never before.

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>
#include <QWidget>

class QLabel;
class QSlider;
class QStackedLayout;
class QToolButton;
class QVideoWidget;

namespace lumenkite::app {

class CoverView;
class SubtitleControls;
class SubtitleOverlay;

class PlayerView : public QWidget {
    Q_OBJECT
public:
    explicit PlayerView(QWidget* parent = nullptr);

    // Shows `player` (null: no picture, controls disabled). `audio` may be
    // null when there is no sound device.
    void setPlayer(QMediaPlayer* player, QAudioOutput* audio);
    QMediaPlayer* player() const { return player_; }

    QSize sizeHint() const override;

    void togglePlay();
    void toggleFullScreen();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updatePlayState();
    void updateTimes();
    void updateVolume();
    void updatePicture();
    void updateSubtitleText();
    void roundTopCorners();

    QPointer<QMediaPlayer> player_;
    QPointer<QAudioOutput> audio_;
    QVideoWidget* video_ = nullptr;
    CoverView* cover_ = nullptr;
    QStackedLayout* picture_ = nullptr;
    SubtitleControls* subtitles_ = nullptr;
    // Made for the first cue shown.
    SubtitleOverlay* subtitleOverlay_ = nullptr;
    QToolButton* playButton_ = nullptr;
    QSlider* seekSlider_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    QToolButton* muteButton_ = nullptr;
    QSlider* volumeSlider_ = nullptr;
    QToolButton* fullScreenButton_ = nullptr;
    QList<QMetaObject::Connection> connections_;
    bool seeking_ = false;
};

} // namespace lumenkite::app
