#pragma once

#include <QObject>

namespace lumenkite::app {

// Follows a new application palette: the desktop switching themes, or a
// palette set by hand. The widgets are styled again once Qt has handed the
// new palette down to all of them.
class PaletteFollower : public QObject {
public:
    explicit PaletteFollower(QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    bool pending_ = false;
};

} // namespace lumenkite::app
