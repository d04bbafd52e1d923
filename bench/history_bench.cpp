#include "model/networkhistory.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace velmora {
namespace {

// The size the history store is budgeted for: 1,000 devices with 100 sessions each.
NetworkHistory largeHistory() {
    NetworkHistory history{"00:1a:2b:3c:4d:5e", "Home", {}, QMap<QString, BlockEntry>()};
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    for (int d = 0; d < 1000; ++d) {
        Device device;
        device.mac = QStringLiteral("02:00:00:00:%1:%2")
                         .arg(d / 256, 2, 16, QLatin1Char('0'))
                         .arg(d % 256, 2, 16, QLatin1Char('0'));
        device.ip = QStringLiteral("10.0.%1.%2").arg(d / 250).arg(d % 250 + 1);
        device.hostname = QStringLiteral("host-%1.lan").arg(d);
        device.vendor = QStringLiteral("Example Devices Inc.");
        device.services = {QStringLiteral("_http._tcp")};
        device.routerUsage = RouterDeviceUsage{1234.5, 99.25, 123456789, 4567};
        device.firstSeen = start;
        for (int s = 0; s < 100; ++s)
            device.sessions.append({start.addSecs(s * 7200), start.addSecs(s * 7200 + 3600)});
        device.lastSeen = device.sessions.last().end.value();
        history.devices.insert(device.mac, device);
    }
    return history;
}

class HistoryFixture : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State&) override {
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        m_history = largeHistory();
        m_history.save();
    }
    QTemporaryDir m_home;
    NetworkHistory m_history;
};

BENCHMARK_DEFINE_F(HistoryFixture, Save)(benchmark::State& state) {
    for (auto _ : state)
        m_history.save();
}
BENCHMARK_REGISTER_F(HistoryFixture, Save)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(HistoryFixture, Load)(benchmark::State& state) {
    for (auto _ : state) {
        NetworkHistory loaded = loadHistory(m_history.networkID);
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK_REGISTER_F(HistoryFixture, Load)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora
