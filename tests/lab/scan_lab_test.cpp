// "velmora --scan" run whole inside the lab: hosts with known MACs, a NetBIOS name, a reverse-DNS
// name, a DNS-SD service, and a web server at the gateway that no router family matches.
#include "support/labavahi.h"
#include "support/labtest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

LabConfig homeLab() {
    LabConfig config;
    config.hosts = {
        labHost(QStringLiteral("02:00:00:00:00:10")),  // this computer
        labHost(QStringLiteral("00:1b:63:84:45:e6")),  // named by NetBIOS and reverse DNS
        labHost(QStringLiteral("00:1b:63:84:45:e7")),  // announces a printer over DNS-SD
        labHost(QStringLiteral("00:1b:64:00:00:13")),  // nothing but its MAC
    };
    config.hosts[1].netbiosName = QStringLiteral("STUDIO-PC");
    config.hosts[1].reverseName = QStringLiteral("studio.lab");
    return config;
}

// A home folder with a fresh manufacturer cache, so the scan never needs a download.
bool prepareHome(const QString& home) {
    return QDir().mkpath(home + QStringLiteral("/.config")) &&
           writeLabVendorCache(
               home, "00:1B:63\tApple\tApple, Inc.\n00:1B:64\tGuangzhou\tGuangzhou Shiyuan\n");
}

// The printed row of an address, split into its ten columns.
QStringList rowOf(const QStringList& lines, const QString& ip) {
    for (const QString& line : lines) {
        const QStringList columns = line.split(QStringLiteral(" | "));
        if (columns.size() == 10 && columns[1] == ip)
            return columns;
    }
    return {};
}

class ScanLabTest : public LabTest {};

TEST_F(ScanLabTest, PrintsEveryDeviceWithItsNamesMakerAndServices) {
    Lab* lab = buildLab(homeLab());
    ASSERT_TRUE(lab);
    LabAvahi avahi(*lab);
    ASSERT_TRUE(avahi.startDaemon(lab->thisComputer())) << avahi.error().toStdString();
    const QString bus = avahi.systemBus(lab->thisComputer());
    ASSERT_TRUE(avahi.publish(lab->host(2), LabService{QStringLiteral("Office Printer"),
                                                       QStringLiteral("_ipp._tcp"), 631,
                                                       {QStringLiteral("model=LaserJet 400")}}))
        << avahi.error().toStdString();
    QTemporaryDir site;
    ASSERT_TRUE(lab->startInBackground(
        lab->gateway(),
        {QStringLiteral("python3"), QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
         QStringLiteral("80"), QStringLiteral("--bind"), lab->gateway().ip, QStringLiteral("--directory"),
         site.path()},
        QStringLiteral("Serving HTTP")))
        << lab->error().toStdString();

    QTemporaryDir home;
    ASSERT_TRUE(prepareHome(home.path()));
    const LabRunResult result = lab->run(
        lab->thisComputer(),
        labHomeEnvironment(home.path()) + QStringList{
         QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=") + bus,
         // Should the cache ever count as stale, a download goes nowhere.
         QStringLiteral("VELMORA_VENDOR_SOURCES=manuf=http://127.0.0.1:9/manuf"),
         QStringLiteral(VELMORA_EXECUTABLE), QStringLiteral("--scan")},
        LabRunOptions{false, std::chrono::seconds(90)});
    ASSERT_TRUE(result.finished) << result.output.toStdString() << result.errors.toStdString();
    EXPECT_EQ(result.exitCode, 0);

    const QStringList lines = QString::fromUtf8(result.output).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty()) << result.errors.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Network: ? 10.77.0.0/24 — vendors loaded: 2"));
    EXPECT_EQ(lines.size(), 6) << result.output.toStdString();

    const QStringList gateway = rowOf(lines, lab->gateway().ip);
    ASSERT_EQ(gateway.size(), 10) << result.output.toStdString();
    EXPECT_EQ(gateway[0], QStringLiteral("●"));
    EXPECT_EQ(gateway[2], lab->gateway().mac);
    EXPECT_EQ(gateway[4], QStringLiteral("Unknown (private MAC)"));
    EXPECT_EQ(gateway[7], QStringLiteral("-"));

    const QStringList self = rowOf(lines, lab->thisComputer().ip);
    ASSERT_EQ(self.size(), 10) << result.output.toStdString();
    EXPECT_EQ(self[0], QStringLiteral("●"));
    EXPECT_EQ(self[2], lab->thisComputer().mac);

    const QStringList studio = rowOf(lines, lab->host(1).ip);
    ASSERT_EQ(studio.size(), 10) << result.output.toStdString();
    EXPECT_EQ(studio[2], QStringLiteral("00:1b:63:84:45:e6"));
    EXPECT_EQ(studio[3], QStringLiteral("studio"));
    EXPECT_EQ(studio[7], QStringLiteral("Apple, Inc."));

    const QStringList printer = rowOf(lines, lab->host(2).ip);
    ASSERT_EQ(printer.size(), 10) << result.output.toStdString();
    EXPECT_EQ(printer[3], QStringLiteral("Office Printer"));
    EXPECT_EQ(printer[8], QStringLiteral("LaserJet 400"));
    EXPECT_EQ(printer[9], QStringLiteral("_ipp._tcp"));

    const QStringList quiet = rowOf(lines, lab->host(3).ip);
    ASSERT_EQ(quiet.size(), 10) << result.output.toStdString();
    EXPECT_EQ(quiet[0], QStringLiteral("●"));
    EXPECT_EQ(quiet[7], QStringLiteral("Guangzhou Shiyuan"));
    EXPECT_EQ(quiet[9], QString());

    // The history of the network, named after the gateway's MAC, holds what was printed.
    EXPECT_TRUE(QFile::exists(home.path() + QStringLiteral("/.local/share/Corvane/networks/") +
                              QString(lab->gateway().mac).replace(u':', u'-') +
                              QStringLiteral(".json")));
}

}  // namespace
}  // namespace velmora::test
