/*
 * Checks how the Avahi browser and the Bonjour discovery built on it behave when the system bus,
 * or the daemon on it, is absent. The fixture swaps the bus address in the process environment
 * before a test and puts the saved one back afterwards, so a browser has to be created after the
 * address is set. One test leaves the address at a socket that does not exist; the other starts an
 * empty bus through a shell script and drives discovery with a manual clock.
 */
#include "platform/linux/avahibrowser.h"

#include "discovery/bonjourdiscovery.h"
#include "support/lab.h"
#include "support/manualclock.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Points the D-Bus system bus at a private address for one test, so nothing here can ever reach
// a DNS-SD daemon on this machine's own interfaces.
class PrivateSystemBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        useBusAt(m_dir.filePath("missing.sock"));
    }
    void TearDown() override {
        if (m_busStarted)
            labAvahi({"stop", m_dir.path()});
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_saved);
    }

    void useBusAt(const QString& socket) {
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket).toUtf8());
    }
    // A bus of the system kind on which no avahi-daemon runs.
    void startEmptyBus() {
        ASSERT_EQ(labAvahi({"bus", m_dir.path()}), 0);
        // Set only once the script has succeeded, because the assertion above returns early;
        // TearDown then stops just a bus that was really started.
        m_busStarted = true;
        useBusAt(m_dir.filePath("bus.sock"));
    }

private:
    static int labAvahi(const QStringList& arguments) {
        const test::LabRunResult result = test::runLabTool(
            QStringLiteral("/bin/sh"),
            QStringList{QStringLiteral(VELMORA_SOURCE_DIR "/scripts/lab-avahi.sh")} + arguments);
        // A script that did not finish gives -1, so it cannot pass for the exit code 0 that
        // callers expect.
        return result.finished ? result.exitCode : -1;
    }

    QTemporaryDir m_dir;
    QByteArray m_saved;
    bool m_busStarted = false;
};

TEST_F(PrivateSystemBusTest, WithoutABusNothingIsBrowsedAndEachBrowseTriesAgain) {
    AvahiBrowser browser;
    const QStringList types{"_http._tcp."};
    browser.browse(types, "local.", 5s);
    EXPECT_FALSE(browser.isConnected());
    browser.browse(types, "local.", 5s);
    EXPECT_FALSE(browser.isConnected());
    EXPECT_EQ(browser.pendingCount(), 0);
    browser.stop();
}

TEST_F(PrivateSystemBusTest, WithoutADaemonDiscoveryStaysEmptyAndStartsAgainLater) {
    startEmptyBus();
    test::ManualClock clock;
    auto owned = std::make_unique<AvahiBrowser>();
    // Taken before the move: discovery owns the browser from here on, and the reference stays good
    // as long as discovery lives.
    AvahiBrowser& browser = *owned;
    BonjourDiscovery discovery(std::move(owned), clock);
    discovery.start();
    EXPECT_FALSE(browser.isConnected());
    EXPECT_EQ(discovery.startedAt(), clock.now());
    QTest::qWait(100);
    EXPECT_TRUE(discovery.byIP().isEmpty());

    clock.advance(301s);
    discovery.start();
    EXPECT_FALSE(browser.isConnected());
    // The start time has moved on by 301 seconds, which shows that the second start was not
    // ignored after the first one found no daemon.
    EXPECT_EQ(discovery.startedAt(), clock.now());
}

}  // namespace
}  // namespace velmora
