#include "app/Look.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOption>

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
    QApplication::setPalette(palette);
    (void)application;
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
    QPalette palette = widget->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Active, role, color);
        palette.setColor(QPalette::Inactive, role, color);
    }
    widget->setPalette(palette);
}

void makeSecondary(QWidget* widget) {
    const QPalette palette = QApplication::palette();
    setTextColor(widget,
                 blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.55));
}

void makeProminent(QAbstractButton* button) {
    QPalette palette = button->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, accentColor());
        palette.setColor(group, QPalette::ButtonText, Qt::white);
    }
    button->setPalette(palette);
    button->setProperty("prominent", true);
}

QIcon icon(Icon which) {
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

namespace {

// Draws the icon tinted at the size it is drawn, when it is first drawn,
// and keeps that pixmap. Tinting every size up front cost the start of the
// application a large share of its first frame (ten pixmaps per button, the
// largest big enough for the painter to start a thread pool), for icons
// that are only ever drawn at one size.
class TintedIconEngine : public QIconEngine {
public:
    TintedIconEngine(QIcon original, QColor color, QList<QSize> sizes)
        : original_(std::move(original)), color_(color), sizes_(std::move(sizes)) {}

    QIconEngine* clone() const override { return new TintedIconEngine(*this); }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap tinted = tintedPixmap(size, state);
        if (mode == QIcon::Normal || mode == QIcon::Active || tinted.isNull()) {
            return tinted;
        }
        // Disabled and selected looks come from the style, as for any icon.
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
    QPixmap tintedPixmap(const QSize& size, QIcon::State state) {
        const QString key = QStringLiteral("%1x%2/%3")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(static_cast<int>(state));
        if (auto found = cache_.constFind(key); found != cache_.constEnd()) {
            return *found;
        }
        QPixmap pixmap = original_.pixmap(size, QIcon::Normal, state);
        if (!pixmap.isNull()) {
            pixmap.setDevicePixelRatio(1.0);
            QPainter painter(&pixmap);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pixmap.rect(), color_);
        }
        cache_.insert(key, pixmap);
        return pixmap;
    }

    QIcon original_;
    QColor color_;
    QList<QSize> sizes_;
    QHash<QString, QPixmap> cache_;
};

} // namespace

QIcon tintedIcon(Icon which, const QColor& color, std::initializer_list<int> sizes) {
    QIcon original = icon(which);
    if (original.isNull()) {
        return {};
    }
    QList<QSize> available;
    for (int size : sizes) {
        available.append(QSize(size, size));
    }
    return QIcon(new TintedIconEngine(std::move(original), color, std::move(available)));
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
