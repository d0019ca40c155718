#pragma once

#include <QWidget>

namespace lumenkite::app {

// A rounded card (radius 16) filled with the standard background colour, on
// which the input and player regions are drawn.
class Card : public QWidget {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace lumenkite::app
