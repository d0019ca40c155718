#pragma once

// The small builders the window's regions share: labels in the window's text
// styles, buttons with their names for assistive technology, a column.

#include "app/Look.h"

#include <QString>

#include <initializer_list>
#include <string_view>

class QLabel;
class QPushButton;
class QWidget;

namespace lumenkite::app {

QString toQString(std::string_view text);

QLabel* label(const QString& text, TextStyle style, QWidget* parent = nullptr);
// In the secondary grey.
QLabel* secondaryLabel(const QString& text, TextStyle style, QWidget* parent = nullptr);
QLabel* wrappingSecondaryLabel(const QString& text, TextStyle style);
void makeSelectable(QLabel* label);

// A button named `objectName`, whose text is its accessible name, and which
// Return in another control never presses.
QPushButton* button(const QString& text, const char* objectName);
QPushButton* iconButton(const QString& text, Icon which, const char* objectName);
// A prominent button: the accent fill, white text and a white icon.
QPushButton* prominentButton(const QString& text, Icon which, const char* objectName);
// The large control size of the address row.
void makeLarge(QWidget* control);

// The children one below the other, each at its natural width.
QWidget* column(int spacing, std::initializer_list<QWidget*> children);

} // namespace lumenkite::app
