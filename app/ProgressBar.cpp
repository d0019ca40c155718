/*
 * Paints the whole bar by hand each time: the timer only asks for repaints, and paintEvent both
 * draws and decides from the range whether the timer runs. The animation starts at the first paint
 * of an unknown range and stops at the first paint of a known one, or when the bar is hidden.
 */
#include "app/ProgressBar.h"

#include "app/Look.h"
#include "app/MainThread.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace lumenkite::app {

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    assertMainThread();
    // 16 ms gives about 62 repaints a second.
    slide_.setInterval(16);
    QObject::connect(&slide_, &QTimer::timeout, this, [this] { update(); });
}

void ProgressBar::hideEvent(QHideEvent* event) {
    slide_.stop();
    QProgressBar::hideEvent(event);
}

void ProgressBar::paintEvent(QPaintEvent* /*event*/) {
    const bool unknown = minimum() == maximum();
    if (unknown && !slide_.isActive()) {
        slide_.start();
        // The clock restarts with each slide, so the segment starts from the left every time.
        clock_.start();
    } else if (!unknown) {
        slide_.stop();
    }

    const QRectF track(rect());
    const double radius = track.height() / 2;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(
        blend(palette().color(QPalette::WindowText), palette().color(QPalette::Window), 0.12));
    painter.drawRoundedRect(track, radius, radius);

    QRectF filled;
    if (unknown) {
        constexpr qint64 kPeriodMs = 1500;
        // A quarter of the track, never narrower than its height so its round ends fit. Example: a
        // 400-by-8 track gives a width of 100; at 750 ms the phase is 0.5 and x is -100 + 0.5 ×
        // 500 = 150.
        const double width = std::max(track.height(), track.width() / 4);
        const double phase = static_cast<double>(clock_.elapsed() % kPeriodMs) / kPeriodMs;
        filled = QRectF(-width + phase * (track.width() + width), 0, width, track.height());
    } else {
        // The known-range branch never divides by zero, since an equal minimum and maximum go to
        // the sliding branch. Example: range 0 to 200 and value 50 give 0.25, a 100-wide fill on a
        // 400-wide bar; at 0 only the track is drawn.
        const double fraction = static_cast<double>(value() - minimum()) / (maximum() - minimum());
        if (fraction <= 0) {
            return;
        }
        filled = QRectF(0, 0, std::max(track.height(), track.width() * fraction), track.height());
    }
    QPainterPath clip;
    clip.addRoundedRect(track, radius, radius);
    // The clip cuts the filled part to the track's rounded shape, so the sliding segment enters
    // and leaves at the round ends.
    painter.setClipPath(clip);
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.drawRoundedRect(filled, radius, radius);
}

} // namespace lumenkite::app
