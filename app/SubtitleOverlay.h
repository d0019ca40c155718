#pragma once

// The subtitle text over the player's picture: white on an opaque dark box,
// bottom-centred, its letters about 5 % of the picture area's height and
// never smaller than 1.2 times the window's body text, in the card and in
// full screen, over a video's picture and over a sound-only file's cover.
//
// A QVideoWidget's picture is a native window of its own (Qt 6.4 puts a
// QVideoWindow in a window container), and an ordinary child widget, drawn
// into the window's backing store, stays hidden below it on xcb. The box is
// therefore a native child window as well, raised above the picture: what
// every platform has (an X child window, a Wayland subsurface, an NSView, an
// HWND). Being opaque, it needs no blending with the video below it, and it
// is drawn again only when the text or the picture's size changes.
//
// Main thread only. The player makes it for the first cue shown, so that a
// file without subtitles costs nothing.

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

namespace lumenkite::app {

class SubtitleOverlay : public QWidget {
    Q_OBJECT
    // For looking from outside the media library, where the class is unknown.
    Q_PROPERTY(QString text READ text)
    Q_PROPERTY(QFont textFont READ textFont)
public:
    struct Layout {
        // The box, in the coordinates `picture` is given in.
        QRect box;
        QFont font;
    };

    // Where the box for `text` goes over `picture`, and its font: the body
    // font at max(1.2 × its size, 5 % of the picture's height) pixels; the
    // lines (broken at the text's line feeds, and wrapped to 90 % of the
    // picture's width) centred in a box with a margin of half a letter on
    // the sides, a fifth above and below; the box centred across the
    // picture, a little above its bottom edge, and never beyond the picture.
    static Layout layoutFor(const QRect& picture, const QString& text, const QFont& body);

    explicit SubtitleOverlay(QWidget* parent);

    // Shows `text` over `picture` (in the parent's coordinates); hides when
    // the text is empty.
    void showText(const QString& text, const QRect& picture);
    const QString& text() const { return text_; }
    QFont textFont() const { return layout_.font; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Layout layout_;
};

} // namespace lumenkite::app
