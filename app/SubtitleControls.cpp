/*
 * Finds SRT files lying beside the playing file, and shows the cue at the player's position as
 * textChanged. tracksBeside reads, parses, orders and names the tracks. The widget attaches to a
 * player and reloads on each source change, resetting to the first track with subtitles on.
 * Position updates drive showText, and updateControls syncs the button, tooltip and picker with
 * the state. Signal blockers keep those programmatic updates from re-entering setOn.
 */
#include "app/SubtitleControls.h"

#include "app/PathText.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFile>
#include <QMediaPlayer>
#include <QToolButton>

#include <algorithm>
#include <map>

namespace lumenkite::app {

namespace {

// An SRT file of a few hundred kilobytes holds hours; anything far larger
// is no subtitle file.
constexpr qint64 kLargestSubtitleFile = qint64{16} * 1024 * 1024;

// Tooltip texts. The off text is also the button's accessible description when no track shows.
const QString kOn = QStringLiteral("字幕：开");
const QString kOff = QStringLiteral("字幕：关");

} // namespace

std::vector<SubtitleControls::Track>
SubtitleControls::tracksBeside(const std::filesystem::path& file) {
    std::vector<std::pair<std::string, Track>> found;
    for (subtitles::Sidecar& sidecar : subtitles::sidecarsBeside(file)) {
        QFile srt(toQString(sidecar.file));
        // The size is checked before the file is opened. A file that has vanished reports size 0,
        // fails to open and is skipped.
        if (srt.size() > kLargestSubtitleFile || !srt.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray bytes = srt.readAll();
        std::vector<subtitles::Cue> cues =
            subtitles::readSrt(std::string_view(bytes.constData(), bytes.size()));
        // Files that parse to no cues are dropped, so every track holds at least one cue.
        if (cues.empty()) {
            continue;
        }
        const QString name = QString::fromStdString(subtitles::displayName(sidecar.tag));
        found.emplace_back(std::move(sidecar.tag), Track{name, std::move(cues)});
    }
    // Chinese first, then English, then the rest, each in file-name order.
    const auto rank = [](const std::string& tag) {
        const std::optional<subtitles::Language> language = subtitles::languageOf(tag);
        // The rank is 0 for Chinese and 1 for any other recognised language. Tags with no
        // recognised language get 2.
        return !language ? 2 : (*language == subtitles::Language::chinese ? 0 : 1);
    };
    // A stable sort keeps sidecarsBeside's order within each rank.
    std::stable_sort(found.begin(), found.end(),
                     [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
    // Display names are counted first, so that only clashing names get their tag. For example, two
    // tracks both named N with tags a and b become N（a） and N（b）, while a name used once stays
    // bare.
    std::map<QString, int> uses;
    for (const auto& [tag, track] : found) {
        ++uses[track.name];
    }
    std::vector<Track> tracks;
    for (auto& [tag, track] : found) {
        if (uses[track.name] > 1) {
            track.name += QStringLiteral("（%1）").arg(QString::fromStdString(tag));
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

SubtitleControls::SubtitleControls(QWidget* parent) : QWidget(parent) {
    button_ = new QToolButton(this);
    button_->setObjectName(QStringLiteral("subtitleButton"));
    button_->setText(QStringLiteral("字幕"));
    button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button_->setAutoRaise(true);
    button_->setCheckable(true);
    picker_ = new QComboBox(this);
    picker_->setObjectName(QStringLiteral("subtitleTrackPicker"));
    picker_->setAccessibleName(QStringLiteral("字幕语言"));
    picker_->setToolTip(QStringLiteral("字幕语言"));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(button_);
    row->addWidget(picker_);

    connect(button_, &QToolButton::toggled, this, [this](bool on) { setOn(on); });
    // Picking a track also turns subtitles on, even if they were off.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        current_ = index;
        setOn(true);
    });
    updateControls();
}

void SubtitleControls::attach(QMediaPlayer* player) {
    // Reattaching drops the previous player's connections, so an old player no longer moves the
    // text or reloads the tracks.
    for (const auto& connection : connections_) {
        disconnect(connection);
    }
    connections_.clear();
    player_ = player;
    if (player) {
        connections_ << connect(player, &QMediaPlayer::positionChanged, this,
                                &SubtitleControls::showText)
                     << connect(player, &QMediaPlayer::sourceChanged, this,
                                &SubtitleControls::load);
    }
    // Loading also runs with a null player. Tracks are then cleared, the widget hides, and any
    // shown text is replaced by an empty one.
    load();
}

void SubtitleControls::load() {
    const QUrl source = player_ ? player_->source() : QUrl();
    // Only local files can have sidecars, so a remote source gives no tracks.
    tracks_ = source.isLocalFile() ? tracksBeside(source.toLocalFile().toStdString())
                                   : std::vector<Track>{};
    current_ = 0;
    on_ = true;
    {
        // Keeps the picker's own signals quiet while it is emptied and refilled.
        const QSignalBlocker blocker(picker_);
        picker_->clear();
        for (const Track& track : tracks_) {
            picker_->addItem(track.name);
        }
    }
    updateControls();
    showText();
}

void SubtitleControls::toggle() {
    // With no tracks the widget is hidden, and toggling leaves on_ as it is.
    if (hasTracks()) {
        setOn(!on_);
    }
}

void SubtitleControls::setOn(bool on) {
    on_ = on;
    updateControls();
    showText();
}

void SubtitleControls::showText() {
    QString text;
    // With no tracks, current_ 0 is out of range, so the text stays empty.
    if (on_ && player_ && current_ >= 0 && current_ < static_cast<int>(tracks_.size())) {
        text = QString::fromStdString(
            subtitles::textAt(tracks_[static_cast<std::size_t>(current_)].cues,
                              std::chrono::milliseconds(player_->position())));
    }
    // positionChanged fires many times a second, but textChanged fires only when the cue text
    // actually changes.
    if (text != text_) {
        text_ = text;
        emit textChanged(text_);
    }
}

void SubtitleControls::updateControls() {
    setVisible(hasTracks());
    {
        const QSignalBlocker blocker(button_);
        // Blocking stops toggled from calling setOn again. The button is checked only when tracks
        // exist, even though on_ may stay true without them.
        button_->setChecked(on_ && hasTracks());
    }
    const bool on = button_->isChecked();
    // The name says what the button does; its checked state says whether
    // the subtitles show, and the description which track.
    button_->setAccessibleName(QStringLiteral("字幕"));
    button_->setToolTip((on ? kOn : kOff) + QStringLiteral("（C）"));
    button_->setAccessibleDescription(
        on && hasTracks() ? tracks_[static_cast<std::size_t>(current_)].name : kOff);
    // The picker only appears when there is more than one track to choose from.
    picker_->setVisible(tracks_.size() > 1);
    {
        const QSignalBlocker blocker(picker_);
        picker_->setCurrentIndex(current_);
    }
}

} // namespace lumenkite::app
