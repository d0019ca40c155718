// What the window takes from the desktop around it: Qt's own texts in
// Chinese, fonts that draw every character of a title or a file name, and
// the desktop's Downloads folder.

#include "tests/app/AppTestSupport.h"

#include "app/Look.h"
#include "app/QtDesktop.h"
#include "app/QtFolderChooser.h"
#include "tests/support/Loopback.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRawFont>
#include <QTextLayout>

#include <cstdlib>
#include <memory>
#include <optional>

namespace lumenkite::app::testing {
namespace {

using lumenkite::testing::TempDir;

// --- Qt's own texts ----------------------------------------------------------------------

TEST(QtTexts, TheFolderChooserSpeaksChineseAndKeepsItsConfirmButton) {
    // The chooser opens in this folder; the subfolder gives the list a row whose type column can
    // be read below.
    TempDir start;
    QString title;
    QString lookIn;
    QStringList buttons;
    QString kind;
    bool seen = false;
    std::filesystem::create_directory(start.path() / "视频");
    // While chooseFolder runs the dialog, this lambda records the texts the test checks and then
    // rejects the dialog, which is why chooseFolder is expected to return nothing that tests true.
    const lumenkite::testing::ModalWatch<QFileDialog> watch([&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        // findChild returns null if the dialog has no label of this name; lookIn then stays empty
        // and the check on it fails instead of crashing.
        if (const auto* label = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"))) {
            lookIn = label->text();
        }
        for (const QPushButton* button : dialog.findChildren<QPushButton*>()) {
            buttons << button->text();
        }
        // The folder list fills in the background.
        if (const auto* files = dialog.findChild<QFileSystemModel*>()) {
            // Column 2 of a QFileSystemModel is the type column, so this reads the type text shown
            // for the subfolder.
            const QString folder = QString::fromStdString((start.path() / "视频").string());
            // The waitUntil result is not checked: on a timeout kind stays empty and the EXPECT_EQ
            // on kind reports it.
            lumenkite::testing::waitUntil([&] {
                kind = files->index(folder, 2).data().toString();
                return !kind.isEmpty();
            });
        }
        // Set only after every text has been read, so the ASSERT below proves the lambda ran to
        // its end.
        seen = true;
        dialog.reject();
    });

    QtFolderChooser chooser;
    EXPECT_FALSE(chooser.chooseFolder(start.path()));
    ASSERT_TRUE(seen) << "no folder chooser was shown";
    EXPECT_EQ(title, "选择保存位置");
    EXPECT_EQ(lookIn, "查找范围：");
    EXPECT_TRUE(buttons.contains("保存到这里")) << buttons.join('|').toStdString();
    EXPECT_TRUE(buttons.contains("取消")) << buttons.join('|').toStdString();
    EXPECT_EQ(kind, "文件夹");
}

TEST(QtTexts, StandardButtonsSpeakChinese) {
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Close);
    EXPECT_EQ(box.button(QDialogButtonBox::Ok)->text(), "确定");
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), "取消");
    EXPECT_EQ(box.button(QDialogButtonBox::Close)->text(), "关闭");
}

using QtTextsInTheWindow = ViewFixture;

TEST_F(QtTextsInTheWindow, TheAddressFieldsContextMenuSpeaksChinese) {
    find<QLineEdit>("addressField")->setText(QStringLiteral("https://video.example/watch?v=1"));
    // The caller owns the menu from createStandardContextMenu, so unique_ptr deletes it when the
    // test ends.
    const std::unique_ptr<QMenu> menu(find<QLineEdit>("addressField")->createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            // Qt puts the shortcut after a tab, so "Copy\tCtrl+C" keeps only "Copy"; the part in
            // parentheses is the mnemonic and stays.
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
        }
    }
    // Separators were skipped, so the seven texts are compared in menu order.
    EXPECT_EQ(texts, (QStringList{"撤消(&U)", "重做(&R)", "剪切(&T)", "复制(&C)", "粘贴(&P)",
                                  "删除", "全选"}));
}

// --- Fonts -------------------------------------------------------------------------------

// What yt-dlp writes in a file name for / \ " * : < > ? |, and two emoji of
// the kind titles carry.
const char32_t kLookAlikes[] = {U'\u29F8', U'\u29F9', U'\uFF02', U'\uFF0A', U'\uFF1A',
                                U'\uFF1C', U'\uFF1E', U'\uFF1F', U'\uFF5C'};
// Both font tests use these two emoji: one checks that a face has them, the other that they come
// out in colour.
const char32_t kEmoji[] = {U'\U0001F525', U'\U0001F600'};

// shows labels the face in SCOPED_TRACE output.
struct WindowFont {
    const char* shows;
    QFont font;
};

// The faces that show titles, file names and the tool's output.
std::vector<WindowFont> windowFonts() {
    return {{"the title", font(TextStyle::heading)},
            {"the status line", font(TextStyle::message)},
            {"the transfer text", monospacedFont(TextStyle::detail)},
            {"the task log", logFont()}};
}

// Laying out one character lets Qt's font fallback choose the face that really draws it, and each
// run carries that face as a raw font.
std::vector<QGlyphRun> glyphRuns(char32_t character, const QFont& font) {
    // fromUcs4 with length 1 turns a code point above U+FFFF into a surrogate pair, so U+1F600
    // becomes two UTF-16 units.
    QTextLayout layout(QString::fromUcs4(&character, 1), font);
    // glyphRuns returns nothing unless a line is created between beginLayout and endLayout.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return {runs.begin(), runs.end()};
}

TEST(WindowFonts, DrawEveryLookAlikeAndEmojiFromAFaceThatHasIt) {
    // Nine look-alikes plus two emoji gives 11 characters, checked in each of the four faces.
    std::vector<char32_t> all(std::begin(kLookAlikes), std::end(kLookAlikes));
    all.insert(all.end(), std::begin(kEmoji), std::end(kEmoji));
    for (const auto& [shows, font] : windowFonts()) {
        for (const char32_t character : all) {
            // For U+29F8 the trace reads "the title, U+29F8"; toUpper turns "29f8" into upper
            // case.
            SCOPED_TRACE(std::string(shows) + ", U+" +
                         QString::number(static_cast<uint>(character), 16).toUpper().toStdString());
            const std::vector<QGlyphRun> runs = glyphRuns(character, font);
            ASSERT_FALSE(runs.empty());
            for (const QGlyphRun& run : runs) {
                // A run can come from a fallback face that lacks the code point; supportsCharacter
                // catches that case.
                EXPECT_TRUE(run.rawFont().supportsCharacter(static_cast<uint>(character)))
                    << "drawn from " << run.rawFont().familyName().toStdString()
                    << ", which has no such character: an empty box";
                for (const quint32 glyph : run.glyphIndexes()) {
                    // Glyph index 0 is the font's .notdef glyph, the box drawn for a missing
                    // character.
                    EXPECT_NE(glyph, 0u) << "the missing-glyph box";
                }
            }
        }
    }
}

// Pixels of the emoji drawn black on white that are clearly coloured.
int colouredPixels(char32_t emoji, const QFont& font) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    // With a black pen a plain glyph gives only greys, whose saturation is 0, so saturated pixels
    // come only from a colour glyph.
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::fromUcs4(&emoji, 1));
    painter.end();
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Pure red (255,0,0) has saturation 255 and value 255 and counts; mid grey
            // (128,128,128) has saturation 0 and does not; the value bound leaves out near-black
            // pixels.
            if (pixel.hsvSaturation() > 100 && pixel.value() > 60) {
                ++coloured;
            }
        }
    }
    return coloured;
}

TEST(WindowFonts, DrawEmojiInColour) {
    for (const auto& [shows, font] : windowFonts()) {
        for (const char32_t emoji : kEmoji) {
            SCOPED_TRACE(std::string(shows) + ", U+" +
                         QString::number(static_cast<uint>(emoji), 16).toUpper().toStdString());
            // At least 5 of the 4096 pixels must be coloured.
            EXPECT_GT(colouredPixels(emoji, font), 4) << "drawn in black and white";
        }
    }
}

// --- The Downloads folder ---------------------------------------------------------------

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        // The old value is copied into a std::string, because setenv may leave the pointer from
        // getenv no longer valid.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    // Restores the value seen at construction, or removes the variable if it had none.
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the variable twice.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Holds the caller's pointer, so the name must outlive this object; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DownloadsFolder, IsTheDesktopsOwnEvenBeforeItExists) {
    TempDir home;
    // Destroyed in reverse order: XDG_CONFIG_HOME is restored first, then HOME.
    const ScopedEnvironment homeVariable("HOME", home.path().string());
    // Points the config lookup into the temporary home, so the account's real user-dirs.dirs is
    // never read.
    const ScopedEnvironment config("XDG_CONFIG_HOME", (home.path() / ".config").string());

    // A new account: no user directories written yet.
    EXPECT_EQ(downloadsFolder(), home.path() / "Downloads");

    // A Chinese desktop names its own, as xdg-user-dirs writes it.
    std::filesystem::create_directories(home.path() / ".config");
    // The $HOME in this file must expand to the temporary HOME set above for the expected path to
    // match.
    lumenkite::testing::writeFile(home.path() / ".config" / "user-dirs.dirs",
                                  "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
                                  "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
    EXPECT_EQ(downloadsFolder(), home.path() / "下载");

    // downloadsFolder only works out the path; it makes neither folder.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Downloads"));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "下载"));
}

} // namespace
} // namespace lumenkite::app::testing
