#pragma once

// The status area: the indicator and the status line, the transfer text at
// its right, the progress bar while a job runs, and the error below. It
// only shows the model. Main thread only.

#include "model/VideoModel.h"

#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;

namespace lumenkite::app {

class FittedLabel;
class Spinner;

class StatusPanel : public QWidget {
public:
    explicit StatusPanel(std::shared_ptr<VideoModel> model, QWidget* parent = nullptr);

    // Shows the model's fields.
    void refresh();

private:
    std::shared_ptr<VideoModel> model_;
    Spinner* spinner_ = nullptr;
    FittedLabel* statusLabel_ = nullptr;
    QLabel* transferLabel_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    FittedLabel* errorLabel_ = nullptr;
};

} // namespace lumenkite::app
