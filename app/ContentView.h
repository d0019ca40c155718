#pragma once

// The content of the one window: a scrolling column of seven regions
// (header, input card, options row, status area, player card, task log,
// footer) that shows a VideoModel and calls its operations.
//
// The controls are built once. After the model's change signal the view
// re-applies every field in one pass, at most once per turn of the event
// loop, so a flood of output lines costs one pass, not one per line.
// Main thread only.

#include "model/VideoModel.h"

#include <QColor>
#include <QPointer>
#include <QScrollArea>

#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace lumenkite::app {

class FittedLabel;
class Spinner;

class ContentView : public QScrollArea {
    Q_OBJECT
public:
    ContentView(std::shared_ptr<VideoModel> model, QColor accent, QWidget* parent = nullptr);
    ~ContentView() override;

    const std::shared_ptr<VideoModel>& model() const { return model_; }
    // Passes of refresh() so far (each re-applies the whole model).
    int refreshCount() const { return refreshCount_; }

    // Re-applies every field of the model to the controls.
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    static QWidget* buildHeader();
    QWidget* buildInputCard();
    QWidget* buildOptionsRow();
    QWidget* buildStatusArea();
    QWidget* buildPlayerCard();
    QWidget* buildTaskLog();
    static QWidget* buildFooter();
    void scheduleRefresh();
    void refreshLog();
    void refreshPlayer();
    void fitPlayer();
    void placePlayerInTabOrder();
    void keepFocusThroughJob();
    void giveFocusBackAfterJob();
    bool wouldBeEnabledWhenIdle(const QWidget* widget) const;

    std::shared_ptr<VideoModel> model_;
    QColor accent_;
    VideoModel::Subscription subscription_;
    bool refreshPending_ = false;
    // True while refresh() writes into the controls, so that their change
    // signals are not taken for the user's edits.
    bool applying_ = false;
    // The control that had the keyboard when the running job started, and
    // the player there was then.
    QPointer<QWidget> focusBeforeJob_;
    std::weak_ptr<MediaPlayer> playerBeforeJob_;
    int refreshCount_ = 0;

    // Region 2.
    QLineEdit* addressField_ = nullptr;
    QPushButton* parseButton_ = nullptr;
    QComboBox* browserPicker_ = nullptr;
    QFrame* videoDivider_ = nullptr;
    QWidget* videoRow_ = nullptr;
    FittedLabel* titleLabel_ = nullptr;
    QLabel* sourceLabel_ = nullptr;
    // Region 3.
    QComboBox* qualityPicker_ = nullptr;
    QPushButton* folderButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* downloadButton_ = nullptr;
    QPushButton* downloadAndPlayButton_ = nullptr;
    // Region 4.
    Spinner* spinner_ = nullptr;
    FittedLabel* statusLabel_ = nullptr;
    QLabel* transferLabel_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    FittedLabel* errorLabel_ = nullptr;
    // Region 5.
    QWidget* playerCard_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QLabel* placeholderIcon_ = nullptr;
    QLabel* placeholderTitle_ = nullptr;
    QWidget* playerSlot_ = nullptr;
    QWidget* playerView_ = nullptr; // made at the first player
    QWidget* fileActions_ = nullptr;
    QLabel* playbackErrorLabel_ = nullptr;
    // Region 6.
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
