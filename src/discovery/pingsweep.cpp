#include "discovery/pingsweep.h"

#include "discovery/icmpecho.h"
#include "model/addresses.h"

#include <unistd.h>

#include <vector>

namespace velmora {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

// A short breather after every 64 requests keeps the switch and the receive buffer from
// overflowing on a wide subnet.
constexpr qsizetype burstLength = 64;
constexpr auto burstPause = std::chrono::milliseconds(3);
constexpr auto idleNap = std::chrono::milliseconds(20);

// The kernel keeps a neighbour entry for every address it resolves, in one table for the whole
// machine (all its namespaces, containers and interfaces: net.ipv4.neigh.default.gc_thresh3,
// 1,024 entries stock), and refuses a request that needs a new entry while the table is full.
// A /22 needs 1,021 at once, so beside anyone else's entries its last requests find no room.
// The entry of an address that does not answer clears about 3 s after its request (three
// probes a second apart); so the requests go out in batches that fit, the refused ones being
// tried again, while replies are read, once the earlier batch's silent entries have cleared.
constexpr auto roomRetry = std::chrono::milliseconds(50);
// Well past the time entries take to clear: a table that stays full longer is held by others,
// and the sweep stops waiting for it.
constexpr auto roomWaitLimit = std::chrono::seconds(5);

// The sockets of one sweep, all of one kind, open until the last reply has been collected.
// A request to an address whose neighbour is not resolved yet stays charged to its socket's send
// buffer until the neighbour answers or gives up, about 3 s for an absent host, so a wide subnet
// fills one socket after another: on a stock kernel a datagram or UDP socket holds 256 such
// requests and a raw one 512, while a /22's two rounds leave about 2,040 waiting at once.
// Datagram sockets each get the replies to their own requests, raw sockets all get a copy of
// every reply; the answer set counts an address once.
class EchoSocketPool {
public:
    EchoSocketPool(std::unique_ptr<EchoSocket> first, EchoSockets& opener) : m_opener(opener) {
        m_sockets.push_back(std::move(first));
    }

    bool receivesReplies() const { return m_sockets.front()->receivesReplies(); }

    // Sends through the newest socket, moving on to a fresh one when its buffer is full.
    EchoSocket::SendResult send(std::uint32_t address, const QByteArray& message) {
        for (;;) {
            const EchoSocket::SendResult result = m_sockets.back()->send(address, message);
            if (result != EchoSocket::SendResult::BufferFull ||
                m_sockets.size() >= std::size_t(maxSweepSockets))
                return result;
            std::unique_ptr<EchoSocket> fresh = m_opener.open(m_sockets.front()->kind());
            if (!fresh)
                return result;
            m_sockets.push_back(std::move(fresh));
        }
    }

    std::optional<EchoSocket::Datagram> receive() {
        for (const std::unique_ptr<EchoSocket>& socket : m_sockets) {
            if (std::optional<EchoSocket::Datagram> datagram = socket->receive())
                return datagram;
        }
        return std::nullopt;
    }

private:
    EchoSockets& m_opener;
    std::vector<std::unique_ptr<EchoSocket>> m_sockets;
};

class Sweep {
public:
    Sweep(std::unique_ptr<EchoSocket> socket, EchoSockets& moreSockets, BlockingClock& clock)
        : m_sockets(std::move(socket), moreSockets), m_clock(clock) {}

    // One request per host, sequence numbers counting from 0, reading waiting replies after
    // every send. A request that finds no room in the neighbour table is set aside and the round
    // goes on (the later hosts may still have entries); the set-aside ones then go out in order
    // as room comes.
    void sendRound(const QList<std::uint32_t>& hosts) {
        const auto identifier = std::uint16_t(::getpid() & 0xFFFF);
        const auto request = [&](qsizetype index) {
            return buildEchoRequest(identifier, std::uint16_t(index & 0xFFFF));
        };
        QList<qsizetype> setAside;
        for (qsizetype index = 0; index < hosts.size(); ++index) {
            if (m_sockets.send(hosts[index], request(index)) == EchoSocket::SendResult::NoRoom &&
                m_waitsForRoom)
                setAside.append(index);
            afterSend(index);
        }
        for (qsizetype position = 0; position < setAside.size(); ++position) {
            sendWhenRoom(hosts[setAside[position]], request(setAside[position]));
            afterSend(position);
        }
    }

    // The breather after every 64th request of a pass, then the replies already waiting.
    void afterSend(qsizetype position) {
        if (position % burstLength == burstLength - 1)
            m_clock.sleep(burstPause);
        collectUntil(m_clock.now());
    }

    // Waits for room in the neighbour table while reading replies. Once the table has refused a
    // request for `roomWaitLimit`, the sweep waits no more: refused requests are then lost like
    // any failed send, and that host simply does not answer.
    void sendWhenRoom(std::uint32_t address, const QByteArray& message) {
        const TimePoint firstTry = m_clock.now();
        while (m_sockets.send(address, message) == EchoSocket::SendResult::NoRoom &&
               m_waitsForRoom) {
            if (m_clock.now() - firstTry >= roomWaitLimit) {
                m_waitsForRoom = false;
                return;
            }
            collectUntil(m_clock.now() + roomRetry);
        }
    }

    // Adds the senders of waiting echo replies; when nothing is waiting it naps until
    // `deadline`, and returns at once when the deadline has passed.
    void collectUntil(TimePoint deadline) {
        for (;;) {
            // Read also where no reply can come: the errors reported about the requests must not
            // pile up.
            std::optional<EchoSocket::Datagram> datagram = m_sockets.receive();
            if (!datagram) {
                if (m_clock.now() >= deadline)
                    return;
                m_clock.sleep(idleNap);
                continue;
            }
            if (m_sockets.receivesReplies() && isEchoReply(datagram->bytes))
                m_answered.insert(formatIPv4(datagram->sender));
        }
    }

    void collectFor(std::chrono::milliseconds wait) { collectUntil(m_clock.now() + wait); }

    QList<std::uint32_t> silentHosts(const QList<std::uint32_t>& hosts) const {
        QList<std::uint32_t> silent;
        for (std::uint32_t host : hosts) {
            if (!m_answered.contains(formatIPv4(host)))
                silent.append(host);
        }
        return silent;
    }

    QSet<QString> answered() const { return m_answered; }

private:
    EchoSocketPool m_sockets;
    BlockingClock& m_clock;
    QSet<QString> m_answered;
    bool m_waitsForRoom = true;
};

}  // namespace

QSet<QString> pingSweep(const QList<std::uint32_t>& hosts, std::chrono::milliseconds wait) {
    EchoSockets& sockets = EchoSockets::system();
    return pingSweep(hosts, wait, sockets.openBest(), sockets, BlockingClock::system());
}

QSet<QString> pingSweep(const QList<std::uint32_t>& hosts, std::chrono::milliseconds wait,
                        std::unique_ptr<EchoSocket> socket, EchoSockets& moreSockets,
                        BlockingClock& clock) {
    if (!socket)
        return {};
    Sweep sweep(std::move(socket), moreSockets, clock);
    sweep.sendRound(hosts);
    sweep.collectFor(wait);
    sweep.sendRound(sweep.silentHosts(hosts));
    sweep.collectFor(wait);
    return sweep.answered();
}

}  // namespace velmora
