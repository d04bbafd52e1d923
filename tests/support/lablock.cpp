#include "support/lablock.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmora::test {

namespace {

// The table's holders, and the turnstile every newcomer passes alone: a lab waiting for the
// table alone holds the turnstile, so no new sharer slips in ahead of it.
const char tablePath[] = "/run/lock/velmora-lab-neighbours.lock";
const char turnstilePath[] = "/run/lock/velmora-lab-turnstile.lock";

QByteArray sharePath(int index) {
    return QByteArrayLiteral("/run/lock/velmora-lab-share-") + QByteArray::number(index) +
           QByteArrayLiteral(".lock");
}

int openLockFile(const char* path) {
    return ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Tries the lock once; false while someone else holds it.
bool tryLock(int fd, int operation, QString* error) {
    int result;
    do {
        result = ::flock(fd, operation | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return true;
    if (errno != EWOULDBLOCK)
        *error = QStringLiteral("flock: ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// Takes the first free one of `count` shares; -1 while all are taken.
int tryShare(int count, QString* error) {
    for (int index = 0; index < count && error->isEmpty(); ++index) {
        const int share = openLockFile(sharePath(index).constData());
        if (share < 0) {
            *error = QStringLiteral("cannot open the lab's lock files in /run/lock: ") +
                     QString::fromLocal8Bit(std::strerror(errno));
            return -1;
        }
        if (tryLock(share, LOCK_EX, error))
            return share;
        ::close(share);
    }
    return -1;
}

}  // namespace

LabNeighbourTableLock::LabNeighbourTableLock(Use use, int sharers,
                                             std::chrono::seconds patience) {
    const int turnstile = openLockFile(turnstilePath);
    const int table = openLockFile(tablePath);
    if (turnstile < 0 || table < 0) {
        m_error = QStringLiteral("cannot open the lab's lock files in /run/lock: ") +
                  QString::fromLocal8Bit(std::strerror(errno));
        if (turnstile >= 0)
            ::close(turnstile);
        if (table >= 0)
            ::close(table);
        return;
    }
    const QDeadlineTimer deadline(patience);
    const int tableOperation = use == Use::Alone ? LOCK_EX : LOCK_SH;
    bool passed = false;
    bool tableHeld = false;
    bool said = false;
    QString error;
    while (error.isEmpty()) {
        passed = passed || tryLock(turnstile, LOCK_EX, &error);
        tableHeld = tableHeld || (passed && tryLock(table, tableOperation, &error));
        if (tableHeld && use == Use::Shared)
            m_share = tryShare(std::max(sharers, 1), &error);
        if (tableHeld && (use == Use::Alone || m_share >= 0))
            break;
        if (!error.isEmpty())
            break;
        if (deadline.hasExpired()) {
            error = QStringLiteral("another lab on this machine held the network namespaces' "
                                   "neighbour table for over %1 s")
                        .arg(patience.count());
            break;
        }
        if (!said) {
            std::fprintf(stderr,
                         "lab: waiting for another lab on this machine to finish with the "
                         "neighbour table (up to %lld s)\n",
                         static_cast<long long>(patience.count()));
            said = true;
        }
        // Polled, not blocked on: a blocking flock could not be given up at the deadline.
        QThread::msleep(100);
    }
    ::close(turnstile);  // passes the turnstile on, whatever the outcome
    if (!error.isEmpty()) {
        ::close(table);
        m_error = error;
        return;
    }
    m_table = table;
}

LabNeighbourTableLock::~LabNeighbourTableLock() {
    // Each is the only descriptor of its file: closing it releases the flock.
    if (m_share >= 0)
        ::close(m_share);
    if (m_table >= 0)
        ::close(m_table);
}

}  // namespace velmora::test
