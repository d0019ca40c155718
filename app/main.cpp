#include "app/App.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    lumenkite::app::preferGStreamerBackend();
    QApplication application(argc, argv);
    lumenkite::app::applyLook(application);
    lumenkite::app::useChineseQtTexts(application);

    // After the QApplication, so that the window and the model go while Qt
    // is still there.
    lumenkite::app::LumenkiteApp app(lumenkite::app::desktopDependencies());
    // A logout, `kill` or Ctrl+C ends the application the way its Quit
    // command does, without the question. Made after the application, so
    // that it goes first and no signal reaches an application on its way out.
    const lumenkite::app::TerminationSignals endRequests(
        [&app] { app.delegate().terminateWithoutAsking(); });
    app.show();
    return QApplication::exec();
}
