#pragma once

// The window's look in one place: the accent colour, the text styles, the
// secondary colour, the rounded cards and the icons.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QWidget>

class QApplication;
class QAbstractButton;
class QLabel;

namespace lumenkite::app {

// sRGB (0.2, 0.4, 0.35).
QColor accentColor();
// `over` laid on `under` at `amount` (0 to 1), opaque.
QColor blend(const QColor& over, const QColor& under, double amount);

// How far apart two opaque colours read: the ratio of their relative
// luminances (sRGB, each lifted by 0.05), from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// `preferred`, made lighter or darker in its own hue until it reaches
// `minimum` contrast on `background`; unchanged when it already does.
QColor readableOn(const QColor& preferred, const QColor& background, double minimum);

// Sets the application's palette (accent as highlight), its fonts (Chinese
// prefers Simplified Chinese shapes) and the icon fallback theme. Call once,
// right after the QApplication exists. From then on a new palette (the
// desktop switching between light and dark, or one set by hand) is followed:
// the secondary greys, the message colours and the icons drawn from them are
// worked out again from it.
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
void setDimmedText(QWidget* widget);
void setTextColor(QWidget* widget, const QColor& color);

// Messages that stand out: a failure in red, a warning in orange, each in a
// shade that stays readable on what it is drawn on (the window's background
// or a card), in light and dark palettes alike.
enum class Tone { error, warning };
enum class Surface { window, card };
QColor toneColor(Tone tone, const QPalette& palette, Surface surface);
void setTone(QWidget* widget, Tone tone, Surface surface);
// A filled button in the accent colour with white text and icon. The focus
// ring is drawn in white inside the fill, where the style's own ring (in the
// accent colour) would not show.
void setAccentButton(QAbstractButton* button);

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
// Drawn in the palette's button text colour (its disabled shade for a
// disabled control), so that the icon reads on light and dark palettes.
QIcon icon(Icon which);
// The icon drawn in one colour (for accented icons and for text on the
// accent), at the given sizes.
QIcon tintedIcon(Icon which, const QColor& color,
                 std::initializer_list<int> sizes = {16, 20, 24, 32, 48});
// Shows the icon on `label` at `size` pixels, in the label's own text colour,
// and again whenever that colour follows a new palette.
void showIcon(QLabel* label, Icon which, int size);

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
