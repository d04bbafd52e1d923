#pragma once

#include <QString>

#include <cerrno>

namespace velmora {

// An advisory lock (flock) on a lock file, held from construction to destruction. Other
// processes taking the same lock wait until it is released; the lock also ends when the process
// dies, so a crash never leaves it held. When the lock file cannot be opened the holder goes on
// unlocked: the work it guards matters more than the exclusion. A lock file that is a symbolic
// link is never followed: the holder then goes on unlocked and may refuse its work.
class FileLock {
public:
    // Exclusive: alone. Shared: together with other shared holders, but never beside an
    // exclusive one.
    enum class Mode { Exclusive, Shared };

    FileLock(const QString& lockPath, Mode mode);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool isLocked() const { return m_fd >= 0; }
    // The lock file is a symbolic link: it was not opened.
    bool isSymbolicLink() const { return m_openError == ELOOP; }

private:
    int m_fd = -1;
    int m_openError = 0;
};

class ExclusiveFileLock : public FileLock {
public:
    explicit ExclusiveFileLock(const QString& lockPath) : FileLock(lockPath, Mode::Exclusive) {}
};

}  // namespace velmora
