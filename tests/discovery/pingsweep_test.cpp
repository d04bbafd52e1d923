// The sweep's rounds, pacing and socket handling against a LAN of scripted hosts behind fake
// echo sockets, on a clock that moves only while the sweep naps.
#include "discovery/icmpecho.h"
#include "discovery/pingsweep.h"
#include "model/addresses.h"
#include "support/manualclock.h"

#include <QHash>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::ManualBlockingClock;
using Kind = EchoSocket::Kind;

// What one fake socket delivers: the datagram and when it arrives.
struct Arrival {
    std::chrono::milliseconds at;
    EchoSocket::Datagram datagram;
};

// A LAN whose hosts answer the requests a test scripts, with a short delay. Every socket it
// opens is of the kind asked and takes `capacity` requests before reporting a full buffer.
class FakeEchoLan final : public EchoSockets {
public:
    struct Send {
        int socket;
        std::uint32_t address;
        QByteArray message;
        std::chrono::milliseconds at;
    };

    explicit FakeEchoLan(ManualBlockingClock& clock) : m_clock(clock) {}

    int capacity = std::numeric_limits<int>::max();
    bool opensMoreSockets = true;
    // The machine's neighbour table: room for this many addresses being resolved. A live host's
    // entry stays; an absent host's clears `entryLifetime` after the request that made it. A
    // request that needs a new entry while there is no room is refused and never sent.
    int neighbourRoom = std::numeric_limits<int>::max();
    std::chrono::milliseconds entryLifetime = 3000ms;

    // The host answers its nth request (1: the first round's, 2: only the second round's) after
    // `delay`.
    void answers(std::uint32_t address, int request, std::chrono::milliseconds delay = 5ms) {
        m_answers[address] = {request, delay};
    }
    // An echo reply from an address nobody asked, arriving on every socket at that time.
    void unaskedReply(std::uint32_t address, std::chrono::milliseconds at) {
        m_unasked.push_back({at, {echoReply(), address}});
    }

    std::unique_ptr<EchoSocket> open(Kind kind) override;

    const std::vector<Send>& sends() const { return m_sends; }
    int socketsOpened() const { return int(m_queues.size()); }

private:
    class Socket;

    QByteArray echoReply() const {
        QByteArray reply = buildEchoRequest(1, 1);
        reply[0] = 0;
        if (m_kind == Kind::Raw) {
            QByteArray ipHeader(20, '\0');
            ipHeader[0] = 0x45;
            reply.prepend(ipHeader);
        }
        return reply;
    }

    EchoSocket::SendResult send(int socket, std::uint32_t address, const QByteArray& message) {
        if (m_sentBy[socket] == capacity)
            return EchoSocket::SendResult::BufferFull;
        if (!makesNeighbourEntry(address))
            return EchoSocket::SendResult::NoRoom;
        ++m_sentBy[socket];
        m_sends.push_back({socket, address, message, m_clock.elapsed()});
        const int request = ++m_requestsTo[address];
        const Answer answer = m_answers.value(address);
        if (m_kind != Kind::UdpWakeUp && answer.request == request) {
            const Arrival reply{m_clock.elapsed() + answer.delay, {echoReply(), address}};
            // A datagram socket gets the replies to its own requests, raw ones all get a copy.
            for (int target = 0; target < socketsOpened(); ++target) {
                if (m_kind == Kind::Raw || target == socket)
                    m_queues[target].push_back(reply);
            }
        }
        return EchoSocket::SendResult::Sent;
    }

    bool makesNeighbourEntry(std::uint32_t address) {
        for (auto entry = m_neighbours.begin(); entry != m_neighbours.end();) {
            const bool cleared = !m_answers.contains(entry.key()) &&
                                 m_clock.elapsed() - entry.value() >= entryLifetime;
            entry = cleared ? m_neighbours.erase(entry) : std::next(entry);
        }
        if (m_neighbours.contains(address))
            return true;
        if (m_neighbours.size() >= neighbourRoom)
            return false;
        m_neighbours.insert(address, m_clock.elapsed());
        return true;
    }

    std::optional<EchoSocket::Datagram> receive(int socket) {
        std::vector<Arrival>& queue = m_queues[socket];
        for (auto arrival = queue.begin(); arrival != queue.end(); ++arrival) {
            if (arrival->at <= m_clock.elapsed()) {
                EchoSocket::Datagram datagram = arrival->datagram;
                queue.erase(arrival);
                return datagram;
            }
        }
        return std::nullopt;
    }

    struct Answer {
        int request = 0;
        std::chrono::milliseconds delay{};
    };

    ManualBlockingClock& m_clock;
    Kind m_kind = Kind::Datagram;
    QHash<std::uint32_t, Answer> m_answers;
    QHash<std::uint32_t, int> m_requestsTo;
    QHash<std::uint32_t, std::chrono::milliseconds> m_neighbours;  // address: made at
    std::vector<Arrival> m_unasked;
    std::vector<Send> m_sends;
    std::vector<std::vector<Arrival>> m_queues;
    std::vector<int> m_sentBy;
};

class FakeEchoLan::Socket final : public EchoSocket {
public:
    Socket(FakeEchoLan& lan, int index) : m_lan(lan), m_index(index) {}
    Kind kind() const override { return m_lan.m_kind; }
    SendResult send(std::uint32_t address, const QByteArray& message) override {
        return m_lan.send(m_index, address, message);
    }
    std::optional<Datagram> receive() override { return m_lan.receive(m_index); }

private:
    FakeEchoLan& m_lan;
    int m_index;
};

std::unique_ptr<EchoSocket> FakeEchoLan::open(Kind kind) {
    if (!m_queues.empty() && (!opensMoreSockets || kind != m_kind))
        return nullptr;
    m_kind = kind;
    m_queues.push_back(kind == Kind::UdpWakeUp ? std::vector<Arrival>{} : m_unasked);
    m_sentBy.push_back(0);
    return std::make_unique<Socket>(*this, socketsOpened() - 1);
}

// 10.1.0.0 + index: the hosts of a test's list.
std::uint32_t host(int index) {
    return *parseIPv4(u"10.1.0.0") + std::uint32_t(index);
}

QList<std::uint32_t> hosts(int count) {
    QList<std::uint32_t> list;
    for (int index = 0; index < count; ++index)
        list.append(host(index));
    return list;
}

QSet<QString> dotted(const QList<std::uint32_t>& addresses) {
    QSet<QString> texts;
    for (std::uint32_t address : addresses)
        texts.insert(formatIPv4(address));
    return texts;
}

QSet<QString> sweep(FakeEchoLan& lan, ManualBlockingClock& clock, const QList<std::uint32_t>& list,
                    Kind kind = Kind::Datagram) {
    return pingSweep(list, 1500ms, lan.open(kind), lan, clock);
}

class PingSweepTest : public ::testing::Test {
protected:
    ManualBlockingClock clock;
    FakeEchoLan lan{clock};
};

TEST_F(PingSweepTest, AsksOnlyTheSilentHostsAgainWithSequenceNumbersFromZero) {
    lan.answers(host(0), 1);
    lan.answers(host(1), 2);  // misses the first request
    lan.answers(host(3), 1);  // host(2) never answers

    EXPECT_EQ(sweep(lan, clock, hosts(4)), dotted({host(0), host(1), host(3)}));

    struct Expected {
        std::uint32_t address;
        std::uint16_t sequence;
    };
    const std::vector<Expected> expected{{host(0), 0}, {host(1), 1}, {host(2), 2},
                                         {host(3), 3}, {host(1), 0}, {host(2), 1}};
    ASSERT_EQ(lan.sends().size(), expected.size());
    const auto identifier = std::uint16_t(::getpid() & 0xFFFF);
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(lan.sends()[index].address, expected[index].address) << index;
        EXPECT_EQ(lan.sends()[index].message,
                  buildEchoRequest(identifier, expected[index].sequence))
            << index;
    }
    // The second round follows the first window; the sweep ends after the second.
    EXPECT_EQ(lan.sends()[4].at, 1500ms);
    EXPECT_GE(clock.elapsed(), 3000ms);
    EXPECT_LT(clock.elapsed(), 3050ms);
}

TEST_F(PingSweepTest, PausesAfterEvery64Sends) {
    sweep(lan, clock, hosts(130));
    ASSERT_EQ(lan.sends().size(), 260u);
    for (std::size_t index = 0; index < 130; ++index) {
        const auto pausesBefore = std::chrono::milliseconds(3 * (index / 64));
        EXPECT_EQ(lan.sends()[index].at, pausesBefore) << index;
        EXPECT_EQ(lan.sends()[130 + index].at - lan.sends()[130].at, pausesBefore) << index;
    }
}

TEST_F(PingSweepTest, KeepsRepliesFromAddressesNotAsked) {
    const std::uint32_t outsider = *parseIPv4(u"192.0.2.7");
    const std::uint32_t lateOutsider = *parseIPv4(u"192.0.2.8");
    lan.unaskedReply(outsider, 100ms);
    lan.unaskedReply(lateOutsider, 2900ms);
    lan.answers(host(0), 1);
    EXPECT_EQ(sweep(lan, clock, hosts(2)), dotted({host(0), outsider, lateOutsider}));
}

TEST_F(PingSweepTest, WaitsBothWindowsWithNothingToSend) {
    EXPECT_TRUE(sweep(lan, clock, {}).isEmpty());
    EXPECT_TRUE(lan.sends().empty());
    EXPECT_EQ(clock.elapsed(), 3000ms);
}

TEST_F(PingSweepTest, WithoutASocketReturnsNothingAtOnce) {
    EXPECT_TRUE(pingSweep(hosts(3), 1500ms, nullptr, lan, clock).isEmpty());
    EXPECT_EQ(clock.elapsed(), 0ms);
}

// Requests waiting for their neighbours fill a socket's send buffer: the request that found it
// full and the rest go out through a fresh socket of the same kind, and every socket is read
// until the end, so a late reply to a request of the first socket still counts.
struct FullBufferCase {
    const char* name;
    Kind kind;
    bool expectsAnswers;
    int socketsOpened;  // nobody answers the UDP kind, so its second round is as long as the first
};

void PrintTo(const FullBufferCase& fullBufferCase, std::ostream* out) {
    *out << fullBufferCase.name;
}

class PingSweepFullBufferTest : public PingSweepTest,
                                public ::testing::WithParamInterface<FullBufferCase> {};

TEST_P(PingSweepFullBufferTest, MovesOnToAFreshSocketOfTheSameKind) {
    lan.capacity = 50;
    const QList<std::uint32_t> list = hosts(120);
    for (std::uint32_t address : list)
        lan.answers(address, 1);
    lan.answers(host(0), 1, 2000ms);  // reaches the first socket in the second window

    const QSet<QString> answered = sweep(lan, clock, list, GetParam().kind);

    EXPECT_EQ(answered, GetParam().expectsAnswers ? dotted(list) : QSet<QString>{});
    EXPECT_EQ(lan.socketsOpened(), GetParam().socketsOpened);
    std::vector<std::uint32_t> firstRound;
    for (const FakeEchoLan::Send& send : lan.sends()) {
        if (firstRound.size() < std::size_t(list.size()))
            firstRound.push_back(send.address);
    }
    EXPECT_EQ(firstRound, std::vector<std::uint32_t>(list.cbegin(), list.cend()));
    EXPECT_EQ(lan.sends()[49].socket, 0);
    EXPECT_EQ(lan.sends()[50].socket, 1);
    EXPECT_EQ(lan.sends()[100].socket, 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PingSweepFullBufferTest,
                         ::testing::Values(FullBufferCase{"IcmpDatagram", Kind::Datagram, true, 3},
                                           FullBufferCase{"RawIcmp", Kind::Raw, true, 3},
                                           FullBufferCase{"UdpWakeUp", Kind::UdpWakeUp, false, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PingSweepTest, OpensABoundedNumberOfSockets) {
    struct Case {
        bool opensMoreSockets;
        int socketsOpened;
    };
    for (const Case& expected : {Case{true, maxSweepSockets}, Case{false, 1}}) {
        ManualBlockingClock caseClock;
        FakeEchoLan caseLan(caseClock);
        caseLan.capacity = 10;
        caseLan.opensMoreSockets = expected.opensMoreSockets;
        sweep(caseLan, caseClock, hosts(300));
        EXPECT_EQ(caseLan.socketsOpened(), expected.socketsOpened);
        // The requests that found every buffer full are dropped; the windows stay as they are.
        EXPECT_EQ(caseLan.sends().size(), std::size_t(10 * expected.socketsOpened));
        EXPECT_GE(caseClock.elapsed(), 3000ms);
    }
}

// A wide subnet beside other neighbours: the table has room for 400 of its 1,021 addresses. The
// requests go out as room comes, each batch once the silent entries of the one before have
// cleared, so every host is still asked in order, the silent ones once more, and every live
// one is found.
class PingSweepNeighbourRoomTest : public PingSweepTest,
                                   public ::testing::WithParamInterface<Kind> {};

TEST_P(PingSweepNeighbourRoomTest, SendsInBatchesThatFitTheTable) {
    lan.neighbourRoom = 400;
    const QList<std::uint32_t> list = hosts(1021);
    const QList<std::uint32_t> live{host(0), host(399), host(400), host(700), host(1020)};
    for (std::uint32_t address : live)
        lan.answers(address, 1);

    const QSet<QString> answered = sweep(lan, clock, list, GetParam());

    const bool replies = GetParam() != Kind::UdpWakeUp;
    EXPECT_EQ(answered, replies ? dotted(live) : QSet<QString>{});
    const std::size_t asked = std::size_t(list.size() - (replies ? live.size() : 0));
    ASSERT_EQ(lan.sends().size(), std::size_t(list.size()) + asked);
    const auto identifier = std::uint16_t(::getpid() & 0xFFFF);
    for (int index = 0; index < list.size(); ++index) {
        EXPECT_EQ(lan.sends()[index].address, list[index]) << index;
        EXPECT_EQ(lan.sends()[index].message, buildEchoRequest(identifier, std::uint16_t(index)))
            << index;
    }
    // The first refused request waited for the first batch's silent entries, no longer.
    EXPECT_LT(lan.sends()[399].at, 50ms);
    EXPECT_GE(lan.sends()[400].at, 3000ms);
    EXPECT_LT(lan.sends()[400].at, 3100ms);
    // In the second round a host whose entry still stands goes out at once, ahead of those
    // that wait for room.
    const auto secondRound = lan.sends().begin() + list.size();
    const auto lastHostAgain =
        std::find_if(secondRound, lan.sends().end(),
                     [](const FakeEchoLan::Send& send) { return send.address == host(1019); });
    ASSERT_NE(lastHostAgain, lan.sends().end());
    EXPECT_LT(lastHostAgain->at - secondRound->at, 50ms);
    // The second window follows the last request.
    EXPECT_GE(clock.elapsed() - lan.sends().back().at, 1500ms);
    EXPECT_LT(clock.elapsed() - lan.sends().back().at, 1550ms);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PingSweepNeighbourRoomTest,
                         ::testing::Values(Kind::Datagram, Kind::UdpWakeUp),
                         [](const auto& info) { return echoSocketKindName(info.param); });

// A table that others keep full: the sweep waits for room once, then sends what it can and keeps
// its windows, instead of waiting again for every host.
TEST_F(PingSweepTest, StopsWaitingForATableThatStaysFull) {
    lan.neighbourRoom = 0;
    lan.answers(host(7), 1);
    EXPECT_TRUE(sweep(lan, clock, hosts(300)).isEmpty());
    EXPECT_TRUE(lan.sends().empty());
    EXPECT_GE(clock.elapsed(), 5000ms + 3000ms);
    EXPECT_LT(clock.elapsed(), 5000ms + 3000ms + 100ms);
}

}  // namespace
}  // namespace velmora
