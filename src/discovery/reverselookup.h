#pragma once

#include <QDeadlineTimer>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// The host name of a dotted IPv4 address through the system resolver; none when the resolver
// knows none or gives the address back. Blocks for as long as the resolver waits: with a name
// server that drops reverse queries, its full time-outs (5 s a try by default).
std::optional<QString> reverseLookup(const QString& ip);

// The reverse lookups of one scan. Each address gets a lookup of its own on a pool of
// lookupThreads threads, far more than there are cores: a lookup only waits for the name server.
// The scan waits for them up to a deadline and goes on with the names found by then; lookups
// still waiting for an answer at that point run on and keep their names for the next scan
// (takeLateNames()), while those not yet begun are dropped, so that one silent name server never
// holds back a later scan's lookups. Thread-safe.
class ReverseLookupBatch {
public:
    using Lookup = std::function<std::optional<QString>(const QString& ip)>;

    static constexpr int lookupThreads = 256;

    // Starts a lookup for every address; `lookup` stands in for the resolver in tests.
    static std::shared_ptr<ReverseLookupBatch> start(const QStringList& ips,
                                                     Lookup lookup = &reverseLookup);

    // Waits until every lookup has ended or the deadline has passed, then returns the names
    // found by then (by address). Lookups not begun by then never run.
    QMap<QString, QString> waitForNames(QDeadlineTimer deadline);
    // The addresses whose lookup has not begun; after waitForNames(), those that never will.
    QStringList notLookedUp() const;
    // The names that came in after waitForNames() returned, each handed out once; none before.
    QMap<QString, QString> takeLateNames();
    // No lookup of the batch runs or waits any more.
    bool isFinished() const;

private:
    struct State;
    explicit ReverseLookupBatch(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

// One lookup of a batch: resolves ips[index] and, when a name comes back, stores it under the
// address in `names` while holding `lock` (held for the store only). A failed lookup stores
// nothing.
void reverseLookupWorker(qsizetype index, const QStringList& ips, QMutex& lock,
                         QMap<QString, QString>& names,
                         const ReverseLookupBatch::Lookup& lookup = &reverseLookup);

}  // namespace velmora
