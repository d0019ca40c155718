/*
 * Draws a 16×16 busy indicator that turns only while it is visible. The show and hide events start
 * and stop the timer, each tick advances the angle and asks for a repaint, and paintEvent draws an
 * arc at that angle.
 */
#include "app/Spinner.h"

#include "app/MainThread.h"

#include <QPainter>
#include <QPen>

namespace lumenkite::app {

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    assertMainThread();
    setFixedSize(16, 16);
    timer_.setInterval(80);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        // Each 80 ms tick moves the arc by 30 degrees, so one full turn takes 12 ticks, or 960 ms.
        angle_ = (angle_ + 30) % 360;
        update();
    });
    setAccessibleName(QStringLiteral("正在处理"));
}

void Spinner::showEvent(QShowEvent* /*event*/) {
    timer_.start();
}

void Spinner::hideEvent(QHideEvent* /*event*/) {
    timer_.stop();
}

void Spinner::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::WindowText));
    pen.setWidthF(2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree. The negated start makes the arc turn
    // clockwise, and the 270-degree span leaves a 90-degree gap. The 2-pixel inset keeps the
    // 2-pixel round-capped pen inside the widget.
    painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -angle_ * 16, 270 * 16);
}

} // namespace lumenkite::app
