#include "diagnostics/appblocktest.h"

#include "model/networkhistory.h"
#include "support/routermonitortest.h"
#include "support/manualclock.h"
#include "support/qtprinters.h"
#include "support/runtask.h"
#include "support/scriptedrouter.h"
#include "support/smallfilesystem.h"
#include "support/temphome.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

TEST(BlockTestDelay, ReadsWholeNumbersOfSecondsOnly) {
    const auto longest = std::chrono::milliseconds(std::numeric_limits<int>::max());
    const struct {
        std::optional<QByteArray> value;
        std::chrono::milliseconds delay;
    } cases[] = {
        {std::nullopt, 0ms}, {"2.5", 2500ms},  {"+1", 1000ms},   {" 2.5", 0ms},   {"2.5 ", 0ms},
        {"soon", 0ms},       {"", 0ms},        {"0", 0ms},       {"-3", 0ms},     {"2,5", 0ms},
        {"nan", 0ms},        {"inf", longest}, {"1e300", longest}, {"3e6", longest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(absent)").toStdString());
        EXPECT_EQ(blockTestDelay(c.value), c.delay);
    }
}

TEST(QuotedMACList, BracketsAndQuotes) {
    EXPECT_EQ(quotedMACList({}), QStringLiteral("[]"));
    EXPECT_EQ(quotedMACList({QStringLiteral("02:00:00:00:00:01")}), QStringLiteral("[\"02:00:00:00:00:01\"]"));
}

class AppBlockTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        router->clock = &clock;
        signIns.signIns.insert(homeGatewayMAC, RouterSignIn{QStringLiteral("admin"), QStringLiteral("pw")});
        qunsetenv("CV_DELAY");
    }
    void TearDown() override {
        qunsetenv("CV_DELAY");
        TempHomeTest::TearDown();
    }

    MonitorServices services() {
        FakeScanSources* sources = nullptr;
        return scriptedRouterServices(clock, router, signIns, &sources);
    }

    QCoro::Task<> run() {
        return runAppBlockTest(services(), [this](const QStringList& items) { lines.append(items.join(u' ')); });
    }

    ManualClock clock;
    std::shared_ptr<ScriptedRouter> router = std::make_shared<ScriptedRouter>();
    MemorySignInStore signIns;
    QStringList lines;
};

TEST_F(AppBlockTest, BlocksAndUnblocksAfterTheDelay) {
    router->reading.blocked = QSet<QString>{QStringLiteral("aa:00:00:00:00:07")};
    qputenv("CV_DELAY", "2.5");
    QCoro::Task<> mode = run();
    EXPECT_EQ(lines, QStringList{QStringLiteral("after scan: router blocked list = [\"aa:00:00:00:00:07\"]")});
    clock.advance(2499ms);
    EXPECT_EQ(lines.size(), 1);
    clock.advance(1ms);
    runTask(std::move(mode));
    EXPECT_EQ(lines.mid(1), (QStringList{QStringLiteral("block: OK "), QStringLiteral("unblock: OK ")}));
    // "block <mac> <name>" and "unblock <mac>".
    EXPECT_EQ(router->calls.filter(QStringLiteral("block 02:00:00:00:00:01")).size(), 2);
    // The dummy's block was recorded and is gone again.
    EXPECT_EQ(loadHistory(homeGatewayMAC).blocks, (QMap<QString, BlockEntry>()));
}

TEST_F(AppBlockTest, UnblockIsOKOnlyWhenTheUnblockSucceeded) {
    const QString needsSignIn =
        QStringLiteral("Add your router's sign-in in Settings (Ctrl+,) to block devices.");
    signIns.signIns.clear();
    runTask(run());
    EXPECT_EQ(lines, (QStringList{QStringLiteral("after scan: router blocked list = []"),
                                  QStringLiteral("block: FAILED ") + needsSignIn,
                                  QStringLiteral("unblock: FAILED ") + needsSignIn}));

    lines.clear();
    signIns.signIns.insert(homeGatewayMAC, RouterSignIn{QStringLiteral("admin"), QStringLiteral("pw")});
    router->changeFailures = {std::nullopt, RouterError::unexpected(QStringLiteral("The rule is locked."))};
    runTask(run());
    EXPECT_EQ(lines.mid(1), (QStringList{QStringLiteral("block: OK "),
                                         QStringLiteral("unblock: FAILED The rule is locked.")}));
}

// A change the router made whose list could not be read back shows the old list: the line says
// why instead of leaving the reason empty.
TEST_F(AppBlockTest, AFailedReadBackGivesItsReason) {
    const QString unreadable = QStringLiteral("Unexpected reply from the router (500).");
    router->readBackFailures = {RouterError::unexpected(unreadable)};
    runTask(run());
    EXPECT_EQ(lines.mid(1), (QStringList{QStringLiteral("block: FAILED ") + unreadable,
                                         QStringLiteral("unblock: OK ")}));

    lines.clear();
    router->readBackFailures = {std::nullopt, RouterError::unexpected(unreadable)};
    runTask(run());
    EXPECT_EQ(lines.mid(1), (QStringList{QStringLiteral("block: OK "),
                                         QStringLiteral("unblock: FAILED ") + unreadable}));
}

// A data folder that cannot be written: the lines stay as they are, the block is refused because
// its record cannot be kept, and one warning on standard error names the folder and the reason.
TEST_F(AppBlockTest, AFolderThatCannotBeWrittenIsWarnedOfOnce) {
    SmallFilesystem disk(appSupportPath(), 1024 * 1024);
    VELMORA_REQUIRE_MOUNT(disk);
    disk.setReadOnly(true);
    QStringList warnings;
    runTask(runAppBlockTest(
        services(), [this](const QStringList& items) { lines.append(items.join(u' ')); },
        [&](const QStringList& items) { warnings.append(items.join(u' ')); }));
    const QString networks = appSupportPath() + QStringLiteral("/networks");
    const QString why = QStringLiteral("Read-only file system");
    EXPECT_EQ(lines.mid(1, 1),
              QStringList{QStringLiteral("block: FAILED The device wasn't blocked, because its block "
                                         "couldn't be saved: ") +
                          why + QStringLiteral(" (") + networks + QStringLiteral(").")});
    EXPECT_EQ(warnings, QStringList{QStringLiteral("warning: can't write to ") + networks +
                                    QStringLiteral(": ") + why});
    EXPECT_FALSE(router->calls.contains(QStringLiteral("block 02:00:00:00:00:01 02:00:00:00:00:01")));
    EXPECT_TRUE(router->blocked.isEmpty());

    // A writable folder gives no warning.
    disk.setReadOnly(false);
    warnings.clear();
    lines.clear();
    runTask(runAppBlockTest(
        services(), [this](const QStringList& items) { lines.append(items.join(u' ')); },
        [&](const QStringList& items) { warnings.append(items.join(u' ')); }));
    EXPECT_EQ(lines.mid(1), (QStringList{QStringLiteral("block: OK "), QStringLiteral("unblock: OK ")}));
    EXPECT_TRUE(warnings.isEmpty());
}

}  // namespace
}  // namespace velmora::test
