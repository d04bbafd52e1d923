/*
 * Turns addresses into host names with blocking resolver calls spread over a thread pool. The
 * tasks and the batch share one State, whose mutex guards the names and the progress counts. A
 * task first registers as started, looks up without the lock, stores its name and then wakes the
 * waiter. waitForNames() closes the batch to tasks not yet begun; names stored after that are
 * fetched with takeLateNames().
 */
#include "discovery/reverselookup.h"

#include "model/addresses.h"

#include <QSet>
#include <QThreadPool>
#include <QWaitCondition>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <vector>

namespace velmora {

std::optional<QString> reverseLookup(const QString& ip) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (::inet_pton(AF_INET, ip.toLatin1().constData(), &address.sin_addr) != 1)
        return std::nullopt;
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an address without a name an error; otherwise the numeric address would
    // come back as text.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host,
                      sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
        return std::nullopt;
    const QString name = boundedName(QString::fromUtf8(host));
    if (name == ip)
        return std::nullopt;
    return name;
}

void reverseLookupWorker(qsizetype index, const QStringList& ips, QMutex& lock,
                         QMap<QString, QString>& names, const ReverseLookupBatch::Lookup& lookup) {
    const QString& ip = ips[index];
    const std::optional<QString> name = lookup(ip);
    if (!name)
        return;
    const QMutexLocker locker(&lock);
    names.insert(ip, *name);
}

namespace {

// Never destroyed: destroying a pool waits for its threads, and a lookup that waits for a
// silent name server must not hold up the end of the program.
QThreadPool& lookupPool() {
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(ReverseLookupBatch::lookupThreads);
        return made;
    }();
    return *pool;
}

}  // namespace

// Owned jointly by the batch and its queued tasks, so a lookup that outlives the batch still has
// somewhere to write.
struct ReverseLookupBatch::State {
    QMutex lock;
    QWaitCondition changed;
    QMap<QString, QString> names;
    // Addresses whose names a caller already has; takeLateNames() leaves them out.
    QSet<QString> handedOut;
    QStringList ips;
    std::vector<bool> started;
    // Only ever grows, while running falls again as lookups end.
    qsizetype startedCount = 0;
    int running = 0;
    bool collected = false;
};

std::shared_ptr<ReverseLookupBatch> ReverseLookupBatch::start(const QStringList& ips,
                                                              Lookup lookup) {
    auto state = std::make_shared<State>();
    state->ips = ips;
    state->started.assign(size_t(ips.size()), false);
    for (qsizetype index = 0; index < ips.size(); ++index) {
        lookupPool().start([state, lookup, index] {
            {
                const QMutexLocker locker(&state->lock);
                // Checked under the same lock that sets the flag, so a task either counts as
                // started or never looks up.
                if (state->collected)
                    return;
                state->started[size_t(index)] = true;
                ++state->startedCount;
                ++state->running;
            }
            // Called without the lock: the worker takes it itself, and this mutex is not
            // recursive.
            reverseLookupWorker(index, state->ips, state->lock, state->names, lookup);
            const QMutexLocker locker(&state->lock);
            --state->running;
            state->changed.wakeAll();
        });
    }
    // The constructor is private, which std::make_shared could not call.
    return std::shared_ptr<ReverseLookupBatch>(new ReverseLookupBatch(std::move(state)));
}

QMap<QString, QString> ReverseLookupBatch::waitForNames(QDeadlineTimer deadline) {
    QMutexLocker locker(&m_state->lock);
    // running alone is not enough, as it is also 0 before the first task begins. With 300
    // addresses and 256 threads, at least 44 must wait for a free thread. An empty list returns at
    // once.
    while ((m_state->running > 0 || m_state->startedCount < m_state->ips.size()) &&
           !deadline.hasExpired())
        m_state->changed.wait(&m_state->lock, deadline);
    m_state->collected = true;
    // Marked in the same locked stretch as the copy returned, so no name falls between this result
    // and the late ones.
    for (auto name = m_state->names.cbegin(); name != m_state->names.cend(); ++name)
        m_state->handedOut.insert(name.key());
    return m_state->names;
}

QStringList ReverseLookupBatch::notLookedUp() const {
    const QMutexLocker locker(&m_state->lock);
    QStringList ips;
    for (qsizetype index = 0; index < m_state->ips.size(); ++index) {
        if (!m_state->started[size_t(index)])
            ips.append(m_state->ips[index]);
    }
    return ips;
}

QMap<QString, QString> ReverseLookupBatch::takeLateNames() {
    const QMutexLocker locker(&m_state->lock);
    QMap<QString, QString> late;
    // Before collection the names still belong to waitForNames(), so none are given out here.
    if (!m_state->collected)
        return late;
    for (auto name = m_state->names.cbegin(); name != m_state->names.cend(); ++name) {
        if (!m_state->handedOut.contains(name.key()))
            late.insert(name.key(), name.value());
    }
    for (auto name = late.cbegin(); name != late.cend(); ++name)
        m_state->handedOut.insert(name.key());
    return late;
}

bool ReverseLookupBatch::isFinished() const {
    const QMutexLocker locker(&m_state->lock);
    // Once collected, no further task can start, so running at 0 is final; before that, every
    // lookup must have started too.
    return m_state->running == 0 &&
           (m_state->collected || m_state->startedCount == m_state->ips.size());
}

}  // namespace velmora
