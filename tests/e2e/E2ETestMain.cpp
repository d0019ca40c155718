// GoogleTest with one QApplication for the run, set up as the application's
// own main() does it, on the offscreen platform (with a screen the size of a
// common laptop's) unless the environment names another.

#include "app/Look.h"
#include "app/StartUp.h"
#include "tests/support/OffscreenScreen.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const auto screen = lumenkite::testing::useLaptopSizedOffscreenScreen();
    lumenkite::app::preferGStreamerBackend();
    QApplication application(argc, argv);
    lumenkite::app::applyLook(application);
    lumenkite::app::useChineseQtTexts(application);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
