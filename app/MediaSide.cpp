#include "app/MediaSide.h"

#include "app/PathText.h"
#include "process/ToolDirectory.h"

#include <QLibrary>
#include <QString>
#include <QtGlobal>

namespace lumenkite::app {

MediaSide* loadMediaSide(const std::filesystem::path& library) {
    QLibrary file(toQString(library));
    // The players and views it makes may outlive anything that holds the
    // library, so it stays loaded.
    file.setLoadHints(QLibrary::PreventUnloadHint);
    auto entry = reinterpret_cast<MediaEntryPoint>(file.resolve(kMediaEntryPoint));
    if (entry == nullptr) {
        qWarning("cannot load the media library: %s", qUtf8Printable(file.errorString()));
        return nullptr;
    }
    return entry();
}

MediaSide* mediaSide() {
    static MediaSide* const side =
        loadMediaSide(applicationResourceDirectory() / kMediaLibraryName);
    return side;
}

} // namespace lumenkite::app
