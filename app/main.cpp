#include "app/App.h"
#include "app/FirstFrameProbe.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    lumenkite::app::beginStartUpHeap();
    lumenkite::app::preferGStreamerBackend();
    QApplication application(argc, argv);
    lumenkite::app::applyLook(application);

    int status = 0;
    {
        lumenkite::app::LumenkiteApp app(lumenkite::app::desktopDependencies());
        lumenkite::app::afterFirstFrame(lumenkite::app::endStartUpHeap);
        lumenkite::app::FirstFrameProbe::installIfAsked();
        app.show();
        status = QApplication::exec();
    } // the window and the model go while Qt is still there
    return status;
}
