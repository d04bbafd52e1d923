#include "support/testprocess.h"
#include "support/xvfbdisplay.h"

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

// The views need a QApplication. Windows are shown on a private Xvfb server started here, so
// their screenshots are real; listing the tests (at build time) and machines without Xvfb run
// offscreen, and the window tests skip there.
int main(int argc, char** argv) {
    QTemporaryDir processHome;
    velmora::test::isolateTestProcess(processHome);
    // Dates and numbers in the views' texts read the same on every machine.
    qputenv("TZ", "UTC");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    std::unique_ptr<velmora::test::XvfbDisplay> display;
    if (!listing)
        display = velmora::test::XvfbDisplay::start();
    if (display) {
        qputenv("DISPLAY", display->name().toUtf8());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    int result = 0;
    {
        QApplication app(argc, argv);
        QCoreApplication::setOrganizationName("Velmora");
        QCoreApplication::setApplicationName("velmora-tests");
        ::testing::InitGoogleMock(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
