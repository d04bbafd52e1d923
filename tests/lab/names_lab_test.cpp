// NetBIOS and reverse-DNS names from responders inside the lab.
#include "labprobe.h"
#include "support/labtest.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

LabConfig namedLab() {
    LabConfig config;
    config.hosts = {
        labHost(QStringLiteral("02:00:00:00:00:10")),  // this computer
        labHost(QStringLiteral("00:1b:63:84:45:e6")),
        labHost(QStringLiteral("00:1b:63:84:45:e7")),
        labHost(QStringLiteral("00:1b:63:84:45:e8")),  // no names anywhere
    };
    config.hosts[1].netbiosName = QStringLiteral("STUDIO-PC");
    config.hosts[1].netbiosGroup = QStringLiteral("WORKGROUP");
    config.hosts[1].reverseName = QStringLiteral("studio.lab");
    config.hosts[2].netbiosName = QStringLiteral("NAS");
    config.hosts[2].reverseName = QStringLiteral("nas.lab");
    return config;
}

class NamesLabTest : public LabTest {
protected:
    QStringList targets(const Lab& lab) const {
        return {lab.host(1).ip, lab.host(2).ip, lab.host(3).ip, QStringLiteral("10.77.0.200")};
    }
};

TEST_F(NamesLabTest, NetBIOSNamesComeFromTheRespondingHosts) {
    Lab* lab = buildLab(namedLab());
    ASSERT_TRUE(lab);
    const ProbeOutput probe = runProbe(*lab, lab->thisComputer(),
                                       QStringList{QStringLiteral("netbios"), QStringLiteral("700")} +
                                           targets(*lab));
    ASSERT_TRUE(probe.ok) << probe.diagnostics.toStdString();
    EXPECT_EQ(probe.pairs(QStringLiteral("name")),
              (QMap<QString, QString>{{lab->host(1).ip, QStringLiteral("STUDIO-PC")},
                                      {lab->host(2).ip, QStringLiteral("NAS")}}));
}

TEST_F(NamesLabTest, ReverseNamesComeFromTheLabNameServer) {
    Lab* lab = buildLab(namedLab());
    ASSERT_TRUE(lab);
    const ProbeOutput probe = runProbe(*lab, lab->thisComputer(),
                                       QStringList{QStringLiteral("reverse")} + targets(*lab));
    ASSERT_TRUE(probe.ok) << probe.diagnostics.toStdString();
    EXPECT_EQ(probe.pairs(QStringLiteral("name")),
              (QMap<QString, QString>{{lab->host(1).ip, QStringLiteral("studio.lab")},
                                      {lab->host(2).ip, QStringLiteral("nas.lab")}}));
}

// A name server that takes reverse queries and never answers holds the scan's name step up to
// its deadline, not for each lookup's time-outs in turn; NetBIOS names still come in meanwhile.
TEST_F(NamesLabTest, ASilentNameServerHoldsTheNameStepOnlyToItsDeadline) {
    LabConfig config;
    config.hosts = {labHost(QStringLiteral("02:00:00:00:00:10")),
                    labHost(QStringLiteral("00:1b:63:84:45:e6"))};
    config.hosts[1].netbiosName = QStringLiteral("STUDIO-PC");
    config.silentNameServer = true;
    Lab* lab = buildLab(config);
    ASSERT_TRUE(lab);
    // Far more lookups than cores: one after another, their time-outs (10 s each by default)
    // would take minutes; together they take one deadline.
    QStringList ips{lab->host(1).ip};
    for (int last = 100; last < 140; ++last)
        ips.append(QStringLiteral("10.77.0.%1").arg(last));
    LabRunOptions options;
    options.timeLimit = std::chrono::seconds(40);
    const ProbeOutput probe = runProbe(*lab, lab->thisComputer(),
                                       QStringList{QStringLiteral("names")} + ips, options);
    ASSERT_TRUE(probe.ok) << probe.diagnostics.toStdString();
    EXPECT_TRUE(probe.values(QStringLiteral("name")).isEmpty());
    EXPECT_EQ(probe.pairs(QStringLiteral("netbios")),
              (QMap<QString, QString>{{lab->host(1).ip, QStringLiteral("STUDIO-PC")}}));
    // Every lookup began within the deadline: none is left for the next scan to repeat.
    EXPECT_TRUE(probe.values(QStringLiteral("skipped")).isEmpty());
    EXPECT_EQ(probe.values(QStringLiteral("elapsed")).size(), 1);
}

}  // namespace
}  // namespace velmora::test
