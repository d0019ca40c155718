#pragma once

// The player's subtitle controls: a button that turns the subtitles on and
// off (C does the same from anywhere in the player) and, when the file has
// several, a choice of track named by language in Chinese. The text of the
// chosen track at the playing position goes to the video sink, which draws
// it over the picture in a box that stays readable on bright and dark
// frames, sized to the picture, in the card and in full screen alike.
//
// The tracks are the SRT files a download leaves beside the file
// ("<name>.<tag>.srt"), the same subtitles it embeds. Qt 6.4's GStreamer
// player lists embedded text tracks but names them without their language
// and hands over none of their text, so the files beside are read instead.
//
// Main thread only. Hidden while the playing file has no subtitles.

#include "commands/Subtitles.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <vector>

class QComboBox;
class QMediaPlayer;
class QToolButton;
class QVideoSink;

namespace lumenkite::app {

class SubtitleControls : public QWidget {
    Q_OBJECT
public:
    struct Track {
        QString name;
        std::vector<subtitles::Cue> cues;
    };

    // The tracks beside `file`, Chinese ones first, then English ones, then
    // the rest, each group in the order of the file names; each named
    // by subtitles::displayName; a name two tracks share gets the tag after
    // it ("英文（en-GB）"). Files that hold no cue are left out.
    static std::vector<Track> tracksBeside(const std::filesystem::path& file);

    explicit SubtitleControls(QWidget* parent = nullptr);

    // Follows `player`'s position and writes into `sink` (either may be
    // null: nothing is shown). The tracks are those beside the player's
    // source, read again whenever the source changes; they start switched
    // on, the first track chosen.
    void attach(QMediaPlayer* player, QVideoSink* sink);

    bool hasTracks() const { return !tracks_.empty(); }
    bool isOn() const { return on_; }
    int currentTrack() const { return current_; }
    QToolButton* toggleButton() const { return button_; }
    QComboBox* trackPicker() const { return picker_; }

    // On and off; does nothing without tracks.
    void toggle();

private:
    void load();
    void setOn(bool on);
    void showText();
    void updateControls();

    QPointer<QMediaPlayer> player_;
    QPointer<QVideoSink> sink_;
    QList<QMetaObject::Connection> connections_;
    std::vector<Track> tracks_;
    bool on_ = true;
    int current_ = 0;
    QToolButton* button_ = nullptr;
    QComboBox* picker_ = nullptr;
};

} // namespace lumenkite::app
