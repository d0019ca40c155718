#include "app/StartUp.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QtGlobal>

namespace lumenkite::app {

void useChineseQtTexts(QCoreApplication& application) {
    // Qt's base catalogue alone: the widgets' texts are all in it, and the
    // catalogues of modules the first screen does not use stay unread.
    auto* translator = new QTranslator(&application);
    if (translator->load(QStringLiteral("qtbase_zh_CN"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator; // without the catalogue Qt's texts stay English
    }
}

void preferGStreamerBackend() {
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) {
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    }
}

} // namespace lumenkite::app
