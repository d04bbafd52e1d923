#include "platform/filelock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmora {

FileLock::FileLock(const QString& lockPath, Mode mode) {
    const QByteArray path = QFile::encodeName(lockPath);
    // Never through a link: the lock would make, or take, whatever file it points at.
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_openError = errno;
        return;
    }
    int result;
    do {
        result = ::flock(fd, mode == Mode::Exclusive ? LOCK_EX : LOCK_SH);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

FileLock::~FileLock() {
    if (m_fd >= 0)
        ::close(m_fd);  // closing the only descriptor releases the flock
}

}  // namespace velmora
