/*
 * Times three jobs: parsing the vendor prefix text into tables, looking up prepared addresses in
 * such a table, and classifying one fixed device. The first two take their text from a single read
 * of the file and report an error instead of figures when it yields nothing. Reading the file and
 * preparing the lookup addresses happen before the timed loops.
 */
#include "discovery/deviceclassifier.h"
#include "discovery/vendorparsers.h"
#include "discovery/vendortable.h"

#include <QFile>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace velmora {
namespace {

// Debian's copy of Wireshark's manuf file (package libwireshark-data).
QString realManuf() {
    // The first call reads the file and later calls share the result, even an empty one after a
    // failed open.
    static const QString text = [] {
        QFile file(QStringLiteral("/usr/share/wireshark/manuf"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return text;
}

void BM_ParseManuf(benchmark::State& state) {
    const QString text = realManuf();
    if (text.isEmpty()) {
        state.SkipWithError("/usr/share/wireshark/manuf missing: install libwireshark-data");
        return;
    }
    qsizetype count = 0;
    for (auto _ : state) {
        const VendorPrefixTables tables = parseManuf(text);
        count = VendorTable{tables}.count();
        benchmark::DoNotOptimize(count);
    }
    state.counters["prefixes"] = static_cast<double>(count);
    // QString holds UTF-16, two bytes per unit, so the rate describes the text in memory, not the
    // file's size on disk.
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_ParseManuf)->Unit(benchmark::kMillisecond);

// Canonical addresses: every fourth one under a known 36-bit block, the rest random (mostly
// 24-bit hits or misses, a quarter private).
QStringList sampleMACs(const VendorTable& table) {
    QRandomGenerator random(42);
    const QList<quint64> blocks36 = table.tables.value(36).keys();
    QStringList macs;
    for (int i = 0; i < 4096; ++i) {
        quint64 address = random.generate64() & 0xFFFFFFFFFFFFull;
        // A 36-bit block fills the top nine hex digits and the random low 12 bits the last three:
        // block 0x70B3D5001 with 0xABC gives 0x70B3D5001ABC.
        if (i % 4 == 0 && !blocks36.isEmpty())
            address = (blocks36[i % blocks36.size()] << 12) | (address & 0xFFF);
        // Zero padding to 12 digits keeps the six pairs below aligned when the address starts with
        // zeros.
        QString hex = QStringLiteral("%1").arg(address, 12, 16, QLatin1Char('0'));
        QStringList groups;
        for (int g = 0; g < 6; ++g)
            groups.append(hex.mid(2 * g, 2));
        macs.append(groups.join(QLatin1Char(':')));
    }
    return macs;
}

void BM_Lookup(benchmark::State& state) {
    const VendorTable table{parseManuf(realManuf())};
    if (table.count() == 0) {
        state.SkipWithError("/usr/share/wireshark/manuf missing: install libwireshark-data");
        return;
    }
    const QStringList macs = sampleMACs(table);
    qsizetype i = 0;
    qsizetype hits = 0;
    for (auto _ : state) {
        // The mask wraps the index over the 4096 samples, so it must change together with the loop
        // bound in sampleMACs.
        const auto name = table.lookup(macs[i++ & 4095]);
        hits += name.has_value();
        benchmark::DoNotOptimize(name);
    }
    state.counters["hit rate"] =
        static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Lookup);

// Every label read classifies the device again.
void BM_Classify(benchmark::State& state) {
    Device device;
    device.mac = QStringLiteral("00:11:22:33:44:55");
    device.hostname = QStringLiteral("Living-Room-TV.fritz.box");
    device.bonjourName = QStringLiteral("Living Room");
    device.vendor = QStringLiteral("Hon Hai Precision Ind. Co.,Ltd.");
    device.services = {QStringLiteral("_raop._tcp"), QStringLiteral("_airplay._tcp")};
    for (auto _ : state)
        benchmark::DoNotOptimize(DeviceClassifier::classify(device));
}
BENCHMARK(BM_Classify);

}  // namespace
}  // namespace velmora
