#pragma once

// What the player shows in place of a picture while it plays sound alone:
// the cover art the file carries (yt-dlp embeds the video's thumbnail) and
// the title from its tags, on the dark ground of the video area; a note
// sign stands in for a missing cover, the file's name for a missing title.
// Both are read back from the file by the player, so nothing is fetched.

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

namespace lumenkite::app {

class CoverView : public QWidget {
    Q_OBJECT
    // For looking from outside the media library, where the class is unknown.
    Q_PROPERTY(QImage cover READ cover)
    Q_PROPERTY(QString title READ title)
    Q_PROPERTY(QRect areaAboveTitle READ areaAboveTitle)
public:
    explicit CoverView(QWidget* parent = nullptr);

    void setCover(const QImage& cover, const QString& title);
    const QImage& cover() const { return cover_; }
    const QString& title() const { return title_; }
    // The part of the view above the title line, where the cover is drawn
    // (and subtitles go, so that they leave the title readable).
    QRect areaAboveTitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont titleFont() const;
    int margin() const;

    QImage cover_;
    QString title_;
};

} // namespace lumenkite::app
