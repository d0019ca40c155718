#include "app/Look.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOption>

#include <cmath>
#include <functional>
#include <optional>

static void initIconResources() {
    Q_INIT_RESOURCE(icons);
}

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

const char* const kAccentButtonProperty = "prominent";
// Which colour a widget takes from the palette, kept on the widget so that a
// new palette can be applied to it again.
const char* const kDimmedTextProperty = "lumenkiteSecondary";
const char* const kToneProperty = "lumenkiteTone";
const char* const kSurfaceProperty = "lumenkiteSurface";
const char* const kIconProperty = "lumenkiteIcon";
const char* const kIconSizeProperty = "lumenkiteIconSize";
// Non-text parts (outlines) and text, as the accessibility guidelines ask.
constexpr double kOutlineContrast = 3.0;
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

struct IconSource {
    // Freedesktop names, most specific first. A "-symbolic" name falls back
    // to the plain one in themes without symbolic icons.
    QStringList themeNames;
    // The bundled drawing, :/icons/<name>.svg.
    QString bundled;
};

IconSource source(Icon which) {
    switch (which) {
    case Icon::parse:
        return {{"edit-find-symbolic", "system-search"}, "parse"};
    case Icon::video:
        return {{"video-x-generic-symbolic"}, "video"};
    case Icon::folder:
        return {{"folder-symbolic"}, "folder"};
    case Icon::download:
        return {{"go-bottom-symbolic"}, "download"};
    case Icon::play:
        return {{"media-playback-start-symbolic"}, "play"};
    case Icon::pause:
        return {{"media-playback-pause-symbolic"}, "pause"};
    case Icon::saved:
        return {{}, "saved"};
    case Icon::playArea:
        return {{}, "play-area"};
    case Icon::openWith:
        return {{"document-open-symbolic"}, "open-with"};
    case Icon::info:
        return {{"dialog-information-symbolic"}, "info"};
    case Icon::sound:
        return {{"audio-volume-high-symbolic"}, "sound"};
    case Icon::muted:
        return {{"audio-volume-muted-symbolic"}, "muted"};
    case Icon::fullScreen:
        return {{"view-fullscreen-symbolic"}, "full-screen"};
    case Icon::leaveFullScreen:
        return {{"view-restore-symbolic"}, "leave-full-screen"};
    }
    return {};
}

// An icon made when it is first drawn or measured.
class DeferredIconEngine : public QIconEngine {
public:
    explicit DeferredIconEngine(std::function<QIcon()> make) : make_(std::move(make)) {}

    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }

private:
    const QIcon& icon() {
        if (make_) {
            icon_ = make_();
            make_ = nullptr;
        }
        return icon_;
    }

    std::function<QIcon()> make_;
    QIcon icon_;
};

// Qt's own style, with its standard icons decoded when first drawn:
// the style decodes them from PNG when asked, probing every image format
// plugin on the way, and the first screen asks for some it never shows (the
// menu bar's overflow button, the address field's clear button).
class LookStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameLineEdit) {
            drawFieldFrame(*option, painter);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element == PE_PanelButtonCommand && widget != nullptr &&
            widget->property(kAccentButtonProperty).toBool() &&
            (option->state & State_HasFocus) != 0 && (option->state & State_Enabled) != 0) {
            drawProminentFocus(*option, painter);
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        if (control == CC_ScrollBar) {
            if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
                drawScrollBar(*bar, painter, widget);
                return;
            }
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override {
        std::optional<QStyleOption> copied;
        if (option != nullptr) {
            copied.emplace(*option);
        }
        return QIcon(new DeferredIconEngine([style = QPointer<QStyle>(baseStyle()), which, copied,
                                             widget = QPointer<const QWidget>(widget)] {
            return style ? style->standardIcon(which, copied ? &*copied : nullptr, widget)
                         : QIcon();
        }));
    }

private:
    // The base style outlines a field in a shade of the window colour,
    // which a dark palette makes the shade of the field itself: the field
    // vanished into the card it stands on. This outline is drawn from the
    // text colour and keeps a contrast of 3:1 with the field.
    static void drawFieldFrame(const QStyleOption& option, QPainter* painter) {
        const QPalette& palette = option.palette;
        const QColor field = palette.color(QPalette::Base);
        const bool focused = (option.state & State_HasFocus) != 0;
        const QColor outline =
            focused ? readableOn(palette.color(QPalette::Highlight), field, kOutlineContrast)
                    : readableOn(blend(palette.color(QPalette::Text), field, 0.3), field,
                                 kOutlineContrast);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(Qt::NoBrush);
        const QRectF frame = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
        if (focused) {
            QColor halo = outline;
            halo.setAlphaF(0.35F);
            painter->setPen(QPen(halo, 1));
            painter->drawRoundedRect(frame.adjusted(1, 1, -1, -1), 2, 2);
        }
        painter->setPen(QPen(outline, 1));
        painter->drawRoundedRect(frame, 3, 3);
        painter->restore();
    }

    // The base style marks focus with an outline in the highlight colour,
    // which on the accent fill is green on green.
    static void drawProminentFocus(const QStyleOption& option, QPainter* painter) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(Qt::white, 1.5));
        painter->drawRoundedRect(QRectF(option.rect).adjusted(3.5, 3.5, -3.5, -3.5), 2, 2);
        painter->restore();
    }

    // A plain track with a rounded thumb, in opaque colours. The base style
    // paints both with gradients, and the raster engine fills a gradient
    // taller than about a hundred rows on a pool of threads it starts for
    // the purpose: the content's scroll bar alone started eight of them
    // before the first frame. Opaque rectangles are filled directly, and the
    // thumb's rounded ends are too small to be split. One branch per part of
    // the bar, as the style's own drawing has them.
    // NOLINTNEXTLINE(readability-function-cognitive-complexity)
    void drawScrollBar(const QStyleOptionSlider& bar, QPainter* painter,
                       const QWidget* widget) const {
        const QPalette& palette = bar.palette;
        const QColor text = palette.color(QPalette::WindowText);
        const QColor window = palette.color(QPalette::Window);
        const bool sunken = (bar.state & State_Sunken) != 0;
        const auto pressed = [&](SubControl part) {
            return sunken && (bar.activeSubControls & part) != 0;
        };

        painter->fillRect(bar.rect, blend(text, window, 0.04));
        for (const SubControl line : {SC_ScrollBarSubLine, SC_ScrollBarAddLine}) {
            const QRect rect = subControlRect(CC_ScrollBar, &bar, line, widget);
            if (rect.isEmpty()) {
                continue;
            }
            if (pressed(line)) {
                painter->fillRect(rect, blend(text, window, 0.14));
            }
            QStyleOption arrow(bar);
            arrow.rect = rect;
            const bool horizontal = bar.orientation == Qt::Horizontal;
            const PrimitiveElement element =
                line == SC_ScrollBarSubLine
                    ? (horizontal ? PE_IndicatorArrowLeft : PE_IndicatorArrowUp)
                    : (horizontal ? PE_IndicatorArrowRight : PE_IndicatorArrowDown);
            drawPrimitive(element, &arrow, painter, widget);
        }

        const QRect slider = subControlRect(CC_ScrollBar, &bar, SC_ScrollBarSlider, widget);
        if (slider.isEmpty() || (bar.state & State_Enabled) == 0) {
            return;
        }
        const bool horizontal = bar.orientation == Qt::Horizontal;
        const QRect thumb =
            horizontal ? slider.adjusted(2, 3, -2, -3) : slider.adjusted(3, 2, -3, -2);
        const int thickness = horizontal ? thumb.height() : thumb.width();
        const int length = horizontal ? thumb.width() : thumb.height();
        if (thickness <= 0 || length < thickness) {
            return;
        }
        const bool hovered =
            (bar.state & State_MouseOver) != 0 && (bar.activeSubControls & SC_ScrollBarSlider) != 0;
        const QColor color = blend(text, window,
                                   pressed(SC_ScrollBarSlider) ? 0.55
                                   : hovered                   ? 0.45
                                                               : 0.32);
        const int half = thickness / 2;
        const QRect middle =
            horizontal ? thumb.adjusted(half, 0, -half, 0) : thumb.adjusted(0, half, 0, -half);
        painter->fillRect(middle, color);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        const QSize cap(thickness, thickness);
        const QPoint end = horizontal ? QPoint(thumb.right() - thickness + 1, thumb.top())
                                      : QPoint(thumb.left(), thumb.bottom() - thickness + 1);
        painter->drawEllipse(QRect(thumb.topLeft(), cap));
        painter->drawEllipse(QRect(end, cap));
        painter->restore();
    }
};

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

namespace {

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

void applyIcon(QLabel* label);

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
        applyIcon(label);
    }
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

// Follows a new application palette: the desktop switching themes, or a
// palette set by hand. The widgets are styled again once Qt has handed the
// new palette down to all of them.
class PaletteFollower : public QObject {
public:
    explicit PaletteFollower(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() &&
            event->type() == QEvent::ApplicationPaletteChange && !pending_) {
            pending_ = true;
            QMetaObject::invokeMethod(
                this, [this] { follow(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void follow() {
        pending_ = false;
        QPalette palette = QApplication::palette();
        if (giveDisabledTextItsOwnShade(palette)) {
            QApplication::setPalette(palette); // comes back here, and then changes nothing
            return;
        }
        const auto widgets = QApplication::allWidgets();
        for (QWidget* widget : widgets) {
            if (widget->property(kDimmedTextProperty).isValid() ||
                widget->property(kToneProperty).isValid() ||
                widget->property(kIconProperty).isValid()) {
                applyColorRole(widget);
            }
        }
    }

    bool pending_ = false;
};

} // namespace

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

void applyLook(QApplication& application) {
    initIconResources();
    QApplication::setStyle(new LookStyle);
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));

    QFont base = QApplication::font();
    base.setFamilies(kTextFamilies);
    base.setPixelSize(metrics(TextStyle::body).pixels);
    QApplication::setFont(base);

    QPalette palette = QApplication::palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, accentColor());
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    giveDisabledTextItsOwnShade(palette);
    QApplication::setPalette(palette);
    application.installEventFilter(new PaletteFollower(&application));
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
    result.setPixelSize(12);
    return result;
}

void setTextStyle(QWidget* widget, TextStyle style) {
    widget->setFont(font(style));
}

void setMonospacedTextStyle(QWidget* widget, TextStyle style) {
    widget->setFont(monospacedFont(style));
}

void setTextColor(QWidget* widget, const QColor& color) {
    widget->setProperty(kDimmedTextProperty, QVariant());
    widget->setProperty(kToneProperty, QVariant());
    applyTextColor(widget, color);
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

namespace {

// The drawing itself, in whatever colours the theme or the bundle gave it.
QIcon sourceIcon(Icon which) {
    static QHash<int, QIcon> cache;
    const int key = static_cast<int>(which);
    if (auto found = cache.constFind(key); found != cache.constEnd()) {
        return *found;
    }
    const IconSource s = source(which);
    QIcon result;
    for (const QString& name : s.themeNames) {
        if (QIcon::hasThemeIcon(name)) {
            result = QIcon::fromTheme(name);
            break;
        }
    }
    if (result.isNull()) {
        result = QIcon(QStringLiteral(":/icons/%1.svg").arg(s.bundled));
    }
    cache.insert(key, result);
    return result;
}

// Draws the icon tinted at the size it is drawn, when it is first drawn,
// and keeps that pixmap. Tinting every size up front cost the start of the
// application a large share of its first frame (ten pixmaps per button, the
// largest big enough for the painter to start a thread pool), for icons
// that are only ever drawn at one size.
//
// The ink is one colour, or, without one, the application's palette at the
// time of drawing: its button text, and for a disabled control its disabled
// shade, so that the icons of a window that changes palette change with it.
class TintedIconEngine : public QIconEngine {
public:
    TintedIconEngine(QIcon original, std::optional<QColor> color, QList<QSize> sizes)
        : original_(std::move(original)), color_(color), sizes_(std::move(sizes)) {}

    QIconEngine* clone() const override { return new TintedIconEngine(*this); }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        if (!color_) {
            return tintedPixmap(size, state, inkFromPalette(mode));
        }
        // A disabled control's icon takes the shade of its disabled text, as
        // the palette's own icons do, whatever colour it has when enabled.
        if (mode == QIcon::Disabled) {
            return tintedPixmap(size, state, inkFromPalette(mode));
        }
        QPixmap tinted = tintedPixmap(size, state, *color_);
        if (mode == QIcon::Normal || mode == QIcon::Active || tinted.isNull()) {
            return tinted;
        }
        // The selected look comes from the style, as for any icon.
        QStyleOption option;
        option.palette = QApplication::palette();
        return QApplication::style()->generatedIconPixmap(mode, tinted, &option);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio =
            painter->device() != nullptr ? painter->device()->devicePixelRatio() : 1.0;
        QPixmap drawn = pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

    QList<QSize> availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
        return sizes_;
    }

private:
    static QColor inkFromPalette(QIcon::Mode mode) {
        const QPalette palette = QApplication::palette();
        switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, QPalette::ButtonText);
        case QIcon::Selected:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        case QIcon::Normal:
        case QIcon::Active:
            break;
        }
        return palette.color(QPalette::Active, QPalette::ButtonText);
    }

    QPixmap tintedPixmap(const QSize& size, QIcon::State state, const QColor& ink) {
        const QString key = QStringLiteral("%1x%2/%3/%4")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(static_cast<int>(state))
                                .arg(ink.rgba());
        if (auto found = cache_.constFind(key); found != cache_.constEnd()) {
            return *found;
        }
        QPixmap pixmap = original_.pixmap(size, QIcon::Normal, state);
        if (!pixmap.isNull()) {
            pixmap.setDevicePixelRatio(1.0);
            QPainter painter(&pixmap);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pixmap.rect(), ink);
        }
        cache_.insert(key, pixmap);
        return pixmap;
    }

    QIcon original_;
    std::optional<QColor> color_;
    QList<QSize> sizes_;
    QHash<QString, QPixmap> cache_;
};

QIcon tinted(Icon which, std::optional<QColor> color, std::initializer_list<int> sizes) {
    QIcon original = sourceIcon(which);
    if (original.isNull()) {
        return {};
    }
    QList<QSize> available;
    for (int size : sizes) {
        available.append(QSize(size, size));
    }
    return QIcon(new TintedIconEngine(std::move(original), color, std::move(available)));
}

void applyIcon(QLabel* label) {
    const QVariant which = label->property(kIconProperty);
    if (!which.isValid()) {
        return;
    }
    const int size = label->property(kIconSizeProperty).toInt();
    const QColor ink = label->palette().color(QPalette::Active, label->foregroundRole());
    label->setPixmap(tinted(static_cast<Icon>(which.toInt()), ink, {size}).pixmap(size, size));
}

} // namespace

QIcon icon(Icon which) {
    static QHash<int, QIcon> cache;
    const int key = static_cast<int>(which);
    if (auto found = cache.constFind(key); found != cache.constEnd()) {
        return *found;
    }
    QIcon result = tinted(which, std::nullopt, {16, 18, 20, 24, 32, 48});
    cache.insert(key, result);
    return result;
}

void showIcon(QLabel* label, Icon which, int size) {
    label->setProperty(kIconProperty, static_cast<int>(which));
    label->setProperty(kIconSizeProperty, size);
    applyIcon(label);
}

QIcon tintedIcon(Icon which, const QColor& color, std::initializer_list<int> sizes) {
    return tinted(which, color, sizes);
}

Card::Card(QWidget* parent) : QWidget(parent) {}

void Card::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(QRectF(rect()), 16, 16);
}

} // namespace lumenkite::app
