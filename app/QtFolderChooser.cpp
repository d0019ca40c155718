#include "app/QtFolderChooser.h"

#include "app/PathText.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>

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

} // namespace

std::optional<std::filesystem::path>
QtFolderChooser::chooseFolder(const std::filesystem::path& startingAt) {
    ChineseKinds kinds; // outlives the dialog, which does not own it
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setIconProvider(&kinds);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("保存到这里"));
    dialog.setDirectory(toQString(startingAt));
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
