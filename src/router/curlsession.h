#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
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
    // A read that nothing can change (GET, HEAD): when it rode a kept connection that the router
    // closed or reset before any byte of the reply, it goes out once more on a new connection.
    // The router's idle time-out races such a request; a read fails only when the router really
    // does not answer.
    bool mayRepeat = false;
    // A reply body longer than this is not read.
    qint64 maximumReplySize = 0;
    // A reply with more header fields than this is not read.
    int maximumHeaderFields = 0;
};

struct WireReply {
    enum class Outcome { replied, failed, timedOut, tooLarge, tooManyFields, cancelled };
    Outcome outcome = Outcome::failed;
    // Whether the request went out on a connection, wholly or in part: the router may have acted
    // on it even though no reply came.
    bool sent = false;
    // Why no reply came (the transport's own words), for failed and cancelled.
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
// Each change reaches the router at most once. libcurl itself sends a request again on a fresh
// connection when a kept-alive one dies before the first reply byte, which is exactly what a
// router does that applies a change and then restarts its web service; a change would then be
// made twice and only the second answer seen. Here libcurl never repeats a request: an exchange
// whose connection failed fails, with `sent` set, except a read (`mayRepeat`) that the router
// left unanswered on a kept connection, which the session itself sends once more.
//
// Host names are looked up by libcurl's resolver thread; a lookup the name server never answers
// is left to end on its own, so neither the time limit nor the end of an exchange waits for it.
//
// Lives on one thread and is used from tasks on that thread. Dropping the session cancels its
// exchanges still running: each is resumed, before the session is gone, with `cancelled`.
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
    bool start(Transfer& transfer, const WireRequest& request);
    void watch(int socket, int what);
    void act(int socket, int events);
    void finishDone();
    void resumeFinished();
    void forget(Transfer* transfer);

    void* m_multi = nullptr;
    void* m_share = nullptr;
    QTimer m_timer;
    std::map<int, SocketWatch*> m_sockets;
    // Exchanges on the wire.
    std::set<Transfer*> m_transfers;
    // Exchanges that ended and whose tasks are to be resumed from the event loop.
    std::deque<Transfer*> m_finished;
    bool m_resumeQueued = false;
    bool m_closed = false;
    // Expires with the session: a resumed task may drop it.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};

}  // namespace velmora
