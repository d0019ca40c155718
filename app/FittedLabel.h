#pragma once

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
//
// Main thread only.

#include <QLabel>

#include <vector>

namespace lumenkite::app {

class FittedLabel : public QLabel {
public:
    // `maxLines` 0 shows every line.
    explicit FittedLabel(int maxLines = 0, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    // Some of the text is cut off behind the "…".
    bool isElided() const { return elided_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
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
    // The heights asked for lately, by width: one layout pass asks for the
    // same few widths many times over.
    mutable std::vector<std::pair<int, int>> heights_;
};

} // namespace lumenkite::app
