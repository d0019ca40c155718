#pragma once

// The player's subtitle controls: a button that turns the subtitles on and
// off (C does the same from anywhere in the player) and, when the file has
// several, a choice of track named by language in Chinese. They tell the
// text of the chosen track at the playing position (textChanged), which the
// player draws over its picture (SubtitleOverlay). Qt's own subtitle text
// on the video sink is not used: it is sized to the video frame, not to
// what the window shows of it, drawn half transparent, and there is no
// sink over a sound-only file's cover.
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

    // Follows `player`'s position (null: no text). The tracks are those
    // beside the player's source, read again whenever the source changes;
    // they start switched on, the first track chosen.
    void attach(QMediaPlayer* player);

    bool hasTracks() const { return !tracks_.empty(); }
    bool isOn() const { return on_; }
    // The text to show now: the chosen track's cues at the player's
    // position, joined by line feeds; empty when they are off, when there
    // are no tracks and between cues.
    const QString& text() const { return text_; }
    QToolButton* toggleButton() const { return button_; }
    QComboBox* trackPicker() const { return picker_; }

    // On and off; does nothing without tracks.
    void toggle();

signals:
    void textChanged(const QString& text);

private:
    void load();
    void setOn(bool on);
    void showText();
    void updateControls();

    QPointer<QMediaPlayer> player_;
    QList<QMetaObject::Connection> connections_;
    std::vector<Track> tracks_;
    QString text_;
    bool on_ = true;
    int current_ = 0;
    QToolButton* button_ = nullptr;
    QComboBox* picker_ = nullptr;
};

} // namespace lumenkite::app
