/*
 * Paints the widget as an antialiased rounded rectangle of radius 16, filled with the palette's
 * Base colour and drawn without an outline.
 */
#include "app/Card.h"

#include <QPainter>
#include <QPalette>

namespace lumenkite::app {

Card::Card(QWidget* parent) : QWidget(parent) {}

void Card::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(QRectF(rect()), 16, 16);
}

} // namespace lumenkite::app
