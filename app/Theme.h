#pragma once

// The window's colours and text styles: the accent colour, the contrast
// arithmetic that keeps text and outlines readable on any palette, the fonts
// of each text style, and the colour roles a widget keeps across palettes
// (dimmed text, the message tones, the accent button).

#include <QColor>
#include <QFont>
#include <QPalette>

class QAbstractButton;
class QWidget;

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

// The application's font: the body text's size in the window's families.
QFont applicationFont();
// `palette` with the accent as its highlight, and disabled text of its own
// shade (see giveDisabledTextItsOwnShade).
QPalette accentedPalette(QPalette palette);
// Some palettes (many a hand-made dark one among them) give disabled text the
// colour of enabled text, so a disabled button looked like any other. Such a
// palette gets disabled text halfway to its background; true when it did.
bool giveDisabledTextItsOwnShade(QPalette& palette);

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

// Whether setAccentButton() made `widget` an accent button.
bool isAccentButton(const QWidget* widget);

// Whether the widget takes a colour role (dimmed text, a tone) from the
// application's palette, and gives it that colour again from the palette as
// it is now, with the icon it shows (Icons.h).
bool hasColorRole(const QWidget* widget);
void applyColorRole(QWidget* widget);

} // namespace lumenkite::app
