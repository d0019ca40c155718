/*
 * Lays out the header as one row: the name above its tagline at the left, and the credit pushed to
 * the right edge by a stretch, all aligned to the top.
 */
#include "app/HeaderBar.h"

#include "app/Controls.h"
#include "app/MainThread.h"
#include "app/PlatformTexts.h"

#include <QBoxLayout>
#include <QLabel>

namespace lumenkite::app {

HeaderBar::HeaderBar(QWidget* parent) : QWidget(parent) {
    assertMainThread();
    setObjectName(QStringLiteral("header"));
    QLabel* name = label(QStringLiteral("岚舟"), TextStyle::appName);
    // The tagline is kept as UTF-8 bytes, hence fromUtf8.
    QLabel* tagline = secondaryLabel(QString::fromUtf8(kPlatformTexts.tagline), TextStyle::tagline);
    QLabel* credit = secondaryLabel(QStringLiteral("Lumenkite / yt-dlp"), TextStyle::detail);
    setMonospacedTextStyle(credit, TextStyle::detail);
    // A 12-pixel top margin sets the credit lower than the name across the row.
    credit->setContentsMargins(0, 12, 0, 0);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(column(8, {name, tagline}), 0, Qt::AlignTop);
    row->addStretch(1);
    row->addWidget(credit, 0, Qt::AlignTop);
}

} // namespace lumenkite::app
