#include "router/curlsession.h"

#include "router/replyhead.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QSocketNotifier>

#include <curl/curl.h>

#include <algorithm>
#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

namespace velmora {

namespace {

bool curlReady() {
    // Once per process, before the first handle; never undone (handles may live to the end).
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// What libcurl says when a connection ends with nothing read, where it says nothing itself.
const QString emptyReplyText = QStringLiteral("Empty reply from server");
const QString cancelledText = QStringLiteral("The request was cancelled.");

}  // namespace

struct CurlSession::SocketWatch {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
};

struct CurlSession::Transfer {
    // Set while the session holds the transfer: on the wire or finished and not yet resumed.
    CurlSession* session = nullptr;
    CURL* easy = nullptr;
    curl_slist* fields = nullptr;
    curl_slist* connectTo = nullptr;
    QByteArray url;
    QByteArray method;
    QByteArray body;
    qint64 maximumReplySize = 0;
    int maximumHeaderFields = 0;
    char errorText[CURL_ERROR_SIZE] = {};
    // How often libcurl was about to put the request on a connection.
    int sends = 0;
    // The failure that made libcurl want to send again, kept before its next words replace it.
    QString firstFailure;
    bool tooLarge = false;
    bool tooManyFields = false;
    // The request rode a kept connection that died before any byte of the reply came.
    bool unansweredOnKeptConnection = false;
    WireReply reply;
    bool done = false;
    std::coroutine_handle<> waiter;

    ~Transfer() {
        if (session)
            session->forget(this);
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(fields);
        curl_slist_free_all(connectTo);
    }

    void cancel() {
        reply.outcome = WireReply::Outcome::cancelled;
        reply.failure = cancelledText;
        reply.sent = sends > 0;
        done = true;
    }

    void resume() {
        if (const std::coroutine_handle<> handle = std::exchange(waiter, {}))
            handle.resume();
    }

    static size_t onData(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        const size_t length = size * count;
        if (transfer->reply.data.size() + qint64(length) > transfer->maximumReplySize) {
            transfer->tooLarge = true;
            return 0;
        }
        transfer->reply.data.append(data, qsizetype(length));
        return length;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        const size_t length = size * count;
        if (readHeadLine(transfer->reply.headers, QByteArrayView(data, qsizetype(length)),
                         transfer->maximumHeaderFields))
            return length;
        // Past the bound the reply is not read on.
        transfer->tooManyFields = true;
        return 0;
    }

    // Called each time libcurl is about to send the request on a connection: once normally,
    // again when it wants to repeat it after the connection died. The repeat is refused.
    static int onSend(void* self, char*, char*, int, int) {
        auto* transfer = static_cast<Transfer*>(self);
        if (++transfer->sends == 1)
            return CURL_PREREQFUNC_OK;
        transfer->firstFailure =
            transfer->errorText[0] ? QString::fromUtf8(transfer->errorText) : emptyReplyText;
        return CURL_PREREQFUNC_ABORT;
    }

    // Whether the connection died under the request before any byte of the reply, and it was
    // one kept from an earlier exchange: the router closed it while it stood idle.
    bool diedUnansweredOnKeptConnection(CURLcode result) const {
        long headerBytes = 0;
        long connects = 0;
        curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headerBytes);
        curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
        if (headerBytes != 0 || !reply.data.isEmpty() || !reply.headers.isEmpty())
            return false;
        // libcurl wants to send again only in just this case; the repeat was refused.
        if (sends > 1)
            return true;
        const bool connectionDied = result == CURLE_GOT_NOTHING || result == CURLE_RECV_ERROR ||
                                    result == CURLE_SEND_ERROR;
        return connectionDied && connects == 0;
    }

    struct Done {
        Transfer& transfer;
        bool await_ready() const noexcept { return transfer.done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { transfer.waiter = handle; }
        void await_resume() const noexcept {}
    };
};

CurlSession::CurlSession() {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    if (!curlReady())
        return;
    m_multi = curl_multi_init();
    m_share = curl_share_init();
    if (m_share)
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    if (!m_multi)
        return;
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlSession::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlSession::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
}

CurlSession::~CurlSession() {
    m_closed = true;
    // Every caller is answered: exchanges on the wire end as cancelled, finished ones with what
    // they got.
    std::vector<Transfer*> waiting(m_finished.begin(), m_finished.end());
    m_finished.clear();
    for (Transfer* transfer : m_transfers) {
        curl_multi_remove_handle(m_multi, transfer->easy);
        transfer->cancel();
        waiting.push_back(transfer);
    }
    m_transfers.clear();
    for (Transfer* transfer : waiting) {
        curl_easy_setopt(transfer->easy, CURLOPT_SHARE, nullptr);
        transfer->session = nullptr;
    }
    if (m_multi)
        curl_multi_cleanup(m_multi);
    m_multi = nullptr;
    if (m_share)
        curl_share_cleanup(m_share);
    m_share = nullptr;
    for (const auto& [socket, watch] : m_sockets)
        delete watch;
    m_sockets.clear();
    // Resumed here, not from the event loop: on the way out of the program no loop runs again,
    // and a task never resumed is never freed. Nothing of the session is left for them to reach;
    // an exchange asked of it meanwhile ends cancelled at once.
    for (Transfer* transfer : waiting)
        transfer->resume();
}

int CurlSession::onSocket(void*, int socket, int what, void* session, void*) {
    static_cast<CurlSession*>(session)->watch(socket, what);
    return 0;
}

int CurlSession::onTimer(void*, long milliseconds, void* session) {
    auto* self = static_cast<CurlSession*>(session);
    // Never act from inside libcurl: the timer fires from the event loop, at once for 0.
    if (milliseconds < 0)
        self->m_timer.stop();
    else
        self->m_timer.start(std::chrono::milliseconds(milliseconds));
    return 0;
}

void CurlSession::watch(int socket, int what) {
    const auto retire = [](QSocketNotifier*& notifier) {
        if (!notifier)
            return;
        // It may be the one whose signal is being handled right now.
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    };
    if (what == CURL_POLL_REMOVE) {
        const auto it = m_sockets.find(socket);
        if (it == m_sockets.end())
            return;
        retire(it->second->read);
        retire(it->second->write);
        delete it->second;
        m_sockets.erase(it);
        return;
    }
    SocketWatch*& watched = m_sockets[socket];
    if (!watched)
        watched = new SocketWatch;
    const auto follow = [&](QSocketNotifier*& notifier, QSocketNotifier::Type type, bool wanted,
                            int events) {
        if (!wanted) {
            if (notifier)
                notifier->setEnabled(false);
            return;
        }
        if (!notifier) {
            notifier = new QSocketNotifier(socket, type, this);
            connect(notifier, &QSocketNotifier::activated, this,
                    [this, socket, events] { act(socket, events); });
        }
        notifier->setEnabled(true);
    };
    follow(watched->read, QSocketNotifier::Read, what & CURL_POLL_IN, CURL_CSELECT_IN);
    follow(watched->write, QSocketNotifier::Write, what & CURL_POLL_OUT, CURL_CSELECT_OUT);
}

void CurlSession::act(int socket, int events) {
    if (!m_multi)
        return;
    int running = 0;
    curl_multi_socket_action(m_multi, socket, events, &running);
    finishDone();
}

void CurlSession::finishDone() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        const CURLcode result = message->data.result;
        char* data = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &data);
        auto* transfer = reinterpret_cast<Transfer*>(data);
        if (!transfer || !m_transfers.erase(transfer))
            continue;
        curl_multi_remove_handle(m_multi, transfer->easy);

        WireReply& reply = transfer->reply;
        reply.sent = transfer->sends > 0;
        if (transfer->tooManyFields) {
            reply.outcome = WireReply::Outcome::tooManyFields;
        } else if (transfer->tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
            reply.outcome = WireReply::Outcome::tooLarge;
        } else if (result == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
            reply.outcome = WireReply::Outcome::replied;
            reply.status = int(status);
        } else if (result == CURLE_OPERATION_TIMEDOUT) {
            reply.outcome = WireReply::Outcome::timedOut;
        } else {
            reply.outcome = WireReply::Outcome::failed;
            reply.failure = !transfer->firstFailure.isEmpty() ? transfer->firstFailure
                            : transfer->errorText[0] ? QString::fromUtf8(transfer->errorText)
                                                     : QString::fromUtf8(curl_easy_strerror(result));
            transfer->unansweredOnKeptConnection = transfer->diedUnansweredOnKeptConnection(result);
        }
        transfer->done = true;
        if (!transfer->waiter) {
            transfer->session = nullptr;
            continue;
        }
        m_finished.push_back(transfer);
        if (m_resumeQueued)
            continue;
        // Resumed from this thread's event loop, never from in here, and through an object that
        // outlives the resumption: a resumed task may drop this session at once.
        m_resumeQueued = true;
        const std::weak_ptr<char> alive = m_alive;
        QObject* context = thread()->eventDispatcher();
        QMetaObject::invokeMethod(
            context ? context : QCoreApplication::instance(),
            [this, alive] {
                if (!alive.expired())
                    resumeFinished();
            },
            Qt::QueuedConnection);
    }
}

void CurlSession::resumeFinished() {
    m_resumeQueued = false;
    const std::weak_ptr<char> alive = m_alive;
    // A resumed task may drop the session; its end resumes the rest.
    while (!alive.expired() && !m_finished.empty()) {
        Transfer* transfer = m_finished.front();
        m_finished.pop_front();
        transfer->session = nullptr;
        transfer->resume();
    }
}

void CurlSession::forget(Transfer* transfer) {
    if (m_transfers.erase(transfer))
        curl_multi_remove_handle(m_multi, transfer->easy);
    std::erase(m_finished, transfer);
    transfer->session = nullptr;
}

QCoro::Task<WireReply> CurlSession::exchange(WireRequest request) {
    QElapsedTimer elapsed;
    elapsed.start();
    bool sentBefore = false;
    for (bool repeat = false;; repeat = true) {
        auto transfer = std::make_unique<Transfer>();
        if (m_closed) {
            transfer->cancel();
            co_return transfer->reply;
        }
        if (!start(*transfer, request))
            co_return transfer->reply;
        co_await Transfer::Done{*transfer};
        WireReply& reply = transfer->reply;
        reply.sent = reply.sent || sentBefore;
        if (!repeat && request.mayRepeat && transfer->unansweredOnKeptConnection) {
            const auto left = request.limit - std::chrono::milliseconds(elapsed.elapsed());
            if (left > std::chrono::milliseconds(0)) {
                sentBefore = reply.sent;
                request.limit = left;
                request.freshConnection = true;
                continue;
            }
        }
        co_return std::move(reply);
    }
}

bool CurlSession::start(Transfer& transfer, const WireRequest& request) {
    if (!m_multi || !(transfer.easy = curl_easy_init())) {
        transfer.reply.failure = QStringLiteral("The HTTP transport could not be set up.");
        return false;
    }
    CURL* const easy = transfer.easy;
    transfer.url = request.url;
    transfer.method = request.method;
    transfer.maximumReplySize = request.maximumReplySize;
    transfer.maximumHeaderFields = request.maximumHeaderFields;

    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(easy, CURLOPT_URL, transfer.url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // The address was resolved by the caller and goes out exactly so.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    // Router traffic goes straight to the router, never through a proxy from the environment.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A host name lookup still running when the exchange ends (timed out, cancelled) is left to
    // its thread; libcurl would otherwise wait for it on this one, as long as the name server
    // keeps silent.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(std::max<qint64>(1, request.limit.count())));
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maximumReplySize));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::onSend);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
    if (m_share)
        curl_easy_setopt(easy, CURLOPT_SHARE, m_share);
    if (request.acceptCertificate) {
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    if (request.freshConnection)
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    if (request.loopbackPort) {
        const QByteArray to = "::127.0.0.1:" + QByteArray::number(*request.loopbackPort);
        transfer.connectTo = curl_slist_append(nullptr, to.constData());
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, transfer.connectTo);
    }

    bool hasContentType = false;
    for (const auto& [name, value] : request.fields) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            hasContentType = true;
        // "Name;" is libcurl's way of sending a field with an empty value.
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        transfer.fields = curl_slist_append(transfer.fields, line.constData());
    }
    // No "Expect: 100-continue" wait before a larger body; no content type made up for a body
    // the caller gave none.
    transfer.fields = curl_slist_append(transfer.fields, "Expect:");
    if (request.body && !hasContentType)
        transfer.fields = curl_slist_append(transfer.fields, "Content-Type:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.fields);

    if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.body) {
        transfer.body = *request.body;
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(transfer.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer.body.constData());
        if (request.method != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, transfer.method.constData());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        if (request.method != "GET")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, transfer.method.constData());
    }

    if (curl_multi_add_handle(m_multi, easy) != CURLM_OK) {
        transfer.reply.failure = QStringLiteral("The HTTP transport could not start the request.");
        return false;
    }
    m_transfers.insert(&transfer);
    transfer.session = this;
    return true;
}

}  // namespace velmora
