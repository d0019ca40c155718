/*
 * Builds the options row and keeps it in step with the model in both directions: the pickers and
 * buttons call the model's setters and commands, and refresh() writes the model's fields back into
 * the widgets. The applying_ flag, raised only for the length of refresh(), keeps those writes
 * from coming back as setQuality or setSubtitles calls. Picker rows follow kAllQualities and
 * kAllSubtitleChoices by position, and refresh() selects a row by casting the model's value to an
 * int, so each value's number must equal its position in those arrays.
 */
#include "app/OptionsRow.h"

#include "app/Controls.h"
#include "app/MainThread.h"
#include "app/PathText.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <filesystem>
#include <utility>

namespace lumenkite::app {

namespace {

// For example "/home/u/Videos" and "/home/u/Videos/" both give "Videos", and "/" gives "/", since
// both its filename and its parent's filename are empty.
QString lastComponent(const std::filesystem::path& folder) {
    std::filesystem::path name = folder.filename();
    if (name.empty()) { // "/Downloads/" names its folder before the slash
        name = folder.parent_path().filename();
    }
    if (name.empty()) {
        name = folder; // the root has no last component but itself
    }
    return toQString(name);
}

} // namespace

OptionsRow::OptionsRow(std::shared_ptr<VideoModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    assertMainThread();
    setObjectName(QStringLiteral("optionsRow"));
    qualityPicker_ = new QComboBox;
    qualityPicker_->setObjectName(QStringLiteral("qualityPicker"));
    qualityPicker_->setAccessibleName(QStringLiteral("清晰度"));
    qualityPicker_->setFixedWidth(135);
    // On Linux a combo box's accessible name is its current item, and
    // assistive technology finds its label through a label whose buddy it
    // is; so the hidden label is a real label that is never shown.
    QLabel* qualityLabel = label(QStringLiteral("清晰度"), TextStyle::detail);
    qualityLabel->setObjectName(QStringLiteral("qualityLabel"));
    qualityLabel->setBuddy(qualityPicker_);
    qualityLabel->hide();
    // Added in array order, so row i is kAllQualities[i].
    for (Quality quality : kAllQualities) {
        qualityPicker_->addItem(toQString(label(quality)));
    }
    connect(qualityPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when the box has no current row; that and any row outside the array are
        // ignored rather than indexing past its end.
        if (!applying_ && index >= 0 && index < static_cast<int>(kAllQualities.size())) {
            model_->setQuality(kAllQualities[static_cast<std::size_t>(index)]);
        }
    });

    subtitlePicker_ = new QComboBox;
    subtitlePicker_->setObjectName(QStringLiteral("subtitlePicker"));
    subtitlePicker_->setAccessibleName(QStringLiteral("字幕"));
    QLabel* subtitleLabel = secondaryLabel(QStringLiteral("字幕"), TextStyle::detail);
    subtitleLabel->setBuddy(subtitlePicker_);
    for (SubtitleChoice choice : kAllSubtitleChoices) {
        subtitlePicker_->addItem(toQString(label(choice)));
    }
    connect(subtitlePicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!applying_ && index >= 0 && index < static_cast<int>(kAllSubtitleChoices.size())) {
            model_->setSubtitles(kAllSubtitleChoices[static_cast<std::size_t>(index)]);
        }
    });

    folderButton_ = iconButton(QString(), Icon::folder, "folderButton");
    connect(folderButton_, &QPushButton::clicked, this, [this] { model_->chooseFolder(); });

    cancelButton_ = button(QStringLiteral("取消"), "cancelButton");
    connect(cancelButton_, &QPushButton::clicked, this, [this] { model_->cancel(); });

    downloadButton_ = iconButton(QStringLiteral("下载视频"), Icon::download, "downloadButton");
    // The plain button downloads without playing; the prominent one asks the model to play when
    // the download finishes.
    connect(downloadButton_, &QPushButton::clicked, this, [this] { model_->download(false); });
    downloadAndPlayButton_ =
        prominentButton(QStringLiteral("下载并播放"), Icon::play, "downloadAndPlayButton");
    connect(downloadAndPlayButton_, &QPushButton::clicked, this,
            [this] { model_->download(true); });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    // The hidden quality label sits in this column only to stay the picker's buddy; a hidden
    // widget takes no room in the layout.
    layout->addWidget(column(5, {secondaryLabel(QStringLiteral("清晰度上限"), TextStyle::detail),
                                 qualityLabel, qualityPicker_}));
    layout->addWidget(column(5, {subtitleLabel, subtitlePicker_}));
    layout->addWidget(
        column(5, {secondaryLabel(QStringLiteral("保存位置"), TextStyle::detail), folderButton_}));
    layout->addStretch(1);
    layout->addWidget(cancelButton_, 0, Qt::AlignBottom);
    layout->addWidget(downloadButton_, 0, Qt::AlignBottom);
    layout->addWidget(downloadAndPlayButton_, 0, Qt::AlignBottom);
}

void OptionsRow::refresh() {
    assertMainThread();
    const VideoModel& model = *model_;
    const bool busy = model.busy();
    applying_ = true;
    // The cast gives the row because the pickers were filled in enum order (see the constructor).
    qualityPicker_->setCurrentIndex(static_cast<int>(model.quality()));
    qualityPicker_->setEnabled(!busy);
    subtitlePicker_->setCurrentIndex(static_cast<int>(model.subtitles()));
    subtitlePicker_->setEnabled(!busy);
    const QString folderName = lastComponent(model.folder());
    folderButton_->setText(folderName);
    folderButton_->setAccessibleName(folderName);
    folderButton_->setToolTip(toQString(model.folder()));
    folderButton_->setAccessibleDescription(folderButton_->toolTip());
    folderButton_->setEnabled(!busy);
    // Cancel exists only while the model is busy; at the same time the pickers and the folder
    // button are disabled.
    cancelButton_->setVisible(busy);
    const bool canDownload = model.canDownload();
    downloadButton_->setEnabled(canDownload);
    downloadAndPlayButton_->setEnabled(canDownload);
    // Return on it starts the download that plays: the step after a parse.
    downloadAndPlayButton_->setDefault(canDownload);
    // Cleared only after the last write, so every change signal raised above is ignored.
    applying_ = false;
}

} // namespace lumenkite::app
