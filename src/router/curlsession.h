#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>

#include <chrono>
#include <map>
#include <optional>
#include <set>

namespace velmora {

// One HTTP/1.1 exchange as RouterHTTP puts it on the wire: everything already decided (address,
// header fields, body); the session only carries it out.
struct WireRequest {
    QByteArray method;
    // The whole address, fully encoded; it goes out as it stands (no dot segments are removed).
    QByteArray url;
    // Test seam: the connection goes to 127.0.0.1 on this port, while the address, the Host field
    // and everything else stay those of `url`.
    std::optional<quint16> loopbackPort;
    QList<QPair<QByteArray, QByteArray>> fields;
    // Sent with its length, also when empty; none sends no body at all.
    std::optional<QByteArray> body;
    std::chrono::milliseconds limit{0};
    // The peer's certificate is taken as presented (the router's own, often self-signed); else
    // it is verified against the system's authorities and the host name.
    bool acceptCertificate = false;
    // Opened on a connection of its own, never on one kept from an earlier exchange: a kept
    // connection may be one the router closed while it stood idle, and such a request would
    // fail without having reached the router.
    bool freshConnection = false;
    // A reply body longer than this is not read.
    qint64 maximumReplySize = 0;
};

struct WireReply {
    enum class Outcome { replied, failed, timedOut, tooLarge };
    Outcome outcome = Outcome::failed;
    // Whether the request went out on a connection, wholly or in part: the router may have acted
    // on it even though no reply came.
    bool sent = false;
    // Why no reply came (the transport's own words), for failed.
    QString failure;
    int status = 0;
    QByteArray data;
    // The reply's header fields in the order received, names spelt as received.
    QList<QPair<QByteArray, QByteArray>> headers;
};

// The transport under RouterHTTP: libcurl's multi interface driven by the Qt event loop of the
// thread the session lives on (socket notifiers and one timer), so every exchange is a coroutine
// that never blocks that thread. Connections are kept alive between exchanges of one session,
// as are TLS sessions, and never shared with another session.
//
// Each request reaches the router at most once. libcurl itself sends a request again on a fresh
// connection when a kept-alive one dies before the first reply byte, which is exactly what a
// router does that applies a change and then restarts its web service; a change would then be
// made twice and only the second answer seen. Here a request that was put on a connection once
// is never put on another: the exchange fails instead, with `sent` set.
//
// Lives on one thread and is used from tasks on that thread. Dropping the session ends its
// exchanges still running; their tasks are not resumed.
class CurlSession : public QObject {
public:
    CurlSession();
    ~CurlSession() override;

    QCoro::Task<WireReply> exchange(WireRequest request);

private:
    struct Transfer;
    struct SocketWatch;
    friend struct Transfer;

    static int onSocket(void* easy, int socket, int what, void* session, void* socketData);
    static int onTimer(void* multi, long milliseconds, void* session);
    void watch(int socket, int what);
    void act(int socket, int events);
    void finishDone();
    void detach(Transfer* transfer);

    void* m_multi = nullptr;
    void* m_share = nullptr;
    QTimer m_timer;
    std::map<int, SocketWatch*> m_sockets;
    std::set<Transfer*> m_transfers;
};

}  // namespace velmora
