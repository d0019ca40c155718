// The characters of titles and file names in every face that shows them
// (the monospaced captions and times show only the window's own Latin):
// emoji in colour, and the look-alikes yt-dlp writes into file names (the
// big solidus U+29F8 and its reverse) from the symbol font, the one face
// that has them.

#include "app/Look.h"

#include <gtest/gtest.h>

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <functional>
#include <string>

namespace lumenkite::app::testing {
namespace {

struct Face {
    const char* name;
    std::function<QFont()> make;
};

const Face kFaces[] = {
    {"body", [] { return font(TextStyle::body); }},
    {"heading", [] { return font(TextStyle::heading); }},
    {"detail", [] { return font(TextStyle::detail); }},
    {"log", [] { return logFont(); }},
};

// Drawn in black on white: a colour glyph leaves pixels of some hue.
bool drawsInColour(const QFont& face, const QString& text) {
    QImage image(96, 64, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(face);
        painter.setPen(Qt::black);
        painter.drawText(8, 44, text);
    }
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.hsvSaturation() > 80 && pixel.value() > 60) {
                return true;
            }
        }
    }
    return false;
}

QStringList familiesDrawing(const QFont& face, const QString& text) {
    QTextLayout layout(text, face);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        families << run.rawFont().familyName();
    }
    return families;
}

TEST(GlyphsTest, EmojiComeInColourInEveryFace) {
    struct Emoji {
        const char* name;
        QString text;
    };
    const Emoji emoji[] = {
        {"grinning face", QStringLiteral("\U0001F600")}, {"fire", QStringLiteral("\U0001F525")},
        {"red heart", QStringLiteral("\u2764\uFE0F")},   {"high voltage", QStringLiteral("\u26A1")},
        {"hot beverage", QStringLiteral("\u2615")},      {"sparkles", QStringLiteral("\u2728")},
        {"white star", QStringLiteral("\u2B50")},
    };
    for (const Face& face : kFaces) {
        for (const Emoji& e : emoji) {
            SCOPED_TRACE(std::string(face.name) + ": " + e.name);
            EXPECT_TRUE(drawsInColour(face.make(), e.text))
                << "drawn by " << familiesDrawing(face.make(), e.text).join(", ").toStdString();
        }
    }
}

TEST(GlyphsTest, TheSolidiOfFileNamesComeFromTheSymbolFont) {
    for (const Face& face : kFaces) {
        for (const QString& text : {QStringLiteral("\u29F8"), QStringLiteral("\u29F9")}) {
            SCOPED_TRACE(std::string(face.name) + ": U+" +
                         QString::number(text.at(0).unicode(), 16).toUpper().toStdString());
            EXPECT_EQ(familiesDrawing(face.make(), text), QStringList{QStringLiteral("Symbola")});
        }
    }
}

TEST(GlyphsTest, LatinDigitsAndChineseKeepTheirTextFaces) {
    // The colour font has digits too (for keycaps); text never takes them.
    for (const Face& face : kFaces) {
        SCOPED_TRACE(face.name);
        for (const QString& text : {QStringLiteral("2024"), QStringLiteral("#3"),
                                    QStringLiteral("下载"), QStringLiteral("Video")}) {
            const QStringList families = familiesDrawing(face.make(), text);
            EXPECT_FALSE(families.contains(QStringLiteral("Noto Color Emoji")))
                << text.toStdString();
            EXPECT_FALSE(families.contains(QStringLiteral("Symbola"))) << text.toStdString();
        }
    }
}

} // namespace
} // namespace lumenkite::app::testing
