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

// The text styles the window uses, sized in pixels the way the desktop
// platform's own styles are in points.
enum class TextStyle { body, largeTitle, title2, title3, headline, callout, caption, caption2 };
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

// The symbols the window draws. Each comes from the desktop's icon theme
// when it has one, else from the bundled drawing, so none is ever missing.
enum class Symbol {
    sparkleMagnifyingGlass,
    filmStack,
    folder,
    arrowDownToLine,
    playFill,
    pauseFill,
    checkmarkCircle,
    playRectangle,
    arrowUpForwardApp,
    infoCircle,
    speakerWave,
    speakerSlash,
    fullScreenEnter,
    fullScreenExit,
};
QIcon icon(Symbol symbol);
// The symbol drawn in one colour (for accented icons and for text on the
// accent), at the given sizes.
QIcon tintedIcon(Symbol symbol, const QColor& color, std::initializer_list<int> sizes = {16, 20, 24, 32, 48});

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
