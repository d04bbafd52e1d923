#include "support/testprocess.h"

#include <QtGlobal>

namespace velmora::test {

void isolateTestProcess(const QTemporaryDir& home) {
    // Nothing a test does may reach the real user's files, not even before a fixture runs.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
    // Nor the machine's own DNS-SD daemon, which would browse this machine's real network: a
    // test that wants one starts it in a lab namespace on a bus of its own.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + home.path() + "/no-system-bus").toUtf8());
    // No test may download the manufacturer list from the public sources; tests that exercise the
    // download point this at their own server on 127.0.0.1.
    qputenv("VELMORA_VENDOR_SOURCES", "");
}

}  // namespace velmora::test
