#include "app/Theme.h"

#include "app/Icons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace lumenkite::app {

namespace {

// Chinese text takes Simplified Chinese glyph shapes; without this the
// fallback picks Japanese forms for the shared code points.
//
// Titles and file names also carry emoji and the look-alikes yt-dlp puts in
// a file name for the characters a file name cannot hold (the full-width
// forms are in the CJK face; the big solidus and reverse solidus, U+29F8 and
// U+29F9, are not). Emoji come in colour before any face that has them in
// black and white (DejaVu Sans has some), and the solidi from Symbola, whose
// lines are no taller than the CJK face's. Faces after the first open only
// when a character needs them.
const QStringList kTextFamilies = {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"),
                                   QStringLiteral("Noto Color Emoji"),
                                   QStringLiteral("DejaVu Sans"), QStringLiteral("Symbola")};
// Latin from the desktop's usual monospaced face; Chinese falls through to
// the CJK one. The first screen's monospaced text is Latin only, so the
// large CJK face is not opened at start (about 2.5 MiB resident and a good
// part of a font load) until Chinese text needs it.
const QStringList kMonospacedFamilies = {
    QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono CJK SC"),
    QStringLiteral("Noto Color Emoji"), QStringLiteral("Symbola")};
// The log shows what the tools print, titles and file names among it: its
// first face has Latin, Chinese and no emoji in black and white, so that
// the colour emoji come next, before DejaVu Sans Mono's and Symbola's
// black and white ones; Symbola keeps what only it has (U+29F8).
const QStringList kLogFamilies = {QStringLiteral("Noto Sans Mono CJK SC"),
                                  QStringLiteral("Noto Color Emoji"),
                                  QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Symbola")};

const char* const kAccentButtonProperty = "lumenkiteAccentButton";
// Which colour a widget takes from the palette, kept on the widget so that a
// new palette can be applied to it again.
const char* const kDimmedTextProperty = "lumenkiteDimmedText";
const char* const kToneProperty = "lumenkiteTone";
const char* const kSurfaceProperty = "lumenkiteSurface";
// Text, as the accessibility guidelines ask.
constexpr double kTextContrast = 4.5;

struct StyleMetrics {
    int pixels;
    QFont::Weight weight;
};

// Pixel sizes: CJK glyphs need a pixel more than Latin ones to stay legible
// at the small sizes. Each further size or weight is one more font engine to
// set up, and its glyphs loaded once more, before the first frame, so the
// styles share sizes where they can.
StyleMetrics metrics(TextStyle style) {
    switch (style) {
    case TextStyle::body:
        return {14, QFont::Normal};
    case TextStyle::appName:
        return {34, QFont::DemiBold};
    case TextStyle::tagline:
        return {16, QFont::Normal};
    case TextStyle::heading:
        return {14, QFont::DemiBold};
    case TextStyle::message:
        return {13, QFont::Normal};
    case TextStyle::detail:
        return {12, QFont::Normal};
    }
    return {14, QFont::Normal};
}

double channelLuminance(float channel) {
    return channel <= 0.04045F ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * channelLuminance(rgb.redF()) + 0.7152 * channelLuminance(rgb.greenF()) +
           0.0722 * channelLuminance(rgb.blueF());
}

// The shades a message starts from; readableOn() moves them where a palette
// needs it.
QColor preferredTone(Tone tone) {
    return tone == Tone::error ? QColor(0xd7, 0x26, 0x1e) : QColor(0xc9, 0x6a, 0x00);
}

QColor surfaceColor(const QPalette& palette, Surface surface) {
    // Cards are filled with the base colour (Card::paintEvent).
    return palette.color(surface == Surface::card ? QPalette::Base : QPalette::Window);
}

QColor secondaryColor(const QPalette& palette) {
    return blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.55);
}

void applyTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Active, role, color);
        palette.setColor(QPalette::Inactive, role, color);
    }
    widget->setPalette(palette);
}

} // namespace

QColor accentColor() {
    return QColor::fromRgbF(0.2F, 0.4F, 0.35F, 1.0F);
}

QColor blend(const QColor& over, const QColor& under, double amount) {
    return QColor::fromRgbF(
        static_cast<float>(over.redF() * amount + under.redF() * (1 - amount)),
        static_cast<float>(over.greenF() * amount + under.greenF() * (1 - amount)),
        static_cast<float>(over.blueF() * amount + under.blueF() * (1 - amount)));
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& preferred, const QColor& background, double minimum) {
    // Measured on the 8-bit colour the screen gets.
    const auto reads = [&](const QColor& color) {
        return contrastRatio(QColor(color.rgb()), background) >= minimum;
    };
    if (reads(preferred)) {
        return preferred;
    }
    const bool darken =
        contrastRatio(Qt::black, background) >= contrastRatio(Qt::white, background);
    const QColor hsl = preferred.toHsl();
    float lightness = hsl.lightnessF();
    constexpr float kStep = 0.005F;
    while (darken ? lightness > 0 : lightness < 1) {
        lightness = std::clamp(lightness + (darken ? -kStep : kStep), 0.0F, 1.0F);
        const QColor candidate =
            QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), lightness).toRgb();
        if (reads(candidate)) {
            return {candidate.rgb()};
        }
    }
    return darken ? QColor(Qt::black) : QColor(Qt::white);
}

QColor toneColor(Tone tone, const QPalette& palette, Surface surface) {
    return readableOn(preferredTone(tone), surfaceColor(palette, surface), kTextContrast);
}

void setTone(QWidget* widget, Tone tone, Surface surface) {
    widget->setProperty(kDimmedTextProperty, QVariant());
    widget->setProperty(kToneProperty, static_cast<int>(tone));
    widget->setProperty(kSurfaceProperty, static_cast<int>(surface));
    applyColorRole(widget);
}

// Gives the widget the colour its role names, worked out from the
// application's palette as it is now.
void applyColorRole(QWidget* widget) {
    const QPalette palette = QApplication::palette();
    if (widget->property(kDimmedTextProperty).toBool()) {
        applyTextColor(widget, secondaryColor(palette));
    } else if (const QVariant tone = widget->property(kToneProperty); tone.isValid()) {
        applyTextColor(widget,
                       toneColor(static_cast<Tone>(tone.toInt()), palette,
                                 static_cast<Surface>(widget->property(kSurfaceProperty).toInt())));
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        refreshShownIcon(label);
    }
}

bool hasColorRole(const QWidget* widget) {
    return widget->property(kDimmedTextProperty).isValid() ||
           widget->property(kToneProperty).isValid();
}

// Some palettes (many a hand-made dark one among them) give disabled text the
// colour of enabled text, so a disabled button looked like any other. Such a
// palette gets disabled text halfway to its background.
bool giveDisabledTextItsOwnShade(QPalette& palette) {
    struct Pair {
        QPalette::ColorRole text;
        QPalette::ColorRole background;
    };
    bool changed = false;
    for (const Pair pair :
         {Pair{QPalette::WindowText, QPalette::Window}, Pair{QPalette::Text, QPalette::Base},
          Pair{QPalette::ButtonText, QPalette::Button}}) {
        const QColor enabled = palette.color(QPalette::Active, pair.text);
        const QColor disabled = palette.color(QPalette::Disabled, pair.text);
        if (contrastRatio(enabled, disabled) < 1.5) {
            palette.setColor(
                QPalette::Disabled, pair.text,
                blend(enabled, palette.color(QPalette::Disabled, pair.background), 0.45));
            changed = true;
        }
    }
    return changed;
}

QFont applicationFont() {
    QFont base = QApplication::font();
    base.setFamilies(kTextFamilies);
    base.setPixelSize(metrics(TextStyle::body).pixels);
    return base;
}

QPalette accentedPalette(QPalette palette) {
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, accentColor());
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    giveDisabledTextItsOwnShade(palette);
    return palette;
}

QFont font(TextStyle style) {
    QFont result = QApplication::font();
    result.setFamilies(kTextFamilies);
    const StyleMetrics m = metrics(style);
    result.setPixelSize(m.pixels);
    result.setWeight(m.weight);
    return result;
}

QFont monospacedFont(TextStyle style) {
    QFont result = font(style);
    result.setFamilies(kMonospacedFamilies);
    result.setStyleHint(QFont::Monospace);
    return result;
}

QFont logFont() {
    QFont result = monospacedFont(TextStyle::body);
    result.setFamilies(kLogFamilies);
    result.setPixelSize(12);
    return result;
}

void setTextStyle(QWidget* widget, TextStyle style) {
    widget->setFont(font(style));
}

void setMonospacedTextStyle(QWidget* widget, TextStyle style) {
    widget->setFont(monospacedFont(style));
}

void setDimmedText(QWidget* widget) {
    widget->setProperty(kToneProperty, QVariant());
    widget->setProperty(kDimmedTextProperty, true);
    applyColorRole(widget);
}

void setAccentButton(QAbstractButton* button) {
    QPalette palette = button->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, accentColor());
        palette.setColor(group, QPalette::ButtonText, Qt::white);
    }
    button->setPalette(palette);
    button->setProperty(kAccentButtonProperty, true);
}

bool isAccentButton(const QWidget* widget) {
    return widget->property(kAccentButtonProperty).toBool();
}

} // namespace lumenkite::app
