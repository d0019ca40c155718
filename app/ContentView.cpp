#include "app/ContentView.h"

#include "app/FittedLabel.h"
#include "app/Look.h"
#include "app/MediaSide.h"
#include "app/PlatformTexts.h"
#include "app/QtDesktop.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMargins>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace lumenkite::app {

namespace {

constexpr int kProgressSteps = 1000;
constexpr int kTitleLines = 3;
// The column's rhythm. Tighter than a roomy page would have it, so that the
// first screen needs no scrolling at the window's default size, and a video
// that plays there shows its controls without scrolling either.
constexpr int kRegionSpacing = 16;
constexpr QMargins kColumnMargins{30, 24, 30, 24};
constexpr int kCardPadding = 18;
constexpr int kCardSpacing = 10;
// The least height the video view (picture and control bar) gets when it
// fits itself into what the window has left below the regions above it.
constexpr int kMinimumPlayerHeight = 200;

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A label that remembers the heights its wrapped text takes at the widths it
// was asked about. One layout pass asks the same label for the same few
// widths many times over, and QLabel lays the text out anew for every answer,
// shaping it again each time.
class TextLabel : public QLabel {
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override {
        if (text() != measuredText_ || font() != measuredFont_) {
            heights_.clear();
            measuredText_ = text();
            measuredFont_ = font();
        }
        for (const auto& [known, height] : heights_) {
            if (known == width) {
                return height;
            }
        }
        const int height = QLabel::heightForWidth(width);
        if (heights_.size() == kRemembered) {
            heights_.erase(heights_.begin());
        }
        heights_.emplace_back(width, height);
        return height;
    }

protected:
    void changeEvent(QEvent* event) override {
        // Margins, style and font shape the text as much as the text does.
        if (event->type() == QEvent::ContentsRectChange || event->type() == QEvent::StyleChange ||
            event->type() == QEvent::FontChange) {
            heights_.clear();
        }
        QLabel::changeEvent(event);
    }

private:
    static constexpr std::size_t kRemembered = 8;

    mutable QString measuredText_;
    mutable QFont measuredFont_;
    mutable std::vector<std::pair<int, int>> heights_;
};

QLabel* label(const QString& text, TextStyle style, QWidget* parent = nullptr) {
    auto* result = new TextLabel(text, parent);
    setTextStyle(result, style);
    return result;
}

QLabel* secondaryLabel(const QString& text, TextStyle style, QWidget* parent = nullptr) {
    QLabel* result = label(text, style, parent);
    setDimmedText(result);
    return result;
}

QLabel* wrappingSecondaryLabel(const QString& text, TextStyle style) {
    QLabel* result = secondaryLabel(text, style);
    result->setWordWrap(true);
    return result;
}

void makeSelectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

QPushButton* button(const QString& text, const char* objectName) {
    auto* result = new QPushButton(text);
    result->setObjectName(QLatin1String(objectName));
    result->setAccessibleName(text);
    result->setAutoDefault(false);
    return result;
}

QPushButton* iconButton(const QString& text, Icon which, const char* objectName) {
    QPushButton* result = button(text, objectName);
    result->setIcon(icon(which));
    return result;
}

// A prominent button: the accent fill, white text and a white icon.
QPushButton* prominentButton(const QString& text, Icon which, const char* objectName) {
    QPushButton* result = button(text, objectName);
    setAccentButton(result);
    result->setIcon(tintedIcon(which, Qt::white));
    return result;
}

void makeLarge(QWidget* control) {
    control->setMinimumHeight(34);
}

QWidget* column(int spacing, std::initializer_list<QWidget*> children) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children) {
        layout->addWidget(child, 0, Qt::AlignLeft);
    }
    return widget;
}

QString lastComponent(const std::filesystem::path& folder) {
    std::filesystem::path name = folder.filename();
    if (name.empty()) { // "/Downloads/" names its folder before the slash
        name = folder.parent_path().filename();
    }
    if (name.empty()) {
        name = folder; // the root has no last component but itself
    }
    return QString::fromStdString(name.string());
}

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

// The small indeterminate indicator at the start of the status row.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(16, 16);
        timer_.setInterval(80);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
        setAccessibleName(QStringLiteral("正在处理"));
    }

protected:
    void showEvent(QShowEvent* /*event*/) override { timer_.start(); }
    void hideEvent(QHideEvent* /*event*/) override { timer_.stop(); }
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::WindowText));
        pen.setWidthF(2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -angle_ * 16, 270 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

// The bar under the status line, drawn flat: a rounded track and, in the
// accent colour, the part done or, while the amount is unknown, a segment
// that slides along it. The platform style draws an unknown amount as moving
// stripes, sixty times a second, and the raster engine fills shapes with that
// many edges on a pool of threads: a parse kept eight threads waking and the
// main thread a tenth busy for nothing but the bar.
class ProgressBar : public QProgressBar {
public:
    ProgressBar() {
        slide_.setInterval(16);
        QObject::connect(&slide_, &QTimer::timeout, this, [this] { update(); });
    }

protected:
    void hideEvent(QHideEvent* event) override {
        slide_.stop();
        QProgressBar::hideEvent(event);
    }

    void paintEvent(QPaintEvent* /*event*/) override {
        const bool unknown = minimum() == maximum();
        if (unknown && !slide_.isActive()) {
            slide_.start();
            clock_.start();
        } else if (!unknown) {
            slide_.stop();
        }

        const QRectF track(rect());
        const double radius = track.height() / 2;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(
            blend(palette().color(QPalette::WindowText), palette().color(QPalette::Window), 0.12));
        painter.drawRoundedRect(track, radius, radius);

        QRectF filled;
        if (unknown) {
            constexpr qint64 kPeriodMs = 1500;
            const double width = std::max(track.height(), track.width() / 4);
            const double phase = static_cast<double>(clock_.elapsed() % kPeriodMs) / kPeriodMs;
            filled = QRectF(-width + phase * (track.width() + width), 0, width, track.height());
        } else {
            const double fraction =
                static_cast<double>(value() - minimum()) / (maximum() - minimum());
            if (fraction <= 0) {
                return;
            }
            filled =
                QRectF(0, 0, std::max(track.height(), track.width() * fraction), track.height());
        }
        QPainterPath clip;
        clip.addRoundedRect(track, radius, radius);
        painter.setClipPath(clip);
        painter.setBrush(palette().color(QPalette::Highlight));
        painter.drawRoundedRect(filled, radius, radius);
    }

private:
    QTimer slide_;
    QElapsedTimer clock_;
};

ContentView::ContentView(std::shared_ptr<VideoModel> model, QColor accent, QWidget* parent)
    : QScrollArea(parent), model_(std::move(model)), accent_(accent) {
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
        tinted.setColor(group, QPalette::Highlight, accent_);
    }
    setPalette(tinted);

    auto* content = new Column;
    content->setObjectName(QStringLiteral("content"));
    content->setBackgroundRole(QPalette::Window);
    auto* regions = new QVBoxLayout(content);
    regions->setContentsMargins(kColumnMargins);
    regions->setSpacing(kRegionSpacing);
    regions->addWidget(buildHeader());
    regions->addWidget(buildInputCard());
    regions->addWidget(buildOptionsRow());
    regions->addWidget(buildStatusArea());
    regions->addWidget(buildPlayerCard());
    regions->addWidget(buildTaskLog());
    regions->addWidget(buildFooter());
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
    // after start lands there; Ctrl+L comes back to it, as in a browser.
    addressField_->setFocus(Qt::OtherFocusReason);
    auto* toAddress = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    toAddress->setContext(Qt::WindowShortcut);
    connect(toAddress, &QShortcut::activated, this, [this] {
        if (addressField_->isEnabled()) {
            addressField_->setFocus(Qt::ShortcutFocusReason);
            addressField_->selectAll();
        }
    });

    // A link dropped anywhere on the window takes the address field's place
    // as a whole: the field's own drop would insert it into the middle of
    // the old address, and the log's would refuse it.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    addressField_->setAcceptDrops(false);
    logView_->setAcceptDrops(false);
    logView_->viewport()->setAcceptDrops(false);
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

// --- Region 1: header ----------------------------------------------------------------

QWidget* ContentView::buildHeader() {
    QLabel* name = label(QStringLiteral("岚舟"), TextStyle::appName);
    QLabel* tagline = secondaryLabel(QString::fromUtf8(kPlatformTexts.tagline), TextStyle::tagline);
    QLabel* credit = secondaryLabel(QStringLiteral("Lumenkite / yt-dlp"), TextStyle::detail);
    setMonospacedTextStyle(credit, TextStyle::detail);
    credit->setContentsMargins(0, 12, 0, 0);

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(column(8, {name, tagline}), 0, Qt::AlignTop);
    row->addStretch(1);
    row->addWidget(credit, 0, Qt::AlignTop);
    return header;
}

// --- Region 2: input card -------------------------------------------------------------

QWidget* ContentView::buildInputCard() {
    auto* card = new Card;
    card->setObjectName(QStringLiteral("inputCard"));
    auto* layout = new QVBoxLayout(card);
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
    film->setPixmap(tintedIcon(Icon::video, accent_, {22}).pixmap(22, 22));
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
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(titleLabel_);
    texts->addWidget(sourceLabel_);
    videoLayout->addWidget(film, 0, Qt::AlignTop);
    videoLayout->addLayout(texts, 1);
    layout->addWidget(videoRow_);
    return card;
}

// --- Region 3: options row -------------------------------------------------------------

QWidget* ContentView::buildOptionsRow() {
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
    for (Quality quality : kAllQualities) {
        qualityPicker_->addItem(toQString(label(quality)));
    }
    connect(qualityPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!applying_ && index >= 0 && index < static_cast<int>(kAllQualities.size())) {
            model_->setQuality(kAllQualities[static_cast<std::size_t>(index)]);
        }
    });

    folderButton_ = iconButton(QString(), Icon::folder, "folderButton");
    connect(folderButton_, &QPushButton::clicked, this, [this] { model_->chooseFolder(); });

    cancelButton_ = button(QStringLiteral("取消"), "cancelButton");
    connect(cancelButton_, &QPushButton::clicked, this, [this] { model_->cancel(); });

    downloadButton_ = iconButton(QStringLiteral("下载视频"), Icon::download, "downloadButton");
    connect(downloadButton_, &QPushButton::clicked, this, [this] { model_->download(false); });
    downloadAndPlayButton_ =
        prominentButton(QStringLiteral("下载并播放"), Icon::play, "downloadAndPlayButton");
    connect(downloadAndPlayButton_, &QPushButton::clicked, this,
            [this] { model_->download(true); });

    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("optionsRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(column(5, {secondaryLabel(QStringLiteral("清晰度上限"), TextStyle::detail),
                                 qualityLabel, qualityPicker_}));
    layout->addWidget(
        column(5, {secondaryLabel(QStringLiteral("保存位置"), TextStyle::detail), folderButton_}));
    layout->addStretch(1);
    layout->addWidget(cancelButton_, 0, Qt::AlignBottom);
    layout->addWidget(downloadButton_, 0, Qt::AlignBottom);
    layout->addWidget(downloadAndPlayButton_, 0, Qt::AlignBottom);
    return row;
}

// --- Region 4: status area ---------------------------------------------------------------

QWidget* ContentView::buildStatusArea() {
    spinner_ = new Spinner;
    spinner_->setObjectName(QStringLiteral("spinner"));
    // The status names the saved file, and the error quotes the tool's
    // line: both wrap inside a long name or address rather than widen the
    // window.
    statusLabel_ = new FittedLabel;
    setTextStyle(statusLabel_, TextStyle::message);
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    makeSelectable(statusLabel_);
    transferLabel_ = secondaryLabel(QString(), TextStyle::detail);
    setMonospacedTextStyle(transferLabel_, TextStyle::detail);
    transferLabel_->setObjectName(QStringLiteral("transferLabel"));
    transferLabel_->setTextFormat(Qt::PlainText);

    auto* statusRow = new QHBoxLayout;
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

    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("statusArea"));
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addLayout(statusRow);
    layout->addWidget(progressBar_);
    layout->addWidget(errorLabel_);
    return area;
}

// --- Region 5: player card -------------------------------------------------------------------

QWidget* ContentView::buildPlayerCard() {
    auto* card = new Card;
    playerCard_ = card;
    card->setObjectName(QStringLiteral("playerCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    placeholder_ = new QWidget;
    placeholder_->setObjectName(QStringLiteral("placeholder"));
    placeholder_->setFixedHeight(240);
    placeholderIcon_ = new QLabel;
    placeholderIcon_->setObjectName(QStringLiteral("placeholderIcon"));
    placeholderIcon_->setAlignment(Qt::AlignCenter);
    setDimmedText(placeholderIcon_);
    placeholderTitle_ = secondaryLabel(QString(), TextStyle::heading);
    placeholderTitle_->setObjectName(QStringLiteral("placeholderTitle"));
    placeholderTitle_->setAlignment(Qt::AlignCenter);
    QLabel* hint = secondaryLabel(
        QStringLiteral("「下载并播放」会先获取完整视频，再在这里开始播放。"), TextStyle::detail);
    hint->setAlignment(Qt::AlignCenter);
    auto* placeholderLayout = new QVBoxLayout(placeholder_);
    placeholderLayout->setSpacing(12);
    placeholderLayout->addStretch(1);
    placeholderLayout->addWidget(placeholderIcon_);
    placeholderLayout->addWidget(placeholderTitle_);
    placeholderLayout->addWidget(hint);
    placeholderLayout->addStretch(1);
    layout->addWidget(placeholder_);

    // The video view goes here at the first player.
    playerSlot_ = new QWidget;
    playerSlot_->setObjectName(QStringLiteral("playerSlot"));
    auto* slotLayout = new QVBoxLayout(playerSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    playerSlot_->hide();
    layout->addWidget(playerSlot_);

    QPushButton* play = iconButton(QStringLiteral("播放"), Icon::play, "playButton");
    connect(play, &QPushButton::clicked, this, [this] { model_->play(); });
    QPushButton* reveal =
        iconButton(QString::fromUtf8(kPlatformTexts.reveal), Icon::folder, "revealButton");
    connect(reveal, &QPushButton::clicked, this, [this] { model_->reveal(); });
    QPushButton* openExternally =
        iconButton(QStringLiteral("用其他播放器打开"), Icon::openWith, "openExternallyButton");
    connect(openExternally, &QPushButton::clicked, this, [this] { model_->openExternally(); });

    fileActions_ = new QWidget;
    fileActions_->setObjectName(QStringLiteral("fileActions"));
    auto* actions = new QHBoxLayout(fileActions_);
    actions->setContentsMargins(14, 8, 14, 8);
    actions->addWidget(play);
    actions->addWidget(reveal);
    actions->addStretch(1);
    actions->addWidget(openExternally);
    layout->addWidget(fileActions_);

    playbackErrorLabel_ = label(QString(), TextStyle::detail);
    playbackErrorLabel_->setObjectName(QStringLiteral("playbackErrorLabel"));
    playbackErrorLabel_->setTextFormat(Qt::PlainText);
    playbackErrorLabel_->setWordWrap(true);
    playbackErrorLabel_->setContentsMargins(14, 14, 14, 14);
    setTone(playbackErrorLabel_, Tone::warning, Surface::card);
    layout->addWidget(playbackErrorLabel_);
    return card;
}

// --- Region 6: task log ------------------------------------------------------------------------

QWidget* ContentView::buildTaskLog() {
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

    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("taskLog"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(logToggle_, 0, Qt::AlignLeft);
    layout->addWidget(logContent_);
    return section;
}

// --- Region 7: footer ---------------------------------------------------------------------------

QWidget* ContentView::buildFooter() {
    auto* info = new QLabel;
    setDimmedText(info);
    showIcon(info, Icon::info, 14);
    info->setContentsMargins(0, 2, 0, 0);
    QLabel* note = wrappingSecondaryLabel(
        QStringLiteral(
            "仅下载你有权保存的内容。不提供 DRM 解密或付费权限绕过；登录、地区限制和站点变动"
            "可能导致解析失败。一次处理一个视频，暂不支持直播与播放列表。"
            "浏览器登录状态不会上传到本站。"),
        TextStyle::detail);
    note->setObjectName(QStringLiteral("footerNote"));

    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("footer"));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(info, 0, Qt::AlignTop);
    row->addWidget(note, 1, Qt::AlignTop);
    return footer;
}

// --- The one pass
// -----------------------------------------------------------------------------------

void ContentView::refresh() {
    refreshPending_ = false;
    ++refreshCount_;
    const VideoModel& model = *model_;
    const bool busy = model.busy();
    applying_ = true;
    // The cancel button shows while the controls still show a job.
    const bool jobStarts = busy && cancelButton_->isHidden();
    const bool jobEnds = !busy && !cancelButton_->isHidden();
    if (jobStarts) {
        playerBeforeJob_ = model.player();
        keepFocusThroughJob();
    }
    // A video the job has started takes the keyboard, so its view comes
    // first.
    refreshPlayer();
    if (jobEnds) {
        giveFocusBackAfterJob();
    }

    // Region 2.
    const QString input = QString::fromStdString(model.input());
    if (addressField_->text() != input) {
        addressField_->setText(input);
    }
    addressField_->setEnabled(!busy);
    parseButton_->setEnabled(!busy && !input.trimmed().isEmpty());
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

    // Region 3.
    qualityPicker_->setCurrentIndex(static_cast<int>(model.quality()));
    qualityPicker_->setEnabled(!busy);
    const QString folderName = lastComponent(model.folder());
    folderButton_->setText(folderName);
    folderButton_->setAccessibleName(folderName);
    folderButton_->setToolTip(QString::fromStdString(model.folder().string()));
    folderButton_->setAccessibleDescription(folderButton_->toolTip());
    folderButton_->setEnabled(!busy);
    cancelButton_->setVisible(busy);
    const bool canDownload = model.canDownload();
    downloadButton_->setEnabled(canDownload);
    downloadAndPlayButton_->setEnabled(canDownload);
    // Return on it starts the download that plays: the step after a parse.
    downloadAndPlayButton_->setDefault(canDownload);

    // Region 4.
    spinner_->setVisible(busy);
    statusLabel_->setFullText(QString::fromStdString(model.status()));
    transferLabel_->setText(QString::fromStdString(model.transfer()));
    transferLabel_->setVisible(!model.transfer().empty());
    progressBar_->setVisible(busy);
    if (busy) {
        if (const auto progress = model.progress()) {
            progressBar_->setRange(0, kProgressSteps);
            progressBar_->setValue(static_cast<int>(std::lround(*progress * kProgressSteps)));
        } else {
            progressBar_->setRange(0, 0);
        }
    }
    errorLabel_->setVisible(model.error().has_value());
    errorLabel_->setFullText(QString::fromStdString(model.error().value_or(std::string())));

    // Region 6.
    logToggle_->setChecked(model.showLog());
    logToggle_->setArrowType(model.showLog() ? Qt::DownArrow : Qt::RightArrow);
    logContent_->setVisible(model.showLog());
    refreshLog();
    if (revealLog_ && model.showLog()) {
        // The user opened the log: it comes into view, laid out first so
        // that its place is known.
        revealLog_ = false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ensureWidgetVisible(logContent_->parentWidget(), 0, 0);
    }

    applying_ = false;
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
    cancelButton_->setVisible(true);
    cancelButton_->setFocus(Qt::OtherFocusReason);
}

void ContentView::giveFocusBackAfterJob() {
    if (!cancelButton_->hasFocus()) {
        return; // the user took the keyboard elsewhere meanwhile
    }
    const bool parsed = focusBeforeJob_ == addressField_ || focusBeforeJob_ == parseButton_;
    QWidget* target = addressField_;
    // Moved for the keyboard's sake, and shown with a focus ring.
    Qt::FocusReason reason = Qt::TabFocusReason;
    const bool playerStarted =
        playerSlot_->isVisibleTo(this) && model_->player() != playerBeforeJob_.lock();
    QWidget* seekBar = playerView_ != nullptr
                           ? playerView_->findChild<QWidget*>(QStringLiteral("seekSlider"))
                           : nullptr;
    if (playerStarted && seekBar != nullptr) {
        // The seek bar, where the arrows seek and the player's keys work.
        target = seekBar;
    } else if (parsed && model_->canDownload()) {
        target = downloadAndPlayButton_;
    } else if (focusBeforeJob_ && focusBeforeJob_ != addressField_ &&
               focusBeforeJob_->isVisibleTo(this) && wouldBeEnabledWhenIdle(focusBeforeJob_)) {
        target = focusBeforeJob_;
        reason = Qt::OtherFocusReason;
    } else {
        reason = Qt::OtherFocusReason; // keeps what the field holds unselected
    }
    addressField_->setEnabled(true);
    target->setEnabled(true);
    target->setFocus(reason);
    focusBeforeJob_.clear();
}

bool ContentView::wouldBeEnabledWhenIdle(const QWidget* widget) const {
    if (widget == downloadButton_ || widget == downloadAndPlayButton_) {
        return model_->canDownload();
    }
    if (widget == parseButton_) {
        return !QString::fromStdString(model_->input()).trimmed().isEmpty();
    }
    return true;
}

void ContentView::refreshPlayer() {
    const VideoModel& model = *model_;
    const bool saved = model.savedFile().has_value();
    const auto& player = model.player();
    // The video view comes from the media library, opened at the first
    // player; without that library the placeholder stays.
    MediaSide* side = player || playerView_ != nullptr ? mediaSide() : nullptr;
    if (player && playerView_ == nullptr && side != nullptr) {
        playerView_ = side->makePlayerView(nullptr);
        playerSlot_->layout()->addWidget(playerView_);
        placePlayerInTabOrder();
    }
    // Once the view has let go of its player and is hidden, there is nothing
    // to re-apply: a flood of output lines during the next download must not
    // detach the view again on every pass.
    if (playerView_ != nullptr && (player || !playerView_->isHidden())) {
        side->attach(playerView_, player.get());
        playerView_->setVisible(player != nullptr);
    }
    const bool viewShown = player != nullptr && playerView_ != nullptr;
    playerSlot_->setVisible(viewShown);
    placeholder_->setVisible(!viewShown);
    if (!viewShown) {
        // Drawn only when the icon changes, not on every pass.
        const char* name = saved ? "saved" : "playArea";
        if (placeholderIcon_->property("icon").toString() != QLatin1String(name)) {
            showIcon(placeholderIcon_, saved ? Icon::saved : Icon::playArea, 42);
            placeholderIcon_->setProperty("icon", name);
        }
        placeholderTitle_->setText(saved ? QString::fromUtf8(kPlatformTexts.savedPlaceholder)
                                         : QStringLiteral("视频将在这里播放"));
    }
    fileActions_->setVisible(saved);
    playbackErrorLabel_->setVisible(model.playbackError().has_value());
    playbackErrorLabel_->setText(
        QString::fromStdString(model.playbackError().value_or(std::string())));
}

// Made long after the rest of the window, the view's controls would come
// last in the Tab order, after the task log. They belong where they stand:
// after the status, before the file actions. Qt moves a widget in the Tab
// order only behind another Tab stop, so the whole column's stops are
// chained again, the view's among them at the view's place.
void ContentView::placePlayerInTabOrder() {
    QList<QWidget*> stops;
    QList<QWidget*> viewStops;
    qsizetype viewAt = -1;
    QWidget* column = widget();
    for (QWidget* next = column->nextInFocusChain(); next != column;
         next = next->nextInFocusChain()) {
        if (next == playerSlot_) {
            viewAt = stops.size();
        }
        if (!column->isAncestorOf(next) || (next->focusPolicy() & Qt::TabFocus) == 0) {
            continue;
        }
        (playerView_->isAncestorOf(next) ? viewStops : stops).append(next);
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
// one no more than a wide picture needs.
void ContentView::fitPlayer() {
    if (playerSlot_->isHidden()) {
        return;
    }
    const int rest = playerCard_->height() - playerSlot_->height();
    const int left = viewport()->height() - playerCard_->y() - rest - kRegionSpacing;
    const int tallest = std::max(kMinimumPlayerHeight, playerCard_->width() * 9 / 16);
    const int height = std::clamp(left, kMinimumPlayerHeight, tallest);
    if (playerSlot_->height() != height || playerSlot_->minimumHeight() != height) {
        playerSlot_->setFixedHeight(height);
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
    // Refused while a job runs, as typing is.
    if (addressField_->isEnabled() && !droppedLink(*event->mimeData()).isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

// The link replaces the address; parsing waits for the user, whose Return
// in the field, where the keyboard now is, starts it.
void ContentView::dropEvent(QDropEvent* event) {
    const QString link = droppedLink(*event->mimeData());
    if (!addressField_->isEnabled() || link.isEmpty()) {
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    addressField_->setText(link);
    addressField_->setFocus(Qt::OtherFocusReason);
}

void ContentView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fitPlayer();
}

void ContentView::refreshLog() {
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
