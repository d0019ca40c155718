#pragma once

// The window's first region: the application's name and tagline, and the
// credit at the right. It shows nothing of the model. Main thread only.

#include <QWidget>

namespace lumenkite::app {

class HeaderBar : public QWidget {
public:
    explicit HeaderBar(QWidget* parent = nullptr);
};

} // namespace lumenkite::app
