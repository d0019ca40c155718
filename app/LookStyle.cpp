#include "app/LookStyle.h"

#include "app/ClearIcon.h"
#include "app/Icons.h"
#include "app/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleOption>

#include <optional>

namespace lumenkite::app {

namespace {

// Non-text parts (outlines), as the accessibility guidelines ask.
constexpr double kOutlineContrast = 3.0;

} // namespace

void LookStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const {
    if (element == PE_FrameLineEdit) {
        drawFieldFrame(*option, painter);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element == PE_PanelButtonCommand && widget != nullptr && isAccentButton(widget) &&
        (option->state & State_HasFocus) != 0 && (option->state & State_Enabled) != 0) {
        drawAccentFocus(*option, painter);
    }
}

void LookStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                   QPainter* painter, const QWidget* widget) const {
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            drawScrollBar(*bar, painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

// The standard icons are decoded when first drawn: the style decodes them
// from PNG when asked, probing every image format plugin on the way, and the
// first screen asks for some it never shows (the menu bar's overflow button,
// the address field's clear button).
QIcon LookStyle::standardIcon(StandardPixmap which, const QStyleOption* option,
                              const QWidget* widget) const {
    // The icon theme's mark is a faint grey at half the text's size.
    if (which == SP_LineEditClearButton) {
        return clearIcon();
    }
    std::optional<QStyleOption> copied;
    if (option != nullptr) {
        copied.emplace(*option);
    }
    return deferredIcon([style = QPointer<QStyle>(baseStyle()), which, copied,
                         widget = QPointer<const QWidget>(widget)] {
        return style ? style->standardIcon(which, copied ? &*copied : nullptr, widget) : QIcon();
    });
}

// The base style outlines a field in a shade of the window colour,
// which a dark palette makes the shade of the field itself: the field
// vanished into the card it stands on. This outline is drawn from the
// text colour and keeps a contrast of 3:1 with the field.
void LookStyle::drawFieldFrame(const QStyleOption& option, QPainter* painter) {
    const QPalette& palette = option.palette;
    const QColor field = palette.color(QPalette::Base);
    const bool focused = (option.state & State_HasFocus) != 0;
    const QColor outline =
        focused
            ? readableOn(palette.color(QPalette::Highlight), field, kOutlineContrast)
            : readableOn(blend(palette.color(QPalette::Text), field, 0.3), field, kOutlineContrast);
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
void LookStyle::drawAccentFocus(const QStyleOption& option, QPainter* painter) {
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
void LookStyle::drawScrollBar(const QStyleOptionSlider& bar, QPainter* painter,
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
    const QRect thumb = horizontal ? slider.adjusted(2, 3, -2, -3) : slider.adjusted(3, 2, -3, -2);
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

} // namespace lumenkite::app
