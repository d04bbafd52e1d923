/*
 * Logs three statuses and one block error, then reads the router log back as a whole and checks
 * each line's text and order.
 */
#include "monitor/monitorlog.h"

#include "router/routerlog.h"
#include "support/temphome.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using MonitorLogTest = test::TempHomeTest;

QString readLog() {
    return test::fileText(routerLogPath());
}

TEST_F(MonitorLogTest, EveryStatusAssignmentAndBlockErrorIsOneLine) {
    const QDateTime at(QDate(2025, 6, 1), QTime(12, 0, 5), Qt::UTC);
    logRouterStatus(QStringLiteral("Saved to keyring."), at);
    logRouterStatus(QStringLiteral("Saved to keyring."), at);
    logRouterStatus(QString(), at);
    logBlockError(QStringLiteral("The router is unreachable."));
    const QStringList lines = readLog().split(u'\n');
    // Four entries give five parts, because the newline ending the last entry leaves an empty
    // string after it.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("2025-06-01T12:00:05Z  Saved to keyring."));
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_EQ(lines[2], QStringLiteral("2025-06-01T12:00:05Z  "));
    // No time is passed to logBlockError, so only the line's end can be compared.
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("BLOCK ERROR: The router is unreachable.")));
    EXPECT_EQ(lines[4], QString());
}

}  // namespace
}  // namespace velmora
