#include "platform/filelock.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace velmora {

namespace {

// Tried without waiting, so the wait has an end; a lock held only briefly (another program's
// save) is taken within a few milliseconds of its release.
// 0 when taken, else the errno value (EWOULDBLOCK: another holder has it).
int tryLock(int fd, FileLock::Mode mode) {
    const int operation = (mode == FileLock::Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

}  // namespace

FileLock::FileLock(const QString& lockPath, Mode mode, std::chrono::milliseconds wait) {
    using clock = std::chrono::steady_clock;
    const QByteArray path = QFile::encodeName(lockPath);
    // Never through a link: the lock would make, or take, whatever file it points at.
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EROFS) {
        // A lock needs no writing: one on a read-only disk is taken all the same (what it guards
        // then fails in its own words).
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            errno = EROFS;
    }
    if (fd < 0) {
        m_openError = errno;
        return;
    }
    const clock::time_point deadline = clock::now() + wait;
    std::chrono::milliseconds pause(1);
    while (const int failure = tryLock(fd, mode)) {
        const clock::time_point now = clock::now();
        if (failure != EWOULDBLOCK || now >= deadline) {
            m_timedOut = failure == EWOULDBLOCK;
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(std::min<clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    m_fd = fd;
}

bool FileLock::replaceContent(const QByteArray& bytes) {
    if (m_fd < 0 || ::ftruncate(m_fd, 0) != 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::pwrite(m_fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

FileLock::~FileLock() {
    if (m_fd >= 0)
        ::close(m_fd);  // closing the only descriptor releases the flock
}

}  // namespace velmora
