#pragma once

// The content of the one window: a scrolling column of seven regions, each
// a widget of its own that shows the VideoModel and calls its operations:
// HeaderBar, AddressCard, OptionsRow, StatusPanel, PlayerCard, TaskLogPanel
// and FooterNote.
//
// The regions are built once. After the model's change signal the view has
// every region show the model again, in one pass at most once per turn of
// the event loop, so a flood of output lines costs one pass, not one per
// line. The view also keeps the keyboard in place around a job, chains the
// video view's controls into the Tab order and fits the video view to the
// window. Main thread only.

#include "model/VideoModel.h"

#include <QColor>
#include <QPointer>
#include <QScrollArea>

#include <memory>

namespace lumenkite::app {

class AddressCard;
class OptionsRow;
class PlayerCard;
class StatusPanel;
class TaskLogPanel;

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
    void scheduleRefresh();
    void fitPlayer();
    void placePlayerInTabOrder();
    void keepFocusThroughJob();
    void giveFocusBackAfterJob();
    bool wouldBeEnabledWhenIdle(const QWidget* widget) const;

    std::shared_ptr<VideoModel> model_;
    VideoModel::Subscription subscription_;
    bool refreshPending_ = false;
    // The control that had the keyboard when the running job started, and
    // the player there was then.
    QPointer<QWidget> focusBeforeJob_;
    std::weak_ptr<MediaPlayer> playerBeforeJob_;
    int refreshCount_ = 0;

    AddressCard* addressCard_ = nullptr;
    OptionsRow* optionsRow_ = nullptr;
    StatusPanel* statusPanel_ = nullptr;
    PlayerCard* playerCard_ = nullptr;
    TaskLogPanel* taskLog_ = nullptr;
};

} // namespace lumenkite::app
