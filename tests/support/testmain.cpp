#include <QGuiApplication>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

// Test discovery runs the binaries at build time, often without a display: fall back to the
// offscreen platform so creating the application object never aborts.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Nothing a test does may reach the real user's files, not even before a fixture runs.
    QTemporaryDir processHome;
    qputenv("HOME", processHome.path().toUtf8());
    qputenv("XDG_DATA_HOME", (processHome.path() + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (processHome.path() + "/.config").toUtf8());
    qputenv("XDG_CACHE_HOME", (processHome.path() + "/.cache").toUtf8());
    // Nor the machine's own DNS-SD daemon, which would browse this machine's real network: a
    // test that wants one starts it in a lab namespace on a bus of its own.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + processHome.path() + "/no-system-bus").toUtf8());
    // No test may download the manufacturer list from the public sources; tests that exercise the
    // download point this at their own server on 127.0.0.1.
    qputenv("VELMORA_VENDOR_SOURCES", "");

    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Velmora");
    QCoreApplication::setApplicationName("velmora-tests");
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
