// The window in light and dark palettes, switched while it runs: the
// contrast of the error and warning texts on what they are drawn on, the
// address field's outline, the icons, disabled buttons and the focus ring of
// the accent buttons. Contrast is the accessibility guidelines' ratio of
// relative luminances, worked out here from the colours the window paints.

#include "tests/app/AppTestSupport.h"
#include "tests/model/VideoModelTesting.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumenkite::app::testing {
namespace {

double linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(QRgb rgb) {
    return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString hex(QRgb rgb) {
    return QColor(rgb).name();
}

// The palette Qt's GTK platform theme reads from GTK's dark Adwaita
// (QT_QPA_PLATFORMTHEME=gtk3, GTK_THEME=Adwaita:dark), as Qt 6.4 gives it:
// the colour of each role when active (and inactive) and when disabled.
QPalette gtkAdwaitaDark() {
    struct Role {
        QPalette::ColorRole role;
        QRgb active;
        QRgb disabled;
    };
    static constexpr Role kRoles[] = {
        {QPalette::WindowText, 0xf0f0f0, 0x828282},
        {QPalette::Button, 0x323232, 0x323232},
        {QPalette::Light, 0x4b4b4b, 0x4b4b4b},
        {QPalette::Midlight, 0x2a2a2a, 0x2a2a2a},
        {QPalette::Dark, 0x212121, 0xbebebe},
        {QPalette::Mid, 0x262626, 0x262626},
        {QPalette::Text, 0xf0f0f0, 0x828282},
        {QPalette::BrightText, 0x4b4b4b, 0x4b4b4b},
        {QPalette::ButtonText, 0xf0f0f0, 0x828282},
        {QPalette::Base, 0x242424, 0x323232},
        {QPalette::Window, 0x323232, 0x323232},
        {QPalette::Shadow, 0x191919, 0x252525},
        {QPalette::Highlight, 0x308cc6, 0x919191},
        {QPalette::HighlightedText, 0xf0f0f0, 0xf0f0f0},
        {QPalette::AlternateBase, 0x2b2b2b, 0x2b2b2b},
        {QPalette::PlaceholderText, 0xf0f0f0, 0xf0f0f0},
    };
    QPalette palette;
    for (const Role& role : kRoles) {
        palette.setColor(QPalette::Active, role.role, QColor(role.active));
        palette.setColor(QPalette::Inactive, role.role, QColor(role.active));
        palette.setColor(QPalette::Disabled, role.role, QColor(role.disabled));
    }
    return palette;
}

// A dark palette made by hand, the way many a dark theme is: every group
// alike, so disabled text is no different from enabled text.
QPalette handMadeDark() {
    QPalette palette;
    const auto all = [&](QPalette::ColorRole role, QColor color) {
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, role, color);
        }
    };
    all(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    all(QPalette::WindowText, Qt::white);
    all(QPalette::Base, QColor(0x12, 0x12, 0x12));
    all(QPalette::AlternateBase, QColor(0x1e, 0x1e, 0x1e));
    all(QPalette::Text, Qt::white);
    all(QPalette::Button, QColor(0x2b, 0x2b, 0x2b));
    all(QPalette::ButtonText, Qt::white);
    all(QPalette::Light, QColor(0x3c, 0x3c, 0x3c));
    all(QPalette::Midlight, QColor(0x33, 0x33, 0x33));
    all(QPalette::Mid, QColor(0x22, 0x22, 0x22));
    all(QPalette::Dark, QColor(0x0a, 0x0a, 0x0a));
    all(QPalette::Shadow, Qt::black);
    all(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    all(QPalette::HighlightedText, Qt::white);
    return palette;
}

struct PaletteCase {
    const char* name;
    QPalette (*make)(); // nothing: the desktop's own (light) palette
};

class PaletteTest : public ViewFixture {
protected:
    PaletteTest() : original_(QApplication::palette()) {
        VideoModelTesting::setError(*model, "无法解析这个链接。");
        VideoModelTesting::setSavedFile(*model, "/tmp/clip.mp4");
        VideoModelTesting::setPlaybackError(*model, "无法播放这个文件。");
        settle();
    }
    ~PaletteTest() override { QApplication::setPalette(original_); }

    void use(const PaletteCase& palette) {
        QApplication::setPalette(palette.make != nullptr ? palette.make() : original_);
        settle();
        settle();
    }

    // The whole column, also what lies below the fold.
    QImage picture() const { return view->widget()->grab().toImage(); }

    QRgb pixelAt(const QImage& image, const QWidget* widget, QPoint at) const {
        return image.pixel(widget->mapTo(view->widget(), at));
    }

    // The label's text colour, and the colour beneath it where no text is
    // (the right end of its one short line).
    std::pair<QRgb, QRgb> inkAndGround(const QImage& image, const QLabel* label) const {
        const QRgb ink = label->palette().color(label->foregroundRole()).rgb();
        const QRgb ground = pixelAt(image, label, {label->width() - 3, label->height() / 2});
        return {ink, ground};
    }

    QPalette original_;
};

const PaletteCase kLight{"light", nullptr};
const PaletteCase kGtkDark{"GTK dark", gtkAdwaitaDark};
const PaletteCase kHandMadeDark{"hand-made dark", handMadeDark};

TEST_F(PaletteTest, MessagesReadOnTheirBackgroundInEveryPaletteAsItChanges) {
    ASSERT_TRUE(shown("errorLabel"));
    ASSERT_TRUE(shown("playbackErrorLabel"));
    const auto* error = find<QLabel>("errorLabel");
    const auto* warning = find<QLabel>("playbackErrorLabel");
    // Back to light at the end: a change is followed both ways.
    for (const PaletteCase& palette : {kLight, kGtkDark, kHandMadeDark, kLight}) {
        SCOPED_TRACE(palette.name);
        use(palette);
        const QImage image = picture();
        for (const auto& [what, label] : {std::pair{"error", error}, {"warning", warning}}) {
            const auto [ink, ground] = inkAndGround(image, label);
            const double ratio = contrast(ink, ground);
            std::printf("contrast %-14s %-7s %s on %s: %.2f:1\n", palette.name, what,
                        qPrintable(hex(ink)), qPrintable(hex(ground)), ratio);
            EXPECT_GE(ratio, 4.5) << what << ' ' << hex(ink).toStdString() << " on "
                                  << hex(ground).toStdString();
        }
    }
}

TEST_F(PaletteTest, AddressFieldKeepsAVisibleOutlineOnItsCard) {
    auto* field = find<QLineEdit>("addressField");
    for (const PaletteCase& palette : {kLight, kGtkDark, kHandMadeDark}) {
        SCOPED_TRACE(palette.name);
        use(palette);
        const QImage image = picture();
        const int middle = field->height() / 2;
        const QRgb outline = pixelAt(image, field, {0, middle});
        const QRgb card = pixelAt(image, field, {-4, middle});
        EXPECT_GE(contrast(outline, card), 3.0)
            << hex(outline).toStdString() << " on " << hex(card).toStdString();
    }
}

// The icon of each plain button, as the button asks for it.
TEST_F(PaletteTest, IconsStandOutFromTheirButtons) {
    VideoModelTesting::setInfo(*model, VideoInfo{});
    settle();
    for (const PaletteCase& palette : {kLight, kGtkDark, kHandMadeDark}) {
        SCOPED_TRACE(palette.name);
        use(palette);
        for (const char* name : {"folderButton", "revealButton", "playButton"}) {
            SCOPED_TRACE(name);
            auto* button = find<QPushButton>(name);
            ASSERT_TRUE(button->isEnabled());
            const QImage icon = button->icon().pixmap(button->iconSize()).toImage();
            const QRgb face = button->palette().color(QPalette::Button).rgb();
            double best = 1;
            for (int y = 0; y < icon.height(); ++y) {
                for (int x = 0; x < icon.width(); ++x) {
                    const QRgb pixel = icon.pixel(x, y);
                    if (qAlpha(pixel) == 255) {
                        best = std::max(best, contrast(pixel, face));
                    }
                }
            }
            EXPECT_GE(best, 3.0) << "no stroke of the icon reads on " << hex(face).toStdString();
        }
    }
}

TEST_F(PaletteTest, DisabledButtonsAreFainterThanEnabledOnes) {
    for (const PaletteCase& palette : {kLight, kGtkDark, kHandMadeDark}) {
        SCOPED_TRACE(palette.name);
        use(palette);
        auto* download = find<QPushButton>("downloadButton");
        ASSERT_FALSE(download->isEnabled()) << "nothing parsed yet";
        const QPalette& colors = download->palette();
        const QRgb face = colors.color(QPalette::Disabled, QPalette::Button).rgb();
        const double enabled =
            contrast(colors.color(QPalette::Active, QPalette::ButtonText).rgb(), face);
        const double disabled =
            contrast(colors.color(QPalette::Disabled, QPalette::ButtonText).rgb(), face);
        EXPECT_LT(disabled * 1.5, enabled) << disabled << " against " << enabled;
        // And the icon follows the text.
        const QImage icon = download->icon().pixmap(16, QIcon::Disabled).toImage();
        const QImage normal = download->icon().pixmap(16, QIcon::Normal).toImage();
        double faintest = 21;
        double strongest = 1;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                if (qAlpha(icon.pixel(x, y)) == 255) {
                    faintest = std::min(faintest, contrast(icon.pixel(x, y), face));
                }
                if (qAlpha(normal.pixel(x, y)) == 255) {
                    strongest = std::max(strongest, contrast(normal.pixel(x, y), face));
                }
            }
        }
        EXPECT_LT(faintest * 1.5, strongest);
    }
}

// The accent buttons draw a ring with the keyboard on them that differs
// from the fill it lies on, in both palettes.
TEST_F(PaletteTest, FocusRingShowsOnAccentButtons) {
    useVideoTool(R"({"title": "山间小路", "duration": 83, "extractor": "generic"})");
    model->setInput("https://video.example.com/watch?v=1");
    model->parse();
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    settle();
    ASSERT_TRUE(model->canDownload()) << model->error().value_or("");
    view->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return view->isActiveWindow(); }));
    for (const PaletteCase& palette : {kLight, kGtkDark}) {
        for (const char* name : {"parseButton", "downloadAndPlayButton"}) {
            SCOPED_TRACE(std::string(palette.name) + " " + name);
            use(palette);
            auto* button = find<QPushButton>(name);
            ASSERT_TRUE(button->isEnabled());
            find<QLineEdit>("addressField")->setFocus(Qt::OtherFocusReason);
            settle();
            const QImage before = button->grab().toImage();
            button->setFocus(Qt::TabFocusReason);
            settle();
            ASSERT_TRUE(button->hasFocus());
            const QImage after = button->grab().toImage();
            ASSERT_EQ(before.size(), after.size());
            double strongest = 1;
            for (int y = 0; y < after.height(); ++y) {
                for (int x = 0; x < after.width(); ++x) {
                    strongest =
                        std::max(strongest, contrast(before.pixel(x, y), after.pixel(x, y)));
                }
            }
            EXPECT_GE(strongest, 3.0);
        }
    }
}

} // namespace
} // namespace lumenkite::app::testing
