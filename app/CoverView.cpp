/*
 * Paints a black ground with the cover scaled to fit above a one-line title, and the title elided
 * at the bottom. Without a cover, a translucent note sign fills that space instead. The title's
 * font size and the margin both grow with the view's height. paintEvent() and areaAboveTitle()
 * share titleFont() and margin(), so they agree on where the title line begins.
 */
#include "app/CoverView.h"

#include <QPainter>

#include <algorithm>

namespace lumenkite::app {

CoverView::CoverView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("coverView"));
    setAccessibleName(QStringLiteral("封面"));
    setMinimumHeight(120);
}

void CoverView::setCover(const QImage& cover, const QString& title) {
    cover_ = cover;
    title_ = title;
    setAccessibleDescription(title);
    update();
}

QFont CoverView::titleFont() const {
    QFont title = font();
    // At a height of 320 this gives 20 px; below 208 it stays at 13, and from 640 upward it stays
    // at 40.
    title.setPixelSize(std::clamp(height() / 16, 13, 40));
    title.setWeight(QFont::DemiBold);
    return title;
}

int CoverView::margin() const {
    // At a height of 320 this gives 20; any height under 192 gives 12.
    return std::max(12, height() / 16);
}

QRect CoverView::areaAboveTitle() const {
    return rect().adjusted(0, 0, 0, -margin() - QFontMetrics(titleFont()).height());
}

void CoverView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::black);

    // The cover takes what the title line leaves, at its own proportions.
    const int gap = margin();
    const QFont titleLine = titleFont();
    const int titleHeight = QFontMetrics(titleLine).height();
    const QRect area = areaAboveTitle().adjusted(gap, gap, -gap, -gap);
    // A view too low for the margins and the title leaves no room, so only the black ground and no
    // title are drawn.
    if (area.width() <= 0 || area.height() <= 0) {
        return;
    }
    if (!cover_.isNull()) {
        // A 1280×720 cover in a 400×300 area becomes 400×225, centred in the area.
        QSize size = cover_.size().scaled(area.size(), Qt::KeepAspectRatio);
        const QRect target(QPoint(area.center().x() - size.width() / 2 + 1,
                                  area.center().y() - size.height() / 2 + 1),
                           size);
        painter.drawImage(target, cover_);
    } else {
        QFont sign = font();
        sign.setPixelSize(std::max(24, area.height() / 2));
        painter.setFont(sign);
        painter.setPen(QColor(255, 255, 255, 150));
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("♪"));
    }
    painter.setFont(titleLine);
    painter.setPen(Qt::white);
    // The title line is the margin's distance above the bottom edge and spans the width less a
    // margin on each side.
    const QRect line(gap, height() - gap - titleHeight, width() - 2 * gap, titleHeight);
    painter.drawText(line, Qt::AlignHCenter | Qt::AlignVCenter,
                     QFontMetrics(titleLine).elidedText(title_, Qt::ElideRight, line.width()));
}

} // namespace lumenkite::app
