#include "app/App.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    lumenkite::app::beginStartUpHeap();
    lumenkite::app::preferGStreamerBackend();
    QApplication application(argc, argv);
    lumenkite::app::applyLook(application);
    lumenkite::app::useChineseQtTexts(application);

    // After the QApplication, so that the window and the model go while Qt
    // is still there.
    lumenkite::app::LumenkiteApp app(lumenkite::app::desktopDependencies());
    lumenkite::app::afterFirstFrame(lumenkite::app::endStartUpHeap);
    app.show();
    return QApplication::exec();
}
