#include "app/ContentView.h"

#include "app/AddressCard.h"
#include "app/FooterNote.h"
#include "app/HeaderBar.h"
#include "app/MainThread.h"
#include "app/OptionsRow.h"
#include "app/PlayerCard.h"
#include "app/StatusPanel.h"
#include "app/TaskLogPanel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QLineEdit>
#include <QMargins>
#include <QPushButton>

#include <algorithm>
#include <functional>
#include <utility>

namespace lumenkite::app {

namespace {

// The column's rhythm. Tighter than a roomy page would have it, so that the
// first screen needs no scrolling at the window's default size, and a video
// that plays there shows its controls without scrolling either.
constexpr int kRegionSpacing = 16;
constexpr QMargins kColumnMargins{30, 24, 30, 24};
// The least height the video view (picture and control bar) gets when it
// fits itself into what the window has left below the regions above it:
// on a small screen under a panel, at the window's smallest, its control
// bar and the file actions must still be in view.
constexpr int kMinimumPlayerHeight = 100;
// The empty card's placeholder: its height, and the least it shrinks to so
// that the first screen needs no scrolling on a laptop's screen.
constexpr int kPlaceholderHeight = 240;
constexpr int kMinimumPlaceholderHeight = 150;

// The scrolling column. It says when its layout has placed the regions, so
// that the player card can be fitted to what the window has left.
class Column : public QWidget {
public:
    std::function<void()> laidOut;

protected:
    bool event(QEvent* event) override {
        // The layout has handled the event before the widget sees it.
        const bool handled = QWidget::event(event);
        if ((event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) &&
            laidOut) {
            laidOut();
        }
        return handled;
    }
};

} // namespace

ContentView::ContentView(std::shared_ptr<VideoModel> model, QColor accent, QWidget* parent)
    : QScrollArea(parent), model_(std::move(model)) {
    assertMainThread();
    setObjectName(QStringLiteral("contentView"));
    // The controls take the keyboard; the scrolling column around them is
    // no stop of its own.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setBackgroundRole(QPalette::Window);

    // The accent tints every accented control of the content.
    QPalette tinted = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        tinted.setColor(group, QPalette::Highlight, accent);
    }
    setPalette(tinted);

    addressCard_ = new AddressCard(model_, accent);
    optionsRow_ = new OptionsRow(model_);
    statusPanel_ = new StatusPanel(model_);
    playerCard_ = new PlayerCard(model_);
    playerCard_->playerViewAdded = [this] { placePlayerInTabOrder(); };
    taskLog_ = new TaskLogPanel(model_);

    auto* content = new Column;
    content->setObjectName(QStringLiteral("content"));
    content->setBackgroundRole(QPalette::Window);
    auto* regions = new QVBoxLayout(content);
    regions->setContentsMargins(kColumnMargins);
    regions->setSpacing(kRegionSpacing);
    regions->addWidget(new HeaderBar);
    regions->addWidget(addressCard_);
    regions->addWidget(optionsRow_);
    regions->addWidget(statusPanel_);
    regions->addWidget(playerCard_);
    regions->addWidget(taskLog_);
    regions->addWidget(new FooterNote);
    regions->addStretch(1);
    // The first pass hides what the first screen does not show before the
    // scroll area measures the content: hidden controls are then never laid
    // out at start, nor their fonts loaded, and nothing is measured twice.
    refresh();
    setWidget(content);
    viewport()->setBackgroundRole(QPalette::Window);
    content->laidOut = [this] { fitPlayer(); };

    subscription_ = model_->observe([this] { scheduleRefresh(); });

    // The keyboard starts in the address field, so a link pasted right
    // after start lands there.
    addressCard_->addressField()->setFocus(Qt::OtherFocusReason);

    // A link dropped anywhere on the window takes the address field's place
    // as a whole (AddressCard::takeDrop).
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

ContentView::~ContentView() = default;

void ContentView::scheduleRefresh() {
    if (refreshPending_) {
        return;
    }
    refreshPending_ = true;
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

void ContentView::refresh() {
    assertMainThread();
    refreshPending_ = false;
    ++refreshCount_;
    const bool busy = model_->busy();
    // The cancel button shows while the controls still show a job.
    const bool jobStarts = busy && optionsRow_->cancelButton()->isHidden();
    const bool jobEnds = !busy && !optionsRow_->cancelButton()->isHidden();
    if (jobStarts) {
        playerBeforeJob_ = model_->player();
        keepFocusThroughJob();
    }
    // A video the job has started takes the keyboard, so its view comes
    // first.
    playerCard_->refresh();
    if (jobEnds) {
        giveFocusBackAfterJob();
    }
    addressCard_->refresh();
    optionsRow_->refresh();
    statusPanel_->refresh();
    taskLog_->refresh();
    if (taskLog_->takeOpenedByUser()) {
        // The user opened the log: it comes into view, laid out first so
        // that its place is known.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ensureWidgetVisible(taskLog_, 0, 0);
    }
}

// Disabling the focused control would hand the keyboard to the next control
// in the Tab order (and scroll the view to it). So a job takes the focus to
// its cancel button, and its end gives it on: to the video the job has
// started to play; after a parse that succeeded, to "下载并播放", the next
// step; else back to the control the user left, or to the address field
// when that control is still disabled.
void ContentView::keepFocusThroughJob() {
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr || !isAncestorOf(focused)) {
        return;
    }
    focusBeforeJob_ = focused;
    QPushButton* cancel = optionsRow_->cancelButton();
    cancel->setVisible(true);
    cancel->setFocus(Qt::OtherFocusReason);
}

void ContentView::giveFocusBackAfterJob() {
    if (!optionsRow_->cancelButton()->hasFocus()) {
        return; // the user took the keyboard elsewhere meanwhile
    }
    QLineEdit* addressField = addressCard_->addressField();
    const bool parsed =
        focusBeforeJob_ == addressField || focusBeforeJob_ == addressCard_->parseButton();
    QWidget* target = addressField;
    // Moved for the keyboard's sake, and shown with a focus ring.
    Qt::FocusReason reason = Qt::TabFocusReason;
    const bool playerStarted =
        playerCard_->playerSlot()->isVisibleTo(this) && model_->player() != playerBeforeJob_.lock();
    QWidget* playerView = playerCard_->playerView();
    QWidget* seekBar = playerView != nullptr
                           ? playerView->findChild<QWidget*>(QStringLiteral("seekSlider"))
                           : nullptr;
    if (playerStarted && seekBar != nullptr) {
        // The seek bar, where the arrows seek and the player's keys work.
        target = seekBar;
    } else if (parsed && model_->canDownload()) {
        target = optionsRow_->downloadAndPlayButton();
    } else if (focusBeforeJob_ && focusBeforeJob_ != addressField &&
               focusBeforeJob_->isVisibleTo(this) && wouldBeEnabledWhenIdle(focusBeforeJob_)) {
        target = focusBeforeJob_;
        reason = Qt::OtherFocusReason;
    } else {
        reason = Qt::OtherFocusReason; // keeps what the field holds unselected
    }
    addressField->setEnabled(true);
    target->setEnabled(true);
    target->setFocus(reason);
    focusBeforeJob_.clear();
}

bool ContentView::wouldBeEnabledWhenIdle(const QWidget* widget) const {
    if (widget == optionsRow_->downloadButton() || widget == optionsRow_->downloadAndPlayButton()) {
        return model_->canDownload();
    }
    if (widget == addressCard_->parseButton()) {
        return addressCard_->canParseWhenIdle();
    }
    return true;
}

// Made long after the rest of the window, the view's controls would come
// last in the Tab order, after the task log. They belong where they stand:
// after the status, before the file actions. Qt moves a widget in the Tab
// order only behind another Tab stop, so the whole column's stops are
// chained again, the view's among them at the view's place.
void ContentView::placePlayerInTabOrder() {
    QWidget* column = widget();
    if (column == nullptr) {
        return; // the first pass: the column's own order stands as built
    }
    QWidget* playerSlot = playerCard_->playerSlot();
    QWidget* playerView = playerCard_->playerView();
    QList<QWidget*> stops;
    QList<QWidget*> viewStops;
    qsizetype viewAt = -1;
    for (QWidget* next = column->nextInFocusChain(); next != column;
         next = next->nextInFocusChain()) {
        if (next == playerSlot) {
            viewAt = stops.size();
        }
        if (!column->isAncestorOf(next) || (next->focusPolicy() & Qt::TabFocus) == 0) {
            continue;
        }
        (playerView->isAncestorOf(next) ? viewStops : stops).append(next);
    }
    if (viewAt < 0) {
        return;
    }
    for (qsizetype i = 0; i < viewStops.size(); ++i) {
        stops.insert(viewAt + i, viewStops.at(i));
    }
    for (qsizetype i = 1; i < stops.size(); ++i) {
        QWidget::setTabOrder(stops.at(i - 1), stops.at(i));
    }
}

// The video view takes the height the window has left below the regions
// above it, so that its controls and the file actions stand inside the
// window without scrolling; the task log and the footer follow below. A
// window too low for that still gives the view its least height, and a tall
// one no more than a wide picture needs. Without a player, the placeholder
// gives up some of its height in a window too low for the whole column.
void ContentView::fitPlayer() {
    QWidget* playerSlot = playerCard_->playerSlot();
    QWidget* placeholder = playerCard_->placeholder();
    QWidget* fitted = playerSlot->isHidden() ? placeholder : playerSlot;
    if (fitted->isHidden()) {
        return;
    }
    int height = 0;
    if (fitted == playerSlot) {
        const int rest = playerCard_->height() - fitted->height();
        const int left = viewport()->height() - playerCard_->y() - rest - kRegionSpacing;
        const int tallest = std::max(kMinimumPlayerHeight, playerCard_->width() * 9 / 16);
        height = std::clamp(left, kMinimumPlayerHeight, tallest);
    } else {
        // The whole column, task log and footer included, in view.
        const int over = widget()->height() - viewport()->height();
        height = std::clamp(fitted->height() - over, kMinimumPlaceholderHeight, kPlaceholderHeight);
    }
    if (fitted->height() != height || fitted->minimumHeight() != height) {
        fitted->setFixedHeight(height);
        // The card and the column follow at once, not over the next turns
        // of the event loop, so the window never shows the card at the
        // height it had.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

void ContentView::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void ContentView::dragMoveEvent(QDragMoveEvent* event) {
    if (addressCard_->acceptsDrop(*event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

// The link replaces the address; parsing waits for the user, whose Return
// in the field, where the keyboard now is, starts it.
void ContentView::dropEvent(QDropEvent* event) {
    if (addressCard_->takeDrop(*event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void ContentView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fitPlayer();
}

} // namespace lumenkite::app
