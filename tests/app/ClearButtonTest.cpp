// The address field's clear button as the desktop draws it (on xcb the
// icon comes from the icon theme when it has one): an icon as large as the
// field's text that stands out from the field, in the light palette.

#include "tests/app/AppTestSupport.h"

#include "app/Look.h"

#include <QImage>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

namespace lumenkite::app::testing {
namespace {

using ClearButtonTest = ViewFixture;

TEST_F(ClearButtonTest, TheClearIconIsAsLargeAsTheTextAndStandsOut) {
    auto* field = find<QLineEdit>("addressField");
    field->setText(QStringLiteral("https://example.com/watch?v=1"));
    settle();
    QToolButton* clear = nullptr;
    for (QToolButton* button : field->findChildren<QToolButton*>()) {
        if (button->accessibleName() == QStringLiteral("清除链接") && button->isVisible()) {
            clear = button;
        }
    }
    ASSERT_NE(clear, nullptr);
    // The button fades in once the field has text.
    ASSERT_TRUE(waitUntil([&] { return clear->property("opacity").toReal() >= 1.0; }));
    // The field as drawn, so the icon is seen on the field's own fill.
    const QImage shot = field->grab().toImage();
    const QRect box(clear->mapTo(field, QPoint(0, 0)), clear->size());
    const QColor fill = field->palette().color(QPalette::Base);
    int top = box.bottom();
    int bottom = box.top();
    int left = box.right();
    int right = box.left();
    double strongest = 1.0;
    const qreal ratio = shot.devicePixelRatio();
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor pixel =
                shot.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
            const double contrast = contrastRatio(pixel, fill);
            if (contrast < 1.3) {
                continue; // the fill, or the faintest edge of the drawing
            }
            strongest = std::max(strongest, contrast);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    ASSERT_LE(top, bottom) << "nothing drawn";
    const int text = QFontInfo(field->font()).pixelSize();
    // The drawing (a cross, or a cross in a disc) spans at least the height
    // of the field's capitals.
    EXPECT_GE(bottom - top + 1, text * 7 / 10) << "text of " << text << " pixels";
    EXPECT_GE(right - left + 1, text * 7 / 10) << "text of " << text << " pixels";
    EXPECT_GE(strongest, 3.0);
}

} // namespace
} // namespace lumenkite::app::testing
