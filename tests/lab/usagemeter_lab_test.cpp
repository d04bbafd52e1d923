// The traffic meter on a lab interface: its counters, read inside this computer's namespace
// (sysfs shows the namespace it was mounted in), grow by the echo requests and replies of the test's pings.
#include "discovery/usagemeter.h"
#include "labprobe.h"
#include "support/labtest.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

class UsageMeterLabTest : public LabTest {};

// Two samples bracket a burst of pings, so the second can be checked against a known amount of
// traffic.
TEST_F(UsageMeterLabTest, TotalsAndRatesRiseWithTheTrafficThisComputerSends) {
    LabConfig config;
    config.hosts = {labHost(QStringLiteral("02:00:00:00:00:10"))};
    Lab* lab = buildLab(config);
    ASSERT_TRUE(lab);

    QString readFailure;
    // The lambda holds lab and readFailure by reference, so both must outlive the meter that calls
    // it. A reading counts when the probe succeeded and its line has three fields, the last two
    // being the byte counts; otherwise the diagnostics go to readFailure and the meter gets no
    // value. That is why readFailure is checked after both samples.
    const ByteCounterSource insideThisComputer =
        [&](const QString& interface) -> std::optional<ByteCounters> {
        const ProbeOutput probe =
            runProbe(*lab, lab->thisComputer(), {QStringLiteral("counters"), interface});
        const QStringList fields = probe.lines.value(QStringLiteral("counters")).value(0);
        if (!probe.ok || fields.size() != 3) {
            readFailure = probe.diagnostics;
            return std::nullopt;
        }
        return ByteCounters{fields[1].toULongLong(), fields[2].toULongLong()};
    };
    UsageMeter meter(SystemClock::shared(), insideThisComputer);
    meter.sample(Lab::interfaceName());
    ASSERT_TRUE(readFailure.isEmpty()) << readFailure.toStdString();

    // Twenty payloads of 1000 bytes make 20000 bytes each way; packet headers come on top, so the
    // totals are compared with >=.
    constexpr int pings = 20;
    constexpr int payload = 1000;
    const LabRunResult sent = lab->run(
        lab->thisComputer(),
        {QStringLiteral("fping"), QStringLiteral("-q"), QStringLiteral("-c"),
         QString::number(pings), QStringLiteral("-p"), QStringLiteral("10"),
         QStringLiteral("-b"), QString::number(payload), lab->gateway().ip});
    ASSERT_TRUE(sent.finished && sent.exitCode == 0) << sent.output.constData()
                                                     << sent.errors.constData();

    const UsageSnapshot snapshot = meter.sample(Lab::interfaceName());
    ASSERT_TRUE(readFailure.isEmpty()) << readFailure.toStdString();
    EXPECT_GE(snapshot.uploadedSinceLaunch, std::uint64_t(pings * payload));
    EXPECT_GE(snapshot.downloadedSinceLaunch, std::uint64_t(pings * payload));
    EXPECT_GE(snapshot.uploadedToday, snapshot.uploadedSinceLaunch);
    EXPECT_GE(snapshot.downloadedToday, snapshot.downloadedSinceLaunch);
    // The pings are 10 ms apart, about 0.2 s in all. The exact rate depends on the machine's
    // speed, hence the comparison with zero.
    EXPECT_GT(snapshot.uploadRate, 0);
    EXPECT_GT(snapshot.downloadRate, 0);
}

}  // namespace
}  // namespace velmora::test
