// DNS-SD discovery against avahi-daemons inside the lab: hosts announce services with TXT
// records, and this computer's daemon, on a bus of its own, tells BonjourDiscovery about them.
#include "discovery/bonjourdiscovery.h"
#include "support/labavahi.h"
#include "support/labtest.h"
#include "support/manualclock.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace velmora {

// Readable failures: what each address was found to be.
static void PrintTo(const BonjourInfo& info, std::ostream* out) {
    // A QSet has no fixed iteration order, so the services are copied to a list and sorted; two
    // equal entries then print alike and a failure shows only real differences.
    QStringList services(info.services.begin(), info.services.end());
    std::sort(services.begin(), services.end());
    *out << '{' << info.friendlyName.value_or(QStringLiteral("-")).toStdString() << " (priority "
         << info.namePriority << "), host " << info.hostName.value_or(QStringLiteral("-")).toStdString()
         << ", model " << info.model.value_or(QStringLiteral("-")).toStdString() << ", "
         << services.join(u' ').toStdString() << ", seen "
         << info.lastSeen.toString(Qt::ISODate).toStdString() << '}';
}

}  // namespace velmora

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// Each test starts with three hosts already announcing but no daemon started on this computer, so
// the test itself decides when the announcements can first be heard. Host 0 is this computer;
// hosts 1 to 3 are the announcers that expected() describes.
class BonjourLabTest : public LabTest {
protected:
    void SetUp() override {
        LabTest::SetUp();
        // A skip in the base class returns only from the base's own SetUp, so without this check
        // the lab would still be built for a skipped test.
        if (IsSkipped())
            return;
        LabConfig config;
        config.hosts = {
            labHost(QStringLiteral("02:00:00:00:00:10")),  // this computer
            labHost(QStringLiteral("02:00:00:00:00:11")),  // a speaker
            labHost(QStringLiteral("02:00:00:00:00:12")),  // a laptop
            labHost(QStringLiteral("02:00:00:00:00:13")),  // a printer
        };
        m_lab = buildLab(config);
        ASSERT_TRUE(m_lab);
        m_avahi = std::make_unique<LabAvahi>(*m_lab);
        // Before anything else touches the bus of this computer's node.
        ASSERT_TRUE(m_avahi->connectThisProcess(m_lab->thisComputer()))
            << m_avahi->error().toStdString();
        // The instance names differ from the names expected later: "Kitchen" is the part after the
        // @, and the printer goes by its fn text, not by "BRN3C2AF4". The laptop announces under
        // two spellings, "Studio" and "studio", which must end up as one entry with both services.
        const LabService announcements[] = {
            {QStringLiteral("A4CF12DE3B77@Kitchen"), QStringLiteral("_raop._tcp"), 7000,
             {QStringLiteral("am=AudioAccessory5,1"), QStringLiteral("tp=UDP")}},
            {QStringLiteral("Studio"), QStringLiteral("_device-info._tcp"), 9,
             {QStringLiteral("model=MacBookPro18,3")}},
            {QStringLiteral("studio"), QStringLiteral("_ssh._tcp"), 22, {}},
            {QStringLiteral("BRN3C2AF4"), QStringLiteral("_ipp._tcp"), 631,
             {QStringLiteral("txtvers=1"), QStringLiteral("fn=Office Laser"),
              QStringLiteral("ty=Brother HL-L2350DW")}},
        };
        // Entry i is the host that publishes announcements[i], so the two arrays and the loop's
        // bound of 4 must change together. Host 2 appears twice because the laptop has two
        // services.
        const int announcer[] = {1, 2, 2, 3};
        for (int index = 0; index < 4; ++index)
            ASSERT_TRUE(m_avahi->publish(m_lab->host(announcer[index]), announcements[index]))
                << m_avahi->error().toStdString();
    }

    void TearDown() override {
        m_avahi.reset();  // before the lab goes
        LabTest::TearDown();
    }

    // What this computer should learn about each announcing host.
    QHash<QString, BonjourInfo> expected(const QDateTime& seen) const {
        const auto info = [&](int host, const char* name, const char* model,
                              QSet<QString> services, std::int64_t priority) {
            BonjourInfo entry;
            entry.friendlyName = QString::fromUtf8(name);
            entry.namePriority = priority;
            // The name is expected fully qualified, with its closing dot.
            entry.hostName = m_lab->host(host).namespaceName + QStringLiteral(".local.");
            entry.model = QString::fromUtf8(model);
            entry.services = std::move(services);
            // One time for every host, compared exactly: this holds only because the manual clock
            // stands still while the announcements come in.
            entry.lastSeen = seen;
            return entry;
        };
        return {
            {m_lab->host(1).ip, info(1, "Kitchen", "AudioAccessory5,1", {"_raop._tcp"}, 6)},
            {m_lab->host(2).ip,
             info(2, "Studio", "MacBookPro18,3", {"_device-info._tcp", "_ssh._tcp"}, 0)},
            {m_lab->host(3).ip, info(3, "Office Laser", "Brother HL-L2350DW", {"_ipp._tcp"}, 5)},
        };
    }

    // Waits, boundedly, until every announcing host is known with every service it announced.
    static bool waitForAll(const BonjourDiscovery& discovery,
                           const QHash<QString, BonjourInfo>& wanted) {
        // qWaitFor keeps the event loop running between checks, which lets results arrive while
        // the test waits; it gives false after 30 seconds.
        return QTest::qWaitFor(
            [&] {
                for (auto entry = wanted.cbegin(); entry != wanted.cend(); ++entry) {
                    const auto found = discovery.byIP().constFind(entry.key());
                    // Only the services are compared, and exactly. Names, models, times and
                    // surplus hosts are left to the full comparison that follows in each test.
                    if (found == discovery.byIP().constEnd() ||
                        found->services != entry->services)
                        return false;
                }
                return true;
            },
            30'000);
    }

    Lab* m_lab = nullptr;
    std::unique_ptr<LabAvahi> m_avahi;
    ManualClock m_clock;
};

TEST_F(BonjourLabTest, FindsNamesModelsHostNamesAndTypesAnnouncedOnTheLAN) {
    ASSERT_TRUE(m_avahi->startDaemon(m_lab->thisComputer())) << m_avahi->error().toStdString();
    // Declared before the discovery, so it is destroyed after it and the discovery lives wholly
    // inside the entry's scope.
    LabNamespaceEntry observer(m_lab->thisComputer().namespaceName);
    ASSERT_TRUE(observer.entered());

    BonjourDiscovery discovery(makeSystemServiceBrowser(), m_clock);
    discovery.start();
    const auto wanted = expected(m_clock.now());
    EXPECT_TRUE(waitForAll(discovery, wanted));
    EXPECT_EQ(discovery.byIP(), wanted);
    discovery.stop();
}

TEST_F(BonjourLabTest, FindsNothingBeforeTheDaemonRunsAndEverythingOnALaterStart) {
    LabNamespaceEntry observer(m_lab->thisComputer().namespaceName);
    ASSERT_TRUE(observer.entered());
    BonjourDiscovery discovery(makeSystemServiceBrowser(), m_clock);
    discovery.start();
    QTest::qWait(2000);  // long enough for the announcements to arrive, were anyone listening
    EXPECT_TRUE(discovery.byIP().isEmpty());

    ASSERT_TRUE(m_avahi->startDaemon(m_lab->thisComputer())) << m_avahi->error().toStdString();
    // Moves the time on so that stamps of the second start can be told from those of the first.
    m_clock.advance(60s);
    // Started again on the same object with no stop() between: the first, fruitless start must not
    // keep this one from working.
    discovery.start();
    EXPECT_EQ(discovery.startedAt(), m_clock.now());
    // Built after the advance, or each lastSeen would be 60 seconds behind.
    const auto wanted = expected(m_clock.now());
    EXPECT_TRUE(waitForAll(discovery, wanted));
    EXPECT_EQ(discovery.byIP(), wanted);
    discovery.stop();
}

}  // namespace
}  // namespace velmora::test
