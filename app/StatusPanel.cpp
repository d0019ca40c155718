/*
 * Builds the status area's widgets once in the constructor, and mirrors the shared VideoModel into
 * them on each refresh(). The panel keeps no state of its own beyond its widget pointers. It does
 * not follow the model by itself, so a change in the model shows only after refresh() runs. The
 * visibility of the spinner, progress bar, transfer text and error is worked out anew on every
 * call.
 */
#include "app/StatusPanel.h"

#include "app/Controls.h"
#include "app/FittedLabel.h"
#include "app/MainThread.h"
#include "app/ProgressBar.h"
#include "app/Spinner.h"

#include <QBoxLayout>
#include <QLabel>

#include <cmath>
#include <utility>

namespace lumenkite::app {

namespace {

// The model's progress fraction is scaled onto this many bar steps. For example, 0.4567 becomes
// lround(456.7) = 457 of 1000.
constexpr int kProgressSteps = 1000;

} // namespace

StatusPanel::StatusPanel(std::shared_ptr<VideoModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    assertMainThread();
    setObjectName(QStringLiteral("statusArea"));
    spinner_ = new Spinner;
    spinner_->setObjectName(QStringLiteral("spinner"));
    // The status names the saved file, and the error quotes the tool's
    // line: both wrap inside a long name or address rather than widen the
    // window.
    statusLabel_ = new FittedLabel;
    setTextStyle(statusLabel_, TextStyle::message);
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    makeSelectable(statusLabel_);
    // Plain text, so a transfer line that contains markup-like characters is shown as it is.
    transferLabel_ = secondaryLabel(QString(), TextStyle::detail);
    setMonospacedTextStyle(transferLabel_, TextStyle::detail);
    transferLabel_->setObjectName(QStringLiteral("transferLabel"));
    transferLabel_->setTextFormat(Qt::PlainText);

    auto* statusRow = new QHBoxLayout;
    // Top alignment keeps the spinner and the transfer text beside the first line when the status
    // text wraps over several lines.
    statusRow->addWidget(spinner_, 0, Qt::AlignTop);
    statusRow->addWidget(statusLabel_, 1, Qt::AlignTop);
    statusRow->addWidget(transferLabel_, 0, Qt::AlignTop);

    progressBar_ = new ProgressBar;
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setTextVisible(false);
    progressBar_->setAccessibleName(QStringLiteral("进度"));
    progressBar_->setMaximumHeight(8);

    errorLabel_ = new FittedLabel;
    setTextStyle(errorLabel_, TextStyle::message);
    errorLabel_->setObjectName(QStringLiteral("errorLabel"));
    makeSelectable(errorLabel_);
    setTone(errorLabel_, Tone::error, Surface::window);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addLayout(statusRow);
    layout->addWidget(progressBar_);
    layout->addWidget(errorLabel_);
}

void StatusPanel::refresh() {
    assertMainThread();
    const VideoModel& model = *model_;
    const bool busy = model.busy();
    spinner_->setVisible(busy);
    statusLabel_->setFullText(QString::fromStdString(model.status()));
    transferLabel_->setText(QString::fromStdString(model.transfer()));
    // An empty transfer text hides its label, so the label takes no room in the row.
    transferLabel_->setVisible(!model.transfer().empty());
    progressBar_->setVisible(busy);
    // The range is only set while busy. When idle, the bar is hidden and keeps whatever range it
    // last had.
    if (busy) {
        if (const auto progress = model.progress()) {
            progressBar_->setRange(0, kProgressSteps);
            progressBar_->setValue(static_cast<int>(std::lround(*progress * kProgressSteps)));
        } else {
            // A range of 0 to 0 makes QProgressBar show its busy animation when the model has no
            // fraction to report.
            progressBar_->setRange(0, 0);
        }
    }
    // With no error, the label is hidden and its text is set to empty, so an old message cannot
    // reappear on the next error.
    errorLabel_->setVisible(model.error().has_value());
    errorLabel_->setFullText(QString::fromStdString(model.error().value_or(std::string())));
}

} // namespace lumenkite::app
