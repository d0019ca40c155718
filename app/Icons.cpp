#include "app/Icons.h"

#include "app/MainThread.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

// The bundled drawings are linked into a static library, where nothing
// would pull them in unless they are named; named outside any namespace.
static void initIconResources() {
    Q_INIT_RESOURCE(icons);
}

namespace lumenkite::app {

namespace {

const char* const kIconProperty = "lumenkiteIcon";
const char* const kIconSizeProperty = "lumenkiteIconSize";

struct IconSource {
    // Freedesktop names, most specific first. A "-symbolic" name falls back
    // to the plain one in themes without symbolic icons.
    QStringList themeNames;
    // The bundled drawing, :/icons/<name>.svg.
    QString bundled;
};

IconSource source(Icon which) {
    switch (which) {
    case Icon::parse:
        return {{"edit-find-symbolic", "system-search"}, "parse"};
    case Icon::video:
        return {{"video-x-generic-symbolic"}, "video"};
    case Icon::folder:
        return {{"folder-symbolic"}, "folder"};
    case Icon::download:
        return {{"go-bottom-symbolic"}, "download"};
    case Icon::play:
        return {{"media-playback-start-symbolic"}, "play"};
    case Icon::pause:
        return {{"media-playback-pause-symbolic"}, "pause"};
    case Icon::saved:
        return {{}, "saved"};
    case Icon::playArea:
        return {{}, "play-area"};
    case Icon::openWith:
        return {{"document-open-symbolic"}, "open-with"};
    case Icon::info:
        return {{"dialog-information-symbolic"}, "info"};
    case Icon::sound:
        return {{"audio-volume-high-symbolic"}, "sound"};
    case Icon::muted:
        return {{"audio-volume-muted-symbolic"}, "muted"};
    case Icon::fullScreen:
        return {{"view-fullscreen-symbolic"}, "full-screen"};
    case Icon::leaveFullScreen:
        return {{"view-restore-symbolic"}, "leave-full-screen"};
    }
    return {};
}

// An icon made when it is first drawn or measured.
class DeferredIconEngine : public QIconEngine {
public:
    explicit DeferredIconEngine(std::function<QIcon()> make) : make_(std::move(make)) {}

    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }

private:
    const QIcon& icon() {
        if (make_) {
            icon_ = make_();
            make_ = nullptr;
        }
        return icon_;
    }

    std::function<QIcon()> make_;
    QIcon icon_;
};

// What is kept of an icon once it has been asked for: its drawing as the
// theme or the bundle gives it, and the icon in the palette's ink made from
// that drawing (icon()). Main thread only, as every widget's icon is.
//
// Each binary that links this library keeps its own: the program and the
// media library (MediaSide.h) each have theirs, since the media library
// keeps its symbols to itself.
struct KeptIcon {
    std::optional<QIcon> drawing;
    std::optional<QIcon> inPaletteInk;
};

KeptIcon& keptIcon(Icon which) {
    assertMainThread();
    static std::array<KeptIcon, static_cast<std::size_t>(Icon::leaveFullScreen) + 1> kept;
    static const bool resources = (initIconResources(), true);
    (void)resources;
    return kept.at(static_cast<std::size_t>(which));
}

// The drawing itself, in whatever colours the theme or the bundle gave it.
QIcon sourceIcon(Icon which) {
    KeptIcon& kept = keptIcon(which);
    if (kept.drawing) {
        return *kept.drawing;
    }
    const IconSource s = source(which);
    QIcon result;
    for (const QString& name : s.themeNames) {
        if (QIcon::hasThemeIcon(name)) {
            result = QIcon::fromTheme(name);
            break;
        }
    }
    if (result.isNull()) {
        result = QIcon(QStringLiteral(":/icons/%1.svg").arg(s.bundled));
    }
    kept.drawing = result;
    return result;
}

// Draws the icon tinted at the size it is drawn, when it is first drawn,
// and keeps that pixmap. Tinting every size up front cost the start of the
// application a large share of its first frame (ten pixmaps per button, the
// largest big enough for the painter to start a thread pool), for icons
// that are only ever drawn at one size.
//
// The ink is one colour, or, without one, the application's palette at the
// time of drawing: its button text, and for a disabled control its disabled
// shade, so that the icons of a window that changes palette change with it.
class TintedIconEngine : public QIconEngine {
public:
    TintedIconEngine(QIcon original, std::optional<QColor> color, QList<QSize> sizes)
        : original_(std::move(original)), color_(color), sizes_(std::move(sizes)) {}

    QIconEngine* clone() const override { return new TintedIconEngine(*this); }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        if (!color_) {
            return tintedPixmap(size, state, inkFromPalette(mode));
        }
        // A disabled control's icon takes the shade of its disabled text, as
        // the palette's own icons do, whatever colour it has when enabled.
        if (mode == QIcon::Disabled) {
            return tintedPixmap(size, state, inkFromPalette(mode));
        }
        QPixmap tinted = tintedPixmap(size, state, *color_);
        if (mode == QIcon::Normal || mode == QIcon::Active || tinted.isNull()) {
            return tinted;
        }
        // The selected look comes from the style, as for any icon.
        QStyleOption option;
        option.palette = QApplication::palette();
        return QApplication::style()->generatedIconPixmap(mode, tinted, &option);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio =
            painter->device() != nullptr ? painter->device()->devicePixelRatio() : 1.0;
        QPixmap drawn = pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

    QList<QSize> availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
        return sizes_;
    }

private:
    static QColor inkFromPalette(QIcon::Mode mode) {
        const QPalette palette = QApplication::palette();
        switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, QPalette::ButtonText);
        case QIcon::Selected:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        case QIcon::Normal:
        case QIcon::Active:
            break;
        }
        return palette.color(QPalette::Active, QPalette::ButtonText);
    }

    QPixmap tintedPixmap(const QSize& size, QIcon::State state, const QColor& ink) {
        const QString key = QStringLiteral("%1x%2/%3/%4")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(static_cast<int>(state))
                                .arg(ink.rgba());
        if (auto found = cache_.constFind(key); found != cache_.constEnd()) {
            return *found;
        }
        QPixmap pixmap = original_.pixmap(size, QIcon::Normal, state);
        if (!pixmap.isNull()) {
            pixmap.setDevicePixelRatio(1.0);
            QPainter painter(&pixmap);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pixmap.rect(), ink);
        }
        cache_.insert(key, pixmap);
        return pixmap;
    }

    QIcon original_;
    std::optional<QColor> color_;
    QList<QSize> sizes_;
    QHash<QString, QPixmap> cache_;
};

QIcon tinted(Icon which, std::optional<QColor> color, std::initializer_list<int> sizes) {
    QIcon original = sourceIcon(which);
    if (original.isNull()) {
        return {};
    }
    QList<QSize> available;
    for (int size : sizes) {
        available.append(QSize(size, size));
    }
    return QIcon(new TintedIconEngine(std::move(original), color, std::move(available)));
}

} // namespace

void refreshShownIcon(QLabel* label) {
    const QVariant which = label->property(kIconProperty);
    if (!which.isValid()) {
        return;
    }
    const int size = label->property(kIconSizeProperty).toInt();
    const QColor ink = label->palette().color(QPalette::Active, label->foregroundRole());
    label->setPixmap(tinted(static_cast<Icon>(which.toInt()), ink, {size}).pixmap(size, size));
}

bool showsIcon(const QWidget* widget) {
    return widget->property(kIconProperty).isValid();
}

QIcon deferredIcon(std::function<QIcon()> make) {
    return QIcon(new DeferredIconEngine(std::move(make)));
}

QIcon icon(Icon which) {
    KeptIcon& kept = keptIcon(which);
    if (!kept.inPaletteInk) {
        kept.inPaletteInk = tinted(which, std::nullopt, {16, 18, 20, 24, 32, 48});
    }
    return *kept.inPaletteInk;
}

void showIcon(QLabel* label, Icon which, int size) {
    label->setProperty(kIconProperty, static_cast<int>(which));
    label->setProperty(kIconSizeProperty, size);
    refreshShownIcon(label);
}

QIcon tintedIcon(Icon which, const QColor& color, std::initializer_list<int> sizes) {
    return tinted(which, color, sizes);
}

} // namespace lumenkite::app
