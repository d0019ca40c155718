#include "app/FittedLabel.h"

#include "app/MainThread.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace lumenkite::app {

namespace {

constexpr QChar kEllipsis(0x2026);
// The label's natural width takes at most this many characters into account:
// measuring a title of ten thousand would shape all of them for nothing.
constexpr qsizetype kMeasuredCharacters = 256;
constexpr int kNaturalWidthLimit = 600;
// How far past the last shown line the text is looked at to cut it with "…".
constexpr qsizetype kElisionLookahead = 16;

// Margins, style and font shape the text as much as the text does.
bool reshapes(const QEvent& event) {
    return event.type() == QEvent::ContentsRectChange || event.type() == QEvent::StyleChange ||
           event.type() == QEvent::FontChange;
}

} // namespace

int TextLabel::heightForWidth(int width) const {
    assertMainThread();
    const QString measured = measuredText();
    if (measured != measuredText_ || font() != measuredFont_) {
        heights_.clear();
        measuredText_ = measured;
        measuredFont_ = font();
    }
    for (const auto& [known, height] : heights_) {
        if (known == width) {
            return height;
        }
    }
    const int height = measureHeight(width);
    if (heights_.size() == kRemembered) {
        heights_.erase(heights_.begin());
    }
    heights_.emplace_back(width, height);
    return height;
}

void TextLabel::changeEvent(QEvent* event) {
    if (reshapes(*event)) {
        heights_.clear();
    }
    QLabel::changeEvent(event);
}

FittedLabel::FittedLabel(int maxLines, QWidget* parent) : TextLabel(parent), maxLines_(maxLines) {
    assertMainThread();
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FittedLabel::setFullText(const QString& text) {
    if (text == full_ && fittedWidth_ >= 0) {
        return;
    }
    full_ = text;
    // Spoken as the text is, not as the lines it is broken into to show it.
    setAccessibleName(text);
    fittedWidth_ = -1;
    refit();
    updateGeometry();
}

FittedLabel::Fitted FittedLabel::fit(int width) const {
    const QMargins margins = contentsMargins();
    const int available = std::max(1, width - margins.left() - margins.right() - 2 * margin());
    QString laid = full_;
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const auto limit = static_cast<std::size_t>(maxLines_);

    // As any label wraps it, when every line then fits: the text shows
    // unchanged and wraps where QLabel wraps it.
    const auto layOut = [&](QTextOption::WrapMode mode, Fitted& into) {
        QTextLayout layout(laid, font());
        QTextOption option(alignment());
        option.setWrapMode(mode);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal height = 0;
        bool fits = true;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(available);
            if (limit > 0 && into.lines.size() == limit) {
                into.elided = true;
                fits = false;
                break;
            }
            if (line.naturalTextWidth() > available) {
                fits = false;
            }
            into.lines.push_back(Line{line.textStart(), line.textLength()});
            height += line.height();
        }
        layout.endLayout();
        into.height =
            static_cast<int>(std::ceil(height)) + margins.top() + margins.bottom() + 2 * margin();
        return fits;
    };

    Fitted natural;
    if (layOut(QTextOption::WordWrap, natural)) {
        natural.text = full_;
        return natural;
    }

    // A word wider than the label, or more lines than it may show: break
    // inside words where need be, and cut the last line with "…".
    Fitted fitted;
    layOut(QTextOption::WrapAtWordBoundaryOrAnywhere, fitted);
    for (std::size_t i = 0; i < fitted.lines.size(); ++i) {
        Line& line = fitted.lines[i];
        const bool last = i + 1 == fitted.lines.size();
        QString shown = full_.mid(line.start, line.length);
        if (last && fitted.elided) {
            QString rest = full_.mid(line.start, line.length + kElisionLookahead);
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            shown = fontMetrics().elidedText(rest, Qt::ElideRight, available);
            if (!shown.endsWith(kEllipsis)) {
                shown += kEllipsis;
            }
            line.length = shown.size() - 1;
        }
        fitted.text += shown;
        // A line that ends the text's own line brings its line feed along.
        if (!last && !shown.endsWith(QLatin1Char('\n'))) {
            fitted.text += QLatin1Char('\n');
        }
    }
    return fitted;
}

void FittedLabel::refit() {
    fittedWidth_ = width();
    Fitted fitted = fit(fittedWidth_);
    lines_ = std::move(fitted.lines);
    elided_ = fitted.elided;
    const bool unchanged = fitted.text == full_;
    // Lines that were fitted here must not be wrapped again.
    setWordWrap(unchanged);
    if (text() != fitted.text) {
        QLabel::setText(fitted.text);
    }
}

QSize FittedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    const int natural = fontMetrics().horizontalAdvance(full_.left(kMeasuredCharacters)) +
                        margins.left() + margins.right() + 2 * margin();
    const int width = std::clamp(natural, minimumSizeHint().width(), kNaturalWidthLimit);
    return {width, heightForWidth(width)};
}

QSize FittedLabel::minimumSizeHint() const {
    // About one wide character: the label takes whatever width it is given.
    const QMargins margins = contentsMargins();
    return {fontMetrics().height() + margins.left() + margins.right() + 2 * margin(),
            fontMetrics().height() + margins.top() + margins.bottom() + 2 * margin()};
}

void FittedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (width() != fittedWidth_) {
        refit();
    }
}

void FittedLabel::changeEvent(QEvent* event) {
    TextLabel::changeEvent(event);
    if (reshapes(*event)) {
        refit();
        updateGeometry();
    }
}

qsizetype FittedLabel::fullIndex(qsizetype shownIndex) const {
    qsizetype shownStart = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        const bool last = i + 1 == lines_.size();
        if (shownIndex < shownStart + line.length) {
            return line.start + (shownIndex - shownStart);
        }
        if (last) {
            // The "…" of a cut line stands for the rest of the text.
            return elided_ ? full_.size() : std::min(line.start + line.length, full_.size());
        }
        shownStart += line.length;
        const bool ownBreak = line.length > 0 && full_.at(line.start + line.length - 1) == '\n';
        if (!ownBreak) {
            if (shownIndex == shownStart) {
                return line.start + line.length; // the line feed put in here
            }
            ++shownStart;
        }
    }
    return full_.size();
}

QString FittedLabel::selectedFullText() const {
    const qsizetype start = selectionStart();
    if (start < 0) {
        return {};
    }
    const qsizetype from = fullIndex(start);
    const qsizetype to = fullIndex(start + selectedText().size());
    return full_.mid(from, std::max<qsizetype>(0, to - from));
}

void FittedLabel::copySelection() const {
    if (hasSelectedText()) {
        QApplication::clipboard()->setText(selectedFullText());
    }
}

void FittedLabel::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy) && text() != full_) {
        copySelection();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void FittedLabel::contextMenuEvent(QContextMenuEvent* event) {
    if (text() == full_ || (textInteractionFlags() & Qt::TextSelectableByMouse) == 0) {
        QLabel::contextMenuEvent(event);
        return;
    }
    // The label's own menu would copy the shown lines; this one copies the
    // text they stand for. Its words are Qt's own, in Qt's translation.
    QMenu menu(this);
    QAction* copy = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"), this,
                                   [this] { copySelection(); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(hasSelectedText());
    menu.addSeparator();
    QAction* selectAll =
        menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"), this,
                       [this] { setSelection(0, static_cast<int>(text().size())); });
    selectAll->setShortcut(QKeySequence::SelectAll);
    menu.exec(event->globalPos());
    event->accept();
}

} // namespace lumenkite::app
