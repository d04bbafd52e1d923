#include "platform/interfacecounters.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(InterfaceByteCountersTest, ReadsAnExistingInterface) {
    // Every network namespace has a loopback interface; reading it sends nothing.
    EXPECT_TRUE(interfaceByteCounters(QStringLiteral("lo")).has_value());
    EXPECT_EQ(interfaceByteCounters(QStringLiteral("nosuch0")), std::nullopt);
}

TEST(InterfaceByteCountersTest, RefusesNamesThatAreNoInterfaceName) {
    // Each of these would reach a readable folder if it were pasted into the path.
    for (const char* name : {"../net/lo", "lo/../lo", "./lo", ".", "..", "", "lo ", "averylongname012"})
        EXPECT_EQ(interfaceByteCounters(QString::fromLatin1(name)), std::nullopt) << name;
}

}  // namespace
}  // namespace velmora
