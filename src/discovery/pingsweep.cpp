#include "discovery/pingsweep.h"

#include "discovery/icmpecho.h"
#include "model/addresses.h"

#include <thread>

#include <unistd.h>

namespace velmora {

namespace {

using std::chrono::steady_clock;

// A short breather after every 64 requests keeps the switch and the receive buffer from
// overflowing on a wide subnet.
constexpr qsizetype burstLength = 64;
constexpr auto burstPause = std::chrono::milliseconds(3);
constexpr auto idleNap = std::chrono::milliseconds(20);

void sendRound(EchoSocket& socket, const QList<std::uint32_t>& hosts, QSet<QString>& answered) {
    const auto identifier = std::uint16_t(::getpid() & 0xFFFF);
    for (qsizetype index = 0; index < hosts.size(); ++index) {
        socket.send(hosts[index], buildEchoRequest(identifier, std::uint16_t(index & 0xFFFF)));
        if (index % burstLength == burstLength - 1)
            std::this_thread::sleep_for(burstPause);
        drainEchoReplies(socket, steady_clock::now(), answered);
    }
}

}  // namespace

void drainEchoReplies(EchoSocket& socket, steady_clock::time_point deadline,
                      QSet<QString>& answered) {
    for (;;) {
        std::optional<EchoSocket::Datagram> datagram =
            socket.receivesReplies() ? socket.receive() : std::nullopt;
        if (!datagram) {
            if (steady_clock::now() >= deadline)
                return;
            std::this_thread::sleep_for(idleNap);
            continue;
        }
        if (isEchoReply(datagram->bytes))
            answered.insert(formatIPv4(datagram->sender));
    }
}

QSet<QString> pingSweep(const QList<std::uint32_t>& hosts, std::chrono::milliseconds wait) {
    return pingSweep(hosts, wait, EchoSocket::openBest());
}

QSet<QString> pingSweep(const QList<std::uint32_t>& hosts, std::chrono::milliseconds wait,
                        std::optional<EchoSocket> socket) {
    QSet<QString> answered;
    if (!socket)
        return answered;

    sendRound(*socket, hosts, answered);
    drainEchoReplies(*socket, steady_clock::now() + wait, answered);

    QList<std::uint32_t> silent;
    for (std::uint32_t host : hosts) {
        if (!answered.contains(formatIPv4(host)))
            silent.append(host);
    }
    sendRound(*socket, silent, answered);
    drainEchoReplies(*socket, steady_clock::now() + wait, answered);
    return answered;
}

}  // namespace velmora
