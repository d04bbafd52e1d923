#include "model/privatefile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

bool writeAll(int fd, const QByteArray& data) {
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written,
                                  static_cast<size_t>(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        written += n;
    }
    return true;
}

int syncFile(int fd) {
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result;
}

// Whether the last part of the path is a symbolic link (lstat never follows it).
bool isSymbolicLink(const QByteArray& native) {
    struct stat status;
    return ::lstat(native.constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

// The temporary files of saves to `path` are "." + its name + "." + six letters or digits
// (mkostemp()'s pattern), beside it.
QByteArray temporaryNamePrefix(const QFileInfo& path) {
    return QFile::encodeName(QStringLiteral(".") + path.fileName() + QStringLiteral("."));
}

bool isTemporaryName(const char* name, const QByteArray& prefix) {
    const size_t length = std::strlen(name);
    if (length != size_t(prefix.size()) + 6 ||
        std::strncmp(name, prefix.constData(), prefix.size()) != 0)
        return false;
    return std::all_of(name + prefix.size(), name + length,
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

}  // namespace

QString systemErrorText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

QString symbolicLinkRefusal(const QString& path) {
    return path + QStringLiteral(" is a symbolic link, which Velmora never writes through");
}

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    // A link planted in the program's folder would have the program overwrite, and make private,
    // whatever file it points at.
    if (isSymbolicLink(native)) {
        setError(error, symbolicLinkRefusal(path));
        return false;
    }
    const QFileInfo info(path);
    // mkostemp() opens with O_EXCL: it makes a new file and never follows a link.
    QByteArray temporary =
        QFile::encodeName(info.path()) + '/' + temporaryNamePrefix(info) + "XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, systemErrorText(errno));
        return false;
    }
    // Histories and logs name the user's devices and routers: nobody else may read them.
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    // The old file is replaced only once every byte is known to be on the disk: a write, flush or
    // close that fails on a full disk would otherwise put a short or empty file in its place.
    int failure = 0;
    if (!writeAll(fd, data) || syncFile(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0 && errno != EINTR)
        failure = errno;
    if (failure == 0 && ::rename(temporary.constData(), native.constData()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(temporary.constData());
        setError(error, systemErrorText(failure));
        return false;
    }
    // The new name itself reaches the disk with the folder; the file is in place either way.
    const int folder = ::open(QFile::encodeName(info.path()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        syncFile(folder);
        ::close(folder);
    }
    return true;
}

void removeLeftTemporaryFiles(const QString& path) {
    const QFileInfo info(path);
    const QByteArray prefix = temporaryNamePrefix(info);
    DIR* folder = ::opendir(QFile::encodeName(info.path()).constData());
    if (!folder)
        return;
    const int fd = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        struct stat status;
        if (isTemporaryName(entry->d_name, prefix) &&
            ::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(status.st_mode))
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(folder);
}

bool appendToExistingFile(const QString& path, const QByteArray& data, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        setError(error, errno == ELOOP ? symbolicLinkRefusal(path) : systemErrorText(errno));
        return false;
    }
    const bool written = writeAll(fd, data);
    const int failure = written ? 0 : errno;
    ::close(fd);
    if (!written)
        setError(error, systemErrorText(failure));
    return written;
}

}  // namespace velmora
