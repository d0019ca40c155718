#pragma once

// The window's last region: the note on what may be downloaded and what is
// not supported. It shows nothing of the model. Main thread only.

#include <QWidget>

namespace lumenkite::app {

class FooterNote : public QWidget {
public:
    explicit FooterNote(QWidget* parent = nullptr);
};

} // namespace lumenkite::app
