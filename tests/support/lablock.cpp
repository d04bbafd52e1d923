#include "support/lablock.h"

#include <QDeadlineTimer>
#include <QThread>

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

}  // namespace

LabNeighbourTableLock::LabNeighbourTableLock(Use use, std::chrono::seconds patience) {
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
    bool said = false;
    QString error;
    while (error.isEmpty()) {
        passed = passed || tryLock(turnstile, LOCK_EX, &error);
        if (passed && tryLock(table, tableOperation, &error))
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
    if (m_table >= 0)
        ::close(m_table);  // the only descriptor: closing it releases the flock
}

}  // namespace velmora::test
