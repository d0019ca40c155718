#include "app/QtFolderChooser.h"

#include "app/PathText.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>

#include <algorithm>
#include <system_error>

namespace lumenkite::app {

namespace {

// Qt's Chinese catalogue has no words for the folder chooser's "Type"
// column, so the only kinds it lists here get theirs from us.
class ChineseKinds : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        if (info.isRoot()) {
            return QStringLiteral("磁盘");
        }
        if (info.isDir()) {
            return QStringLiteral("文件夹");
        }
        return QFileIconProvider::type(info);
    }
};

// Where the chooser opens for `saveLocation`: the location itself when it
// is a folder, else the nearest folder above it that exists, else `home`.
// The root counts for nothing: a location under a folder that is gone is
// better looked for from home.
std::filesystem::path folderToStartIn(const std::filesystem::path& saveLocation,
                                      const std::filesystem::path& home) {
    if (saveLocation.is_absolute()) {
        std::error_code failed;
        for (std::filesystem::path folder = saveLocation.lexically_normal();
             folder.has_relative_path(); folder = folder.parent_path()) {
            if (std::filesystem::is_directory(folder, failed)) {
                return folder;
            }
        }
    }
    return home;
}

// The size the chooser opens at, cut to the screen's available area.
constexpr QSize kChooserSize{880, 540};

// Shows the places at the side and the folder list's columns whole: Qt's
// dialog opens with a narrow side and columns that cut a date or a kind
// short.
void showTextsWhole(QFileDialog& dialog) {
    if (const QScreen* screen = dialog.screen()) {
        dialog.resize(kChooserSize.boundedTo(screen->availableGeometry().size() * 9 / 10));
    } else {
        dialog.resize(kChooserSize);
    }
    auto* places = dialog.findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
    auto* halves = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
    if (places != nullptr && halves != nullptr && halves->count() == 2) {
        const int side = places->sizeHintForColumn(0) + 2 * places->frameWidth() +
                         places->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        halves->setSizes({side, std::max(side, dialog.width() - side)});
    }
    if (auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = list->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column) {
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
    }
}

} // namespace

std::optional<std::filesystem::path>
QtFolderChooser::chooseFolder(const std::filesystem::path& startingAt) {
    ChineseKinds kinds; // outlives the dialog, which does not own it
    QFileDialog dialog(QApplication::activeWindow(), QStringLiteral("选择保存位置"));
    // Qt's own dialog on every desktop: the platform's (GTK's under a GTK
    // theme) speaks the system's language rather than the window's Chinese,
    // opens without a title and offers a filter of file types.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&kinds);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("保存到这里"));
    dialog.setDirectory(toQString(folderToStartIn(startingAt, toPath(QDir::homePath()))));
    // A picker of folders has no file types to choose from.
    for (const char* name : {"fileTypeLabel", "fileTypeCombo"}) {
        if (auto* row = dialog.findChild<QWidget*>(QLatin1String(name))) {
            row->hide();
        }
    }
    showTextsWhole(dialog);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return toPath(chosen.front());
}

} // namespace lumenkite::app
