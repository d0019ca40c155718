#pragma once

// The small indeterminate indicator at the start of the status row: an arc
// that turns while the indicator is shown. Main thread only.

#include <QTimer>
#include <QWidget>

namespace lumenkite::app {

class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int angle_ = 0;
};

} // namespace lumenkite::app
