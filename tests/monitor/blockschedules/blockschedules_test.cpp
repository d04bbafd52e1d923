// Random schedules of blocks, lifts and faults against the monitor, on a manual clock with the
// history on disk, another program writing records into it, and a second monitor keeping it too,
// which lifts ended blocks, unblocks and scans at the same time as the steps, on three kinds of
// router. Every schedule
// must end well: once the router is healthy and every device back, no rule without its record,
// no record without its rule, no ended block, the owner's rules in place, what is shown as
// blocked as the router holds it, and the expiry's sign-ins within its back-off.
//
// A failure prints the seed and the steps. To replay one seed:
//   VELMORA_BLOCK_SCHEDULE_SEED=<seed> velmora_monitor_tests --gtest_filter='*BlockSchedules*'
// With VELMORA_BLOCK_SCHEDULE_TRACE set, each step is told with the router's calls and the records.
// To run more schedules than CI's fixed set (seeds FROM to FROM+COUNT-1 on each kind):
//   VELMORA_BLOCK_SCHEDULES=<count> VELMORA_BLOCK_SCHEDULES_FROM=<first seed> ...
// Every save reaches the disk (fsync), which is most of a schedule's time on a disk: with
// TMPDIR=/dev/shm the history lives in memory and a run is about three times as fast.
#include "blockschedule.h"
#include "schedulerun.h"

#include "support/historyprograms.h"
#include "support/homenetwork.h"
#include "support/temphome.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>

namespace velmora::test {
namespace {

// CI's fixed set: enough to mix every step with every other, in seconds.
constexpr std::uint64_t defaultScheduleCount = 10;

std::optional<std::uint64_t> environmentNumber(const char* name) {
    bool ok = false;
    const std::uint64_t value = qEnvironmentVariable(name).toULongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

class BlockSchedulesTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        other = std::make_unique<HistoryBlockWriter>(homeGatewayMAC);
        ASSERT_TRUE(other->isRunning());
    }

    void TearDown() override {
        other.reset();
        TempHomeTest::TearDown();
    }

    // Plays the schedule of `seed` from an empty history; a failure says how to replay it.
    // `alongside`: with what the second program does alongside the steps.
    void play(RouterKind kind, std::uint64_t seed, bool alongside = true) {
        QDir(appSupportPath()).removeRecursively();
        const QList<ScheduleStep> steps =
            alongside ? randomSchedule(seed) : withoutSecondProgram(randomSchedule(seed));
        QStringList breaches;
        {
            ScheduleRun run(kind, *other);
            if (qEnvironmentVariableIsSet("VELMORA_BLOCK_SCHEDULE_TRACE"))
                run.trace = [](const QString& told) { std::puts(qPrintable(told)); };
            breaches = run.play(steps);
        }
        if (breaches.isEmpty())
            return;
        QStringList told;
        for (const ScheduleStep& step : steps)
            told.append(QStringLiteral("  ") + describeStep(step));
        ADD_FAILURE() << "schedule " << seed << " on the " << routerKindName(kind)
                      << " (VELMORA_BLOCK_SCHEDULE_SEED=" << seed << "):\n"
                      << told.join(u'\n').toStdString() << "\nbreaches:\n  "
                      << breaches.join(QStringLiteral("\n  ")).toStdString();
    }

    std::unique_ptr<HistoryBlockWriter> other;
};

// Schedules that once ended badly, each with what went wrong.
TEST_F(BlockSchedulesTest, SchedulesThatOnceEndedBadlyEndWell) {
    const struct {
        RouterKind kind;
        std::uint64_t seed;
        const char* what;
        // Found with the second program alongside; the others were found before there was one.
        bool secondProgram = false;
    } cases[] = {
        // A FRITZ!Box block of a device away had no address to bar and its list read failed:
        // the record stayed without an address, and its lift released the bar the owner had
        // set on the address the device came back to.
        {RouterKind::barsAddresses, 244, "block without an address, list unread"},
        // A router that lists only the devices attached made the block of a device that was
        // away, then answered it with an error: its list could not show the device, the error
        // was taken as a refusal, and the record was taken back while the rule stayed for good.
        {RouterKind::listsPresentDevices, 1, "block made, answered with an error, device away"},
        // A FRITZ!Box record whose device moved on was kept by every reading, though the box
        // listed the recorded address held by another host and not barred: a record with no rule.
        {RouterKind::barsAddresses, 1212, "recorded address shown free"},
        // A renewed FRITZ!Box block of a device that had moved was made on its new address and
        // answered with an error: the earlier record was put back, and the new bar had none.
        {RouterKind::barsAddresses, 1535, "renewal on a new address answered with an error"},
        // Another program's block of the device stood on its old address; this program's block
        // of the moved device replaced that record without lifting the old bar.
        {RouterKind::barsAddresses, 1640, "another program's record renewed after a move"},
        // A block of a device that had moved could not lift its earlier, stale address: the
        // block was never sent, but the device, on an address barred for another record, was
        // shown blocked, and the failure was taken as a block made.
        {RouterKind::barsAddresses, 19577, "earlier address not lifted, block never sent"},
        // A record whose device sat on an address the owner barred was kept by every reading,
        // though its own address was shown held and free.
        {RouterKind::barsAddresses, 20399, "device on another barred address"},
        // The user unblocked A here while the second program unblocked B, both recorded on one
        // address: each saw the other's record there and dropped its own, and the bar stayed
        // with no record.
        {RouterKind::barsAddresses, 1493, "two programs drop the records of one address", true},
    };
    // Each as it was found.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        play(c.kind, c.seed, c.secondProgram);
    }
}

class RandomBlockSchedulesTest : public BlockSchedulesTest,
                                 public ::testing::WithParamInterface<RouterKind> {};

TEST_P(RandomBlockSchedulesTest, EveryScheduleEndsWell) {
    if (const std::optional<std::uint64_t> seed =
            environmentNumber("VELMORA_BLOCK_SCHEDULE_SEED")) {
        play(GetParam(), *seed);
        return;
    }
    const std::uint64_t first = environmentNumber("VELMORA_BLOCK_SCHEDULES_FROM").value_or(1);
    const std::uint64_t count =
        environmentNumber("VELMORA_BLOCK_SCHEDULES").value_or(defaultScheduleCount);
    for (std::uint64_t seed = first; seed < first + count; ++seed)
        play(GetParam(), seed);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RandomBlockSchedulesTest,
                         ::testing::Values(RouterKind::listsEveryDevice,
                                           RouterKind::listsPresentDevices,
                                           RouterKind::barsAddresses),
                         [](const ::testing::TestParamInfo<RouterKind>& info) {
                             switch (info.param) {
                                 case RouterKind::listsEveryDevice:
                                     return std::string("ListsEveryDevice");
                                 case RouterKind::listsPresentDevices:
                                     return std::string("ListsPresentDevices");
                                 case RouterKind::barsAddresses:
                                     return std::string("BarsAddresses");
                             }
                             return std::string();
                         });

}  // namespace
}  // namespace velmora::test
