/*
 * Places and draws the subtitle box. layoutFor works out the box and font from the picture
 * rectangle, the text and the body font. showText calls it with the theme's body font and moves
 * the native window onto the box. It asks for a repaint only when the text, the box's size or the
 * font changed. paintEvent fills the whole box and draws the text inside the same margins
 * layoutFor reserved.
 */
#include "app/SubtitleOverlay.h"

#include "app/Theme.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QtMath>

#include <algorithm>

namespace lumenkite::app {

namespace {

constexpr double kShareOfHeight = 0.05;
constexpr double kOverBodyText = 1.2;
constexpr double kShareOfWidth = 0.9;
// Below the box: a little of the picture, at least half a letter.
constexpr double kBottomShare = 0.04;
// White on this reads at about 18:1, over any frame, since nothing of the
// frame shows through.
const QColor kBoxColor(0x14, 0x14, 0x14);
constexpr int kTextFlags = Qt::AlignCenter | Qt::TextWordWrap;

// Shared by layoutFor and paintEvent, so the text is drawn within the space that was measured for
// it: a 36 px font gives 18 px at each side.
int sideMargin(const QFont& font) {
    return font.pixelSize() / 2;
}

// A 36 px font gives 7 px above and below; fonts under 10 px still get 2.
int topMargin(const QFont& font) {
    return std::max(2, font.pixelSize() / 5);
}

} // namespace

SubtitleOverlay::Layout SubtitleOverlay::layoutFor(const QRect& picture, const QString& text,
                                                   const QFont& body) {
    // QFontInfo gives the resolved pixel size even when the body font is set in points.
    const int bodyPixels = QFontInfo(body).pixelSize();
    QFont font = body;
    // Example: a 14 px body over a 720 px tall picture gives max(ceil(16.8) = 17, 36) = 36 px.
    font.setPixelSize(
        std::max(qCeil(bodyPixels * kOverBodyText), qRound(picture.height() * kShareOfHeight)));
    font.setWeight(QFont::Medium);
    const int side = sideMargin(font);
    const int top = topMargin(font);
    // At least one letter wide, so a very narrow picture still leaves a positive width to wrap in.
    const int widest =
        std::max(font.pixelSize(), qFloor(picture.width() * kShareOfWidth) - 2 * side);
    // Tall enough that only the width limits the measured lines.
    constexpr int kTallEnough = 1 << 20;
    const QRect lines =
        QFontMetrics(font).boundingRect(QRect(0, 0, widest, kTallEnough), kTextFlags, text);
    const QSize size =
        QSize(lines.width() + 2 * side, lines.height() + 2 * top).boundedTo(picture.size());
    const int below = std::max(font.pixelSize() / 2, qRound(picture.height() * kBottomShare));
    // QRect::bottom() is one pixel above the edge, hence the +1; the max keeps a tall box from
    // rising above the picture.
    const int y = std::max(picture.top(), picture.bottom() + 1 - below - size.height());
    const int x = picture.left() + (picture.width() - size.width()) / 2;
    return {QRect(QPoint(x, y), size), font};
}

SubtitleOverlay::SubtitleOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("subtitleOverlay"));
    setAccessibleName(QStringLiteral("字幕文字"));
    setAttribute(Qt::WA_NativeWindow);
    // paintEvent fills every pixel, so Qt need not clear the box first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void SubtitleOverlay::showText(const QString& text, const QRect& picture) {
    if (text.isEmpty() || picture.isEmpty()) {
        text_.clear();
        hide();
        return;
    }
    Layout next = layoutFor(picture, text, app::font(TextStyle::body));
    // Position is left out: a box that only moves draws the same pixels.
    const bool changed =
        text != text_ || next.box.size() != layout_.box.size() || next.font != layout_.font;
    text_ = text;
    layout_ = std::move(next);
    setGeometry(layout_.box);
    setAccessibleDescription(text_);
    if (changed) {
        update();
    }
    if (isHidden()) {
        show();
        raise();
    }
}

void SubtitleOverlay::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), kBoxColor);
    painter.setFont(layout_.font);
    painter.setPen(Qt::white);
    const int side = sideMargin(layout_.font);
    const int top = topMargin(layout_.font);
    painter.drawText(rect().adjusted(side, top, -side, -top), kTextFlags, text_);
}

} // namespace lumenkite::app
