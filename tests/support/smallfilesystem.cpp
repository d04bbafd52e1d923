/*
 * Mounts a size-limited tmpfs on construction, fills and empties it through one filler file, and
 * detaches it on destruction. Check isMounted() first: after a refused mount the folder is an
 * ordinary one, and fill() would write to the disk beneath it.
 */
#include "support/smallfilesystem.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace velmora::test {

namespace {

const char* fillerName = "/.filler";

QString errorText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

SmallFilesystem::SmallFilesystem(const QString& folder, qint64 bytes)
    : m_folder(folder), m_bytes(bytes) {
    QDir().mkpath(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0)
        m_mounted = true;
    else
        m_error = errorText();
}

SmallFilesystem::~SmallFilesystem() {
    // MNT_DETACH lets the unmount go through even while a test still holds files open there.
    if (m_mounted && ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH) != 0)
        ADD_FAILURE() << "unmount " << m_folder.toStdString() << ": " << errorText().toStdString();
}

void SmallFilesystem::fill(qint64 leftBytes) {
    const QByteArray path = QFile::encodeName(m_folder + fillerName);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << errorText().toStdString();
    const QByteArray block(4096, 'x');
    // Free space is read again each round because tmpfs hands out whole pages. With 4096-byte
    // pages, 8192 free and 5000 to leave, 3192 bytes are written, one page goes, and 4096 free
    // ends the loop.
    for (;;) {
        struct statvfs status;
        ASSERT_EQ(::statvfs(QFile::encodeName(m_folder).constData(), &status), 0);
        const qint64 free = qint64(status.f_bavail) * qint64(status.f_frsize);
        if (free <= leftBytes)
            break;
        const qint64 chunk = std::min<qint64>(block.size(), free - leftBytes);
        if (::write(fd, block.constData(), size_t(chunk)) <= 0)
            break;
    }
    ::close(fd);
}

void SmallFilesystem::empty() {
    QFile::remove(m_folder + fillerName);
}

void SmallFilesystem::setReadOnly(bool readOnly) {
    const QByteArray options = "size=" + QByteArray::number(m_bytes) + ",mode=0700";
    // Linux refuses to turn a mount read-only while a file on it is open for writing.
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", flags,
                      options.constData()),
              0)
        << errorText().toStdString();
}

}  // namespace velmora::test
