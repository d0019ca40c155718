#include "app/AddressCard.h"

#include "app/Controls.h"
#include "app/FittedLabel.h"
#include "app/MainThread.h"
#include "app/PlatformTexts.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace lumenkite::app {

namespace {

constexpr int kTitleLines = 3;
constexpr int kCardPadding = 18;
constexpr int kCardSpacing = 10;

// The link a drag carries: its first address, else its text; empty when
// it carries neither.
QString droppedLink(const QMimeData& data) {
    if (data.hasUrls()) {
        for (const QUrl& url : data.urls()) {
            if (!url.isEmpty()) {
                return url.toString();
            }
        }
    }
    return data.hasText() ? data.text() : QString();
}

} // namespace

AddressCard::AddressCard(std::shared_ptr<VideoModel> model, const QColor& accent, QWidget* parent)
    : Card(parent), model_(std::move(model)) {
    assertMainThread();
    setObjectName(QStringLiteral("inputCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    layout->setSpacing(kCardSpacing);

    QLabel* heading = label(QStringLiteral("视频链接"), TextStyle::heading);
    layout->addWidget(heading);

    addressField_ = new QLineEdit;
    addressField_->setObjectName(QStringLiteral("addressField"));
    addressField_->setPlaceholderText(QStringLiteral("https://www.youtube.com/watch?v=…"));
    addressField_->setAccessibleName(QStringLiteral("视频链接"));
    addressField_->setClearButtonEnabled(true);
    // Qt's clear button has an icon and no name for assistive technology.
    for (QAction* action : addressField_->actions()) {
        action->setText(QStringLiteral("清除链接"));
        action->setToolTip(QStringLiteral("清除链接"));
    }
    for (QToolButton* clear : addressField_->findChildren<QToolButton*>()) {
        clear->setAccessibleName(QStringLiteral("清除链接"));
    }
    makeLarge(addressField_);
    heading->setBuddy(addressField_);
    // A link dropped on the window replaces the address as a whole (see
    // takeDrop): the field's own drop would insert it into the middle.
    addressField_->setAcceptDrops(false);
    // textChanged, not textEdited: text set by assistive technology or by
    // automation must reach the model just like typing.
    connect(addressField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!applying_) {
            model_->setInput(text.toStdString());
        }
    });
    // Return always asks the model, which reports an unusable address itself.
    connect(addressField_, &QLineEdit::returnPressed, this, [this] { model_->parse(); });

    parseButton_ = prominentButton(QStringLiteral("解析链接"), Icon::parse, "parseButton");
    makeLarge(parseButton_);
    connect(parseButton_, &QPushButton::clicked, this, [this] { model_->parse(); });

    auto* addressRow = new QHBoxLayout;
    addressRow->setSpacing(12);
    addressRow->addWidget(addressField_, 1);
    addressRow->addWidget(parseButton_);
    layout->addLayout(addressRow);

    layout->addWidget(wrappingSecondaryLabel(
        QStringLiteral("支持 yt-dlp 可解析的公开视频链接，例如 YouTube、腾讯视频、爱奇艺等；"
                       "具体可用性以解析结果为准。"),
        TextStyle::detail));

    // The picker and its visible label share the fixed 300 pixels.
    auto* browserBox = new QWidget;
    browserBox->setFixedWidth(300);
    auto* browserLayout = new QHBoxLayout(browserBox);
    browserLayout->setContentsMargins(0, 0, 0, 0);
    browserLayout->setSpacing(8);
    QLabel* browserLabel = label(QStringLiteral("浏览器登录状态"), TextStyle::body);
    browserPicker_ = new QComboBox;
    browserPicker_->setObjectName(QStringLiteral("browserPicker"));
    browserPicker_->setAccessibleName(QStringLiteral("浏览器登录状态"));
    for (BrowserSession session : kAllBrowserSessions) {
        browserPicker_->addItem(toQString(label(session)));
    }
    browserLabel->setBuddy(browserPicker_);
    browserLayout->addWidget(browserLabel);
    browserLayout->addWidget(browserPicker_, 1);
    connect(browserPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!applying_ && index >= 0 && index < static_cast<int>(kAllBrowserSessions.size())) {
            model_->setBrowser(kAllBrowserSessions[static_cast<std::size_t>(index)]);
        }
    });

    auto* browserRow = new QHBoxLayout;
    browserRow->setSpacing(10);
    browserRow->addWidget(browserBox);
    browserRow->addWidget(
        wrappingSecondaryLabel(QString::fromUtf8(kPlatformTexts.cookieNote), TextStyle::detail), 1);
    layout->addLayout(browserRow);

    videoDivider_ = new QFrame;
    videoDivider_->setObjectName(QStringLiteral("videoDivider"));
    videoDivider_->setFrameShape(QFrame::HLine);
    videoDivider_->setFrameShadow(QFrame::Plain);
    setDimmedText(videoDivider_);
    layout->addWidget(videoDivider_);

    videoRow_ = new QWidget;
    videoRow_->setObjectName(QStringLiteral("videoRow"));
    auto* videoLayout = new QHBoxLayout(videoRow_);
    videoLayout->setContentsMargins(0, 0, 0, 0);
    auto* film = new QLabel;
    film->setPixmap(tintedIcon(Icon::video, accent, {22}).pixmap(22, 22));
    film->setContentsMargins(0, 3, 0, 0);
    // At most three lines of a title: the card stays a card, and the whole
    // title is in the tooltip and the accessible description.
    titleLabel_ = new FittedLabel(kTitleLines);
    setTextStyle(titleLabel_, TextStyle::heading);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    makeSelectable(titleLabel_);
    sourceLabel_ = secondaryLabel(QString(), TextStyle::detail);
    sourceLabel_->setObjectName(QStringLiteral("sourceLabel"));
    sourceLabel_->setTextFormat(Qt::PlainText);
    // Whether the chosen subtitle languages exist, as the parse found.
    subtitleAvailabilityLabel_ = secondaryLabel(QString(), TextStyle::detail);
    subtitleAvailabilityLabel_->setObjectName(QStringLiteral("subtitleAvailabilityLabel"));
    subtitleAvailabilityLabel_->setTextFormat(Qt::PlainText);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(titleLabel_);
    texts->addWidget(sourceLabel_);
    texts->addWidget(subtitleAvailabilityLabel_);
    videoLayout->addWidget(film, 0, Qt::AlignTop);
    videoLayout->addLayout(texts, 1);
    layout->addWidget(videoRow_);

    // Ctrl+L takes the keyboard back to the address, as in a browser.
    auto* toAddress = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    toAddress->setContext(Qt::WindowShortcut);
    connect(toAddress, &QShortcut::activated, this, [this] {
        if (addressField_->isEnabled()) {
            addressField_->setFocus(Qt::ShortcutFocusReason);
            addressField_->selectAll();
        }
    });
}

void AddressCard::refresh() {
    assertMainThread();
    const VideoModel& model = *model_;
    const bool busy = model.busy();
    applying_ = true;
    const QString input = QString::fromStdString(model.input());
    if (addressField_->text() != input) {
        addressField_->setText(input);
    }
    addressField_->setEnabled(!busy);
    parseButton_->setEnabled(!busy && canParseWhenIdle());
    // The picker lists only the browsers this build offers, so a case's
    // position there is not its value.
    const auto* const offered =
        std::find(kAllBrowserSessions.begin(), kAllBrowserSessions.end(), model.browser());
    browserPicker_->setCurrentIndex(offered == kAllBrowserSessions.end()
                                        ? -1
                                        : static_cast<int>(offered - kAllBrowserSessions.begin()));
    browserPicker_->setEnabled(!busy);
    const auto& info = model.info();
    videoDivider_->setVisible(info.has_value());
    videoRow_->setVisible(info.has_value());
    if (info) {
        const QString title = QString::fromStdString(info->title);
        titleLabel_->setFullText(title);
        titleLabel_->setToolTip(title);
        titleLabel_->setAccessibleDescription(title);
        const std::string source = info->extractor.value_or("视频") + " · " + info->durationText();
        sourceLabel_->setText(QString::fromStdString(source));
    }
    const std::optional<std::string> subtitles = model.subtitleAvailability();
    subtitleAvailabilityLabel_->setVisible(subtitles.has_value());
    subtitleAvailabilityLabel_->setText(QString::fromStdString(subtitles.value_or("")));
    applying_ = false;
}

bool AddressCard::canParseWhenIdle() const {
    return !QString::fromStdString(model_->input()).trimmed().isEmpty();
}

bool AddressCard::acceptsDrop(const QMimeData& dropped) const {
    // Refused while a job runs, as typing is.
    return addressField_->isEnabled() && !droppedLink(dropped).isEmpty();
}

bool AddressCard::takeDrop(const QMimeData& dropped) {
    const QString link = droppedLink(dropped);
    if (!addressField_->isEnabled() || link.isEmpty()) {
        return false;
    }
    addressField_->setText(link);
    addressField_->setFocus(Qt::OtherFocusReason);
    return true;
}

} // namespace lumenkite::app
