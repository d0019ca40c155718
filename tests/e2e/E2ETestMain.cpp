// GoogleTest with one QApplication for the run, set up as the application's
// own main() does it, on the offscreen platform unless the environment names
// another.

#include "app/Look.h"
#include "app/QtDesktop.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    lumenkite::app::preferGStreamerBackend();
    QApplication application(argc, argv);
    lumenkite::app::applyLook(application);
    lumenkite::app::useChineseQtTexts(application);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
