// GoogleTest with one QApplication on a private desktop: the xcb platform on
// an Xvfb display with accessibility on, a session bus of its own (none when
// LUMENKITE_TEST_SESSION_BUS is "none") and a recording xdg-open.

#include "app/Look.h"
#include "app/StartUp.h"
#include "tests/app/PrivateDesktop.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <stdexcept>

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    std::optional<lumenkite::app::testing::PrivateDesktop> desktop;
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS(); // listing needs no desktop
    }
    try {
        desktop.emplace(qEnvironmentVariable("LUMENKITE_TEST_SESSION_BUS") != "none");
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    lumenkite::app::preferGStreamerBackend();
    int result = 0;
    {
        QApplication application(argc, argv);
        lumenkite::app::applyLook(application);
        lumenkite::app::useChineseQtTexts(application);
        result = RUN_ALL_TESTS();
    }
    return result;
}
