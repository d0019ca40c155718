#pragma once

// The options row: the quality cap (or sound only), the subtitles, the save location, and the
// cancel and download buttons. It writes `quality` as the user picks it and calls `chooseFolder()`,
// `cancel()` and `download(playWhenFinished)`. Main thread only.

#include "model/VideoModel.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QPushButton;

namespace lumenkite::app {

class OptionsRow : public QWidget {
public:
    explicit OptionsRow(std::shared_ptr<VideoModel> model, QWidget* parent = nullptr);

    // Shows the model's fields.
    void refresh();

    // Shown exactly while the controls show a running job.
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* downloadButton() const { return downloadButton_; }
    QPushButton* downloadAndPlayButton() const { return downloadAndPlayButton_; }

private:
    std::shared_ptr<VideoModel> model_;
    // True while refresh() writes into the picker, so that its change signal
    // is not taken for the user's choice.
    bool applying_ = false;
    QComboBox* qualityPicker_ = nullptr;
    QComboBox* subtitlePicker_ = nullptr;
    QPushButton* folderButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* downloadButton_ = nullptr;
    QPushButton* downloadAndPlayButton_ = nullptr;
};

} // namespace lumenkite::app
