#pragma once

// The bar under the status line, drawn flat: a rounded track and, in the
// accent colour, the part done or, while the amount is unknown (a range of
// 0 to 0), a segment that slides along it. The platform style draws an
// unknown amount as moving stripes, sixty times a second, and the raster
// engine fills shapes with that many edges on a pool of threads: a parse kept
// eight threads waking and the main thread a tenth busy for nothing but the
// bar. Main thread only.

#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

namespace lumenkite::app {

class ProgressBar : public QProgressBar {
public:
    explicit ProgressBar(QWidget* parent = nullptr);

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer slide_;
    QElapsedTimer clock_;
};

} // namespace lumenkite::app
