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

void CoverView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::black);

    // The cover takes what the title line leaves, at its own proportions.
    const int margin = std::max(12, height() / 16);
    QFont titleFont = font();
    titleFont.setPixelSize(std::clamp(height() / 16, 13, 40));
    titleFont.setWeight(QFont::DemiBold);
    const int titleHeight = QFontMetrics(titleFont).height();
    const QRect area = rect().adjusted(margin, margin, -margin, -2 * margin - titleHeight);
    if (area.width() <= 0 || area.height() <= 0) {
        return;
    }
    if (!cover_.isNull()) {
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
    painter.setFont(titleFont);
    painter.setPen(Qt::white);
    const QRect line(margin, height() - margin - titleHeight, width() - 2 * margin, titleHeight);
    painter.drawText(line, Qt::AlignHCenter | Qt::AlignVCenter,
                     QFontMetrics(titleFont).elidedText(title_, Qt::ElideRight, line.width()));
}

} // namespace lumenkite::app
