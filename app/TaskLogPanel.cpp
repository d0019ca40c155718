#include "app/TaskLogPanel.h"

#include "app/Controls.h"
#include "app/MainThread.h"

#include <QBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QToolButton>

#include <utility>

namespace lumenkite::app {

TaskLogPanel::TaskLogPanel(std::shared_ptr<VideoModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    assertMainThread();
    setObjectName(QStringLiteral("taskLog"));
    logToggle_ = new QToolButton;
    logToggle_->setObjectName(QStringLiteral("logToggle"));
    logToggle_->setText(QStringLiteral("任务日志"));
    logToggle_->setAccessibleName(QStringLiteral("任务日志"));
    logToggle_->setCheckable(true);
    logToggle_->setAutoRaise(true);
    logToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    logToggle_->setArrowType(Qt::RightArrow);
    setTextStyle(logToggle_, TextStyle::detail);
    setDimmedText(logToggle_);
    connect(logToggle_, &QToolButton::toggled, this, [this](bool expanded) {
        if (!applying_) {
            revealLog_ = expanded;
            model_->setShowLog(expanded);
        }
    });

    logView_ = new QPlainTextEdit;
    logView_->setObjectName(QStringLiteral("logView"));
    logView_->setAccessibleName(QStringLiteral("任务日志"));
    logView_->setReadOnly(true);
    logView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    logView_->setFixedHeight(150);
    // The font comes with the first showing (refreshLog): a font change lays
    // the document out again, which a collapsed log need not pay at start.
    logView_->setFrameShape(QFrame::NoFrame);
    logView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    logView_->document()->setDocumentMargin(10);
    setDimmedText(logView_);
    // A link dropped on the log goes to the address field, through the
    // window: the log's own drop would refuse it.
    logView_->setAcceptDrops(false);
    logView_->viewport()->setAcceptDrops(false);

    QPushButton* openFolder = button(QStringLiteral("打开本次下载目录"), "openFolderButton");
    setTextStyle(openFolder, TextStyle::detail);
    connect(openFolder, &QPushButton::clicked, this, [this] { model_->reveal(); });

    logContent_ = new QWidget;
    logContent_->setObjectName(QStringLiteral("logContent"));
    auto* content = new QVBoxLayout(logContent_);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(8);
    content->addWidget(logView_);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(openFolder);
    buttonRow->addStretch(1);
    content->addLayout(buttonRow);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(logToggle_, 0, Qt::AlignLeft);
    layout->addWidget(logContent_);
}

void TaskLogPanel::refresh() {
    assertMainThread();
    const bool showLog = model_->showLog();
    applying_ = true;
    logToggle_->setChecked(showLog);
    logToggle_->setArrowType(showLog ? Qt::DownArrow : Qt::RightArrow);
    logContent_->setVisible(showLog);
    refreshLog();
    applying_ = false;
}

bool TaskLogPanel::takeOpenedByUser() {
    if (!revealLog_ || !model_->showLog()) {
        return false;
    }
    revealLog_ = false;
    return true;
}

void TaskLogPanel::refreshLog() {
    // A collapsed log is brought up to date when it opens.
    if (!model_->showLog()) {
        return;
    }
    const QString log = QString::fromStdString(model_->log());
    if (logShown_ && log == shownLog_) {
        return;
    }
    if (!logShown_) {
        logView_->setFont(logFont());
    }
    QScrollBar* bar = logView_->verticalScrollBar();
    const bool atBottom = bar->value() == bar->maximum();
    const int position = bar->value();
    if (logShown_ && !shownLog_.isEmpty() && log.startsWith(shownLog_)) {
        // The usual case, a log that grew: add the new lines at the end.
        QTextCursor end(logView_->document());
        end.movePosition(QTextCursor::End);
        end.insertText(log.mid(shownLog_.size()));
    } else {
        logView_->setPlainText(log.isEmpty() ? QStringLiteral("暂无日志") : log);
    }
    shownLog_ = log;
    // The reader keeps their place; one who follows the end keeps following.
    bar->setValue(atBottom && logShown_ ? bar->maximum() : position);
    logShown_ = true;
}

} // namespace lumenkite::app
