#pragma once

// The task log: a section the user opens and closes (`showLog`), with the
// tools' output and the button that opens this download's folder
// (`reveal()`). The log view keeps the reader's place as the log grows.
// Main thread only.

#include "model/VideoModel.h"

#include <QString>
#include <QWidget>

#include <memory>

class QPlainTextEdit;
class QToolButton;

namespace lumenkite::app {

class TaskLogPanel : public QWidget {
public:
    explicit TaskLogPanel(std::shared_ptr<VideoModel> model, QWidget* parent = nullptr);

    // Shows the model's fields.
    void refresh();
    // True once after the user has opened the log, which is then to come
    // into view.
    bool takeOpenedByUser();

private:
    void refreshLog();

    std::shared_ptr<VideoModel> model_;
    // True while refresh() writes into the toggle, so that its signal is not
    // taken for the user's click.
    bool applying_ = false;
    QToolButton* logToggle_ = nullptr;
    QWidget* logContent_ = nullptr;
    QPlainTextEdit* logView_ = nullptr;
    // The model's log as the log view last showed it.
    QString shownLog_;
    bool logShown_ = false;
    // The user has opened the log, which is to come into view.
    bool revealLog_ = false;
};

} // namespace lumenkite::app
