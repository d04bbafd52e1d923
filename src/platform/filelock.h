#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <chrono>

namespace velmora {

// An advisory lock (flock) on a lock file, held from construction to destruction. The lock also
// ends when the process dies, so a crash never leaves it held. Another holder is waited for only
// up to `wait`: a program stopped while it holds the lock (Ctrl-Z in a terminal) must not stop
// every other one with it. A lock file that cannot be opened (a folder in its place, another
// user's file, no descriptors left) or is a symbolic link (never followed) leaves the holder
// unlocked; what it guards is then the caller's to refuse.
class FileLock {
public:
    // Exclusive: alone. Shared: together with other shared holders, but never beside an
    // exclusive one.
    enum class Mode { Exclusive, Shared };

    FileLock(const QString& lockPath, Mode mode, std::chrono::milliseconds wait);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool isLocked() const { return m_fd >= 0; }
    // The lock file is a symbolic link: it was not opened.
    bool isSymbolicLink() const { return m_openError == ELOOP; }
    // Why the lock file could not be opened (an errno value); 0 when it was.
    int openError() const { return m_openError; }
    // Another holder kept the lock for the whole wait.
    bool timedOut() const { return m_timedOut; }
    // Makes `bytes` the lock file's whole content, for programs that find the lock held to read
    // (who holds it, say); false when not locked or not written.
    bool replaceContent(const QByteArray& bytes);

private:
    int m_fd = -1;
    int m_openError = 0;
    bool m_timedOut = false;
};

class ExclusiveFileLock : public FileLock {
public:
    ExclusiveFileLock(const QString& lockPath, std::chrono::milliseconds wait)
        : FileLock(lockPath, Mode::Exclusive, wait) {}
};

}  // namespace velmora
