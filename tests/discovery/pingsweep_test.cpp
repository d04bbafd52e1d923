#include "discovery/pingsweep.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;

TEST(PingSweepTest, WaitsBothCollectionWindowsEvenWithNothingToSend) {
    auto socket = EchoSocket::open(EchoSocket::Kind::UdpWakeUp);
    ASSERT_TRUE(socket);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(pingSweep({}, 60ms, std::move(socket)).isEmpty());
    EXPECT_GE(std::chrono::steady_clock::now() - started, 120ms);
}

TEST(PingSweepTest, WithoutASocketReturnsNothingAtOnce) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(pingSweep({0x7F000001}, 10s, std::nullopt).isEmpty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace
}  // namespace velmora
