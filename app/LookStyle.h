#pragma once

#include <QProxyStyle>

class QStyleOptionSlider;

namespace lumenkite::app {

// Qt's own style with the window's own drawing of field outlines, of the
// accent button's focus ring and of scroll bars, and with its standard
// icons decoded when first drawn (LookStyle.cpp says why each).
class LookStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override;

private:
    static void drawFieldFrame(const QStyleOption& option, QPainter* painter);
    static void drawAccentFocus(const QStyleOption& option, QPainter* painter);
    void drawScrollBar(const QStyleOptionSlider& bar, QPainter* painter,
                       const QWidget* widget) const;
};

} // namespace lumenkite::app
