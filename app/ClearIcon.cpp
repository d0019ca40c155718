/*
 * Draws a line edit's clear mark as a filled disc with an X cut in the field colour, at whatever
 * size Qt asks for. The colours are read from the application palette on every paint, so the mark
 * follows palette changes. clearIcon wraps a fresh engine in a QIcon, and pixmap renders through
 * paint.
 */
#include "app/ClearIcon.h"

#include "app/Theme.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace lumenkite::app {

namespace {

// Non-text parts, as the accessibility guidelines ask.
constexpr double kMarkContrast = 3.0;

class ClearIconEngine : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State /*state*/) override {
        const QPalette palette = QApplication::palette();
        const QColor field = palette.color(QPalette::Base);
        // The disc is a mix of the Text and Base colours, passed through readableOn with a 3.0
        // contrast target against the field.
        QColor disc =
            readableOn(blend(palette.color(QPalette::Text), field, 0.55), field, kMarkContrast);
        // A disabled mark is mixed further toward the field colour.
        if (mode == QIcon::Disabled) {
            disc = blend(disc, field, 0.5);
        }
        // Most of the button's box: Qt gives the mark a box a little taller
        // than the field's text.
        const qreal side = std::min(rect.width(), rect.height()) * 0.875;
        QRectF circle(0, 0, side, side);
        circle.moveCenter(QRectF(rect).center());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(disc);
        painter->drawEllipse(circle);
        const qreal arm = side * 0.2;
        painter->setPen(
            QPen(field, std::max<qreal>(1.5, side * 0.12), Qt::SolidLine, Qt::RoundCap));
        const QPointF centre = circle.center();
        painter->drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
        painter->drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap result(size);
        // QPixmap(size) starts with undefined contents, so it is cleared before painting.
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return result;
    }

    // The engine holds no state, so a fresh one is an exact copy.
    QIconEngine* clone() const override { return new ClearIconEngine; }
};

} // namespace

QIcon clearIcon() {
    return QIcon(new ClearIconEngine);
}

} // namespace lumenkite::app
