#pragma once

// The window's look in one place: the accent colour, the text styles, the
// secondary colour, the rounded cards and the icons.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QWidget>

class QApplication;
class QAbstractButton;

namespace lumenkite::app {

// sRGB (0.2, 0.4, 0.35).
QColor accentColor();
// `over` laid on `under` at `amount` (0 to 1), opaque.
QColor blend(const QColor& over, const QColor& under, double amount);

// Sets the application's palette (accent as highlight), its fonts (Chinese
// prefers Simplified Chinese shapes) and the icon fallback theme. Call once,
// right after the QApplication exists.
void applyLook(QApplication& application);

// The text styles of the window, named after what they set: the body text,
// the application's name and its tagline in the header, headings (a section,
// the video's title, the player card's placeholder), the status and error
// messages, and the small print of details, hints and notes.
enum class TextStyle { body, appName, tagline, heading, message, detail };
QFont font(TextStyle style);
QFont monospacedFont(TextStyle style);
// The log's font: 11 pixels, monospaced.
QFont logFont();

void setTextStyle(QWidget* widget, TextStyle style);
void setMonospacedTextStyle(QWidget* widget, TextStyle style);
// Greys the widget's text the way secondary labels are.
void makeSecondary(QWidget* widget);
void setTextColor(QWidget* widget, const QColor& color);
// A filled button in the accent colour with white text and icon.
void makeProminent(QAbstractButton* button);

// The icons the window draws, named after what they show or do. Each comes
// from the desktop's icon theme when it has one, else from the bundled
// drawing, so none is ever missing.
enum class Icon {
    parse,           // inspect a link
    video,           // the parsed video
    folder,          // the save location, and showing the saved file
    download,        // download the video
    play,            // start playing
    pause,           // pause playing
    saved,           // the video is saved (a check mark)
    playArea,        // where the video will play (a screen with a play mark)
    openWith,        // open the file in another player
    info,            // the footer's note
    sound,           // the sound is on
    muted,           // the sound is off
    fullScreen,      // enter full screen
    leaveFullScreen, // leave full screen
};
QIcon icon(Icon which);
// The icon drawn in one colour (for accented icons and for text on the
// accent), at the given sizes.
QIcon tintedIcon(Icon which, const QColor& color,
                 std::initializer_list<int> sizes = {16, 20, 24, 32, 48});

// A rounded card (radius 16) filled with the standard background colour, on
// which the input and player regions are drawn.
class Card : public QWidget {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace lumenkite::app
