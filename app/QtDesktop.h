#pragma once

// The model's desktop interfaces (model/Desktop.h) carried out with Qt, put
// together for this desktop. Each adapter has its own file: QtMainQueue,
// QtMediaPlayerFactory (over the media library, MediaSide.h), QtFileManager,
// QtFolderChooser, QtDownloadNotices.

#include "app/MediaSide.h"
#include "model/Desktop.h"

#include <filesystem>

namespace lumenkite::app {

// The desktop's Downloads folder.
std::filesystem::path downloadsFolder();

// Everything the model needs, made for this desktop.
ModelDependencies desktopDependencies();

} // namespace lumenkite::app
