#pragma once

#include <QString>

namespace velmora {

// An exclusive advisory lock (flock) on a lock file, held from construction to destruction.
// Other processes taking the same lock wait until it is released; the lock also ends when the
// process dies, so a crash never leaves it held. When the lock file cannot be opened the holder
// goes on unlocked: the work it guards matters more than the exclusion.
class ExclusiveFileLock {
public:
    explicit ExclusiveFileLock(const QString& lockPath);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace velmora
