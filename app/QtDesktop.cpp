/*
 * Gathers the Qt adapters, the resource directory and the Downloads folder into one
 * ModelDependencies value for the model. Each adapter is shared through a pointer, and
 * addToolUpdate then adds its own part to the same value before it is returned.
 */
#include "app/QtDesktop.h"

#include "app/PathText.h"
#include "app/QtDownloadNotices.h"
#include "app/QtFileManager.h"
#include "app/QtFolderChooser.h"
#include "app/QtMainQueue.h"
#include "app/QtMediaPlayerFactory.h"
#include "app/ToolUpdateSide.h"

#include "process/ToolDirectory.h"

#include <QStandardPaths>

#include <memory>

namespace lumenkite::app {

std::filesystem::path downloadsFolder() {
    // Qt's writable Downloads location for the current user, converted to a path with toPath.
    return toPath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}

ModelDependencies desktopDependencies() {
    ModelDependencies dependencies;
    // The main queue is made through its own create function; the other adapters are plain shared
    // objects.
    dependencies.mainQueue = QtMainQueue::create();
    dependencies.resourceDirectory = applicationResourceDirectory();
    dependencies.downloadsFolder = downloadsFolder();
    dependencies.players = std::make_shared<QtMediaPlayerFactory>();
    dependencies.fileManager = std::make_shared<QtFileManager>();
    dependencies.folderChooser = std::make_shared<QtFolderChooser>();
    dependencies.notices = std::make_shared<QtDownloadNotices>();
    addToolUpdate(dependencies);
    return dependencies;
}

} // namespace lumenkite::app
