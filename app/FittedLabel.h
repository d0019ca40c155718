#pragma once

// The window's labels for wrapped text: one that remembers its heights, and
// on it one that fits text from outside into any width. Main thread only.

#include <QFont>
#include <QLabel>

#include <utility>
#include <vector>

namespace lumenkite::app {

// A label that remembers the heights its wrapped text takes at the widths it
// was asked about. One layout pass asks the same label for the same few
// widths many times over, and QLabel lays the text out anew for every answer,
// shaping it again each time.
class TextLabel : public QLabel {
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override;

protected:
    // The height the text takes at `width`, worked out afresh.
    virtual int measureHeight(int width) const { return QLabel::heightForWidth(width); }
    // The text whose heights are remembered: a new one forgets them.
    virtual QString measuredText() const { return text(); }
    void changeEvent(QEvent* event) override;

private:
    static constexpr std::size_t kRemembered = 8;

    mutable QString measuredText_;
    mutable QFont measuredFont_;
    mutable std::vector<std::pair<int, int>> heights_;
};

// A label for text that comes from outside the application (a video's
// title, a status that names a file, a tool's error line), which must never
// widen the window: a title of ten thousand characters without a blank, or
// a file name longer than the window, still fits the width it is given.
//
// The text wraps at word boundaries as in any label; a word wider than the
// label breaks anywhere inside it. With a line limit, the label shows at
// most that many lines and ends the last with "…". The text is always plain
// (a title is never read as markup). text() is what the label shows;
// fullText() the whole text, which copying a selection gives back: a
// selection that reaches the "…" copies the rest of the text too.
class FittedLabel : public TextLabel {
public:
    // `maxLines` 0 shows every line.
    explicit FittedLabel(int maxLines = 0, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    // Some of the text is cut off behind the "…".
    bool isElided() const { return elided_; }

    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    int measureHeight(int width) const override { return fit(width).height; }
    QString measuredText() const override { return full_; }
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // One shown line: where it starts in the full text and how many of the
    // full text's characters it shows.
    struct Line {
        qsizetype start;
        qsizetype length;
    };
    struct Fitted {
        QString text;
        std::vector<Line> lines;
        bool elided = false;
        int height = 0;
    };
    Fitted fit(int width) const;
    // Shows the text as it fits the label's present width.
    void refit();
    qsizetype fullIndex(qsizetype shownIndex) const;
    QString selectedFullText() const;
    void copySelection() const;

    int maxLines_;
    QString full_;
    std::vector<Line> lines_;
    bool elided_ = false;
    int fittedWidth_ = -1;
};

} // namespace lumenkite::app
