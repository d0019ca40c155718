// The folder chooser as the user meets it: where it opens for a save
// location that exists, is not made yet or is gone, its title, no file-type
// filter on a picker of folders, and columns and places that show their
// whole text at the size it opens at.

#include "tests/app/AppTestSupport.h"

#include "app/QtFolderChooser.h"

#include "tests/support/Loopback.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>

#include <filesystem>
#include <optional>
#include <string>

namespace lumenkite::app::testing {
namespace {

namespace fs = std::filesystem;
using lumenkite::testing::TempDir;

// Opens the chooser at `startingAt`, lets `look` see the dialog, and
// cancels it.
void openChooser(const fs::path& startingAt, const std::function<void(QFileDialog&)>& look) {
    bool seen = false;
    const lumenkite::testing::ModalWatch<QFileDialog> watch([&](QFileDialog& dialog) {
        settle();
        look(dialog);
        seen = true;
        dialog.reject();
    });
    QtFolderChooser chooser;
    EXPECT_FALSE(chooser.chooseFolder(startingAt));
    ASSERT_TRUE(seen) << "no folder chooser was shown";
}

TEST(FolderChooserTest, OpensAtTheSaveLocationOrTheNearestFolderAboveIt) {
    const TempDir root;
    const fs::path home = root.path() / "home";
    const fs::path videos = root.path() / "视频";
    fs::create_directories(home);
    fs::create_directories(videos);
    lumenkite::testing::writeFile(videos, "a.mp4", "");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home.string()));
    struct Case {
        const char* name;
        fs::path saveLocation;
        fs::path opensAt;
    };
    const Case cases[] = {
        {"a folder that exists", videos, videos},
        {"a folder not made yet", videos / "新建", videos},
        {"deeper still", videos / "新建" / "更深", videos},
        {"a file, not a folder", videos / "a.mp4", videos},
        {"under a folder that is gone", root.path() / "gone" / "x", root.path()},
        {"nothing of it exists", "/nonexistent-lumenkite/x", home},
        {"not a full path", "videos/x", home},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openChooser(c.saveLocation, [&](QFileDialog& dialog) {
            EXPECT_EQ(fs::path(dialog.directory().absolutePath().toStdString()), c.opensAt);
        });
    }
    qputenv("HOME", savedHome);
}

TEST(FolderChooserTest, HasATitleAndNoFileTypeAndShowsItsTextsWhole) {
    const TempDir start;
    fs::create_directory(start.path() / "下载的视频");
    openChooser(start.path(), [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "选择保存位置");
        // A picker of folders offers no filter of file types.
        for (const QWidget* widget : dialog.findChildren<QWidget*>()) {
            if (!widget->isVisible()) {
                continue;
            }
            const auto* label = qobject_cast<const QLabel*>(widget);
            EXPECT_FALSE(label != nullptr && label->text().contains(QStringLiteral("文件类型")))
                << label->text().toStdString();
            EXPECT_NE(widget->objectName().toStdString(), "fileTypeCombo");
        }
        // The places at the side, each entry whole.
        auto* places = dialog.findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
        ASSERT_NE(places, nullptr);
        EXPECT_GE(places->viewport()->width(), places->sizeHintForColumn(0)) << "places cut off";
        // Each column of the folder list as wide as its heading and its
        // cells need.
        auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->isVisible());
        // The list fills in the background.
        ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount(list->rootIndex()) > 0; }));
        settle();
        const QHeaderView* header = list->header();
        const QModelIndex root = list->rootIndex();
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column)) {
                continue;
            }
            const QString heading = list->model()->headerData(column, Qt::Horizontal).toString();
            SCOPED_TRACE(heading.toStdString());
            EXPECT_GE(header->sectionSize(column),
                      header->fontMetrics().horizontalAdvance(heading));
            for (int row = 0; row < list->model()->rowCount(root); ++row) {
                const QModelIndex cell = list->model()->index(row, column, root);
                EXPECT_GE(header->sectionSize(column), list->sizeHintForIndex(cell).width())
                    << cell.data().toString().toStdString();
            }
        }
    });
}

} // namespace
} // namespace lumenkite::app::testing
