/*
 * Builds the labels, buttons and column that the regions share, each a new widget that the caller
 * places. The label builders stack on label(), which makes a TextLabel and applies the text style;
 * the secondary one adds the dimmed colour, and the wrapping one adds word wrap on top of that.
 * Every button goes through button(), which sets its object name and accessible name and clears
 * autoDefault; the icon variants then add an icon, and the prominent one adds the accent fill.
 */
#include "app/Controls.h"

#include "app/FittedLabel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace lumenkite::app {

// The explicit length makes the conversion read exactly the view's bytes, since a string_view need
// not end in a null.
QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* label(const QString& text, TextStyle style, QWidget* parent) {
    auto* result = new TextLabel(text, parent);
    setTextStyle(result, style);
    return result;
}

QLabel* secondaryLabel(const QString& text, TextStyle style, QWidget* parent) {
    QLabel* result = label(text, style, parent);
    setDimmedText(result);
    return result;
}

QLabel* wrappingSecondaryLabel(const QString& text, TextStyle style) {
    QLabel* result = secondaryLabel(text, style);
    result->setWordWrap(true);
    return result;
}

void makeSelectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

QPushButton* button(const QString& text, const char* objectName) {
    auto* result = new QPushButton(text);
    result->setObjectName(QLatin1String(objectName));
    result->setAccessibleName(text);
    result->setAutoDefault(false);
    return result;
}

QPushButton* iconButton(const QString& text, Icon which, const char* objectName) {
    QPushButton* result = button(text, objectName);
    result->setIcon(icon(which));
    return result;
}

QPushButton* prominentButton(const QString& text, Icon which, const char* objectName) {
    QPushButton* result = button(text, objectName);
    setAccentButton(result);
    result->setIcon(tintedIcon(which, Qt::white));
    return result;
}

void makeLarge(QWidget* control) {
    control->setMinimumHeight(34);
}

QWidget* column(int spacing, std::initializer_list<QWidget*> children) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children) {
        // Left alignment keeps the child at its natural width instead of stretching it across the
        // column.
        layout->addWidget(child, 0, Qt::AlignLeft);
    }
    return widget;
}

} // namespace lumenkite::app
