#include "router/diagnosticpages.h"

#include "model/appsupport.h"
#include "model/privatefile.h"
#include "router/redaction.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr qsizetype maximumFileNameLength = 150;

QMutex& problemLock() {
    static QMutex lock;
    return lock;
}

// The first trouble since the folder was last emptied.
std::optional<QString>& folderProblem() {
    static std::optional<QString> problem;
    return problem;
}

void noteProblem(const QString& problem) {
    const QMutexLocker locker(&problemLock());
    if (!folderProblem())
        folderProblem() = problem;
}

// Why pages cannot go into the folder at `path`: none when it is a real folder (not a link).
std::optional<QString> folderRefusal(const QString& path) {
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return systemErrorText(errno);
    if (S_ISLNK(status.st_mode))
        return symbolicLinkRefusal(path);
    if (!S_ISDIR(status.st_mode))
        return path + QStringLiteral(" is not a folder");
    return std::nullopt;
}

}  // namespace

QString diagnosticsFolderPath() {
    return appSupportDirectory() + QStringLiteral("/router-diagnostics");
}

void resetDiagnosticsFolder() {
    {
        const QMutexLocker locker(&problemLock());
        folderProblem().reset();
    }
    const QString path = diagnosticsFolderPath();
    const QByteArray native = QFile::encodeName(path);
    // The folder itself is opened without following a link: emptying what a planted link points
    // at would delete the user's own files.
    const int folder = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        const int failure = errno;
        if (failure == ENOENT) {
            if (::mkdir(native.constData(), 0700) != 0)
                noteProblem(systemErrorText(errno));
        } else {
            noteProblem(folderRefusal(path).value_or(systemErrorText(failure)));
        }
        return;
    }
    DIR* listing = ::fdopendir(folder);
    if (!listing) {
        noteProblem(systemErrorText(errno));
        ::close(folder);
        return;
    }
    // Pages are only ever written as files right inside the folder: those go, and links go as
    // links (their targets stay). Sub-folders and anything else are not the program's and stay.
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat status;
        if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if ((S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) && ::unlinkat(folder, name, 0) != 0)
            noteProblem(systemErrorText(errno));
    }
    ::closedir(listing);
}

QString diagnosticPageFileName(const QString& name) {
    QString fileName = withoutSecrets(name);
    fileName.replace(u'/', QStringLiteral("__"));
    fileName.replace(u'?', u'_');
    fileName.replace(u'&', u'_');
    fileName.replace(u'=', u'-');
    qsizetype length = qMin(fileName.size(), maximumFileNameLength);
    // Never keep half of a character written as a surrogate pair.
    if (length < fileName.size() && fileName[length - 1].isHighSurrogate())
        --length;
    return fileName.left(length);
}

void saveDiagnosticPage(const QString& name, const QString& content) {
    const QString folder = diagnosticsFolderPath();
    const QString fileName = diagnosticPageFileName(name);
    // "." and ".." would name the folder or its parent rather than a page.
    if (fileName.isEmpty() || fileName == u"." || fileName == u"..")
        return;
    // A link in the folder's place is never written through.
    if (const std::optional<QString> refusal = folderRefusal(folder)) {
        noteProblem(*refusal);
        return;
    }
    QString error;
    if (!writeFileAtomically(folder + u'/' + fileName, content.toUtf8(), &error))
        noteProblem(error);
}

std::optional<QString> diagnosticsFolderProblem() {
    const QMutexLocker locker(&problemLock());
    return folderProblem();
}

const QStringList& unsafePageWords() {
    static const QStringList words = {
        QStringLiteral("reboot"),  QStringLiteral("reset"),    QStringLiteral("restore"),
        QStringLiteral("factory"), QStringLiteral("upgrade"),  QStringLiteral("update"),
        QStringLiteral("logout"),  QStringLiteral("logoff"),   QStringLiteral("backup"),
        QStringLiteral("delete"),  QStringLiteral("password"), QStringLiteral("passwd"),
        QStringLiteral("pwd"),     QStringLiteral("account"),  QStringLiteral("firmware"),
        QStringLiteral("upload"),  QStringLiteral("download"), QStringLiteral("cmd"),
        QStringLiteral("tr069"),   QStringLiteral("acs"),      QStringLiteral("ping"),
        QStringLiteral("trace"),   QStringLiteral("diag"),     QStringLiteral("telnet"),
        QStringLiteral("ssh"),
    };
    return words;
}

bool isSafePage(const QString& name) {
    // The router decodes "/re%62oot.cgi" into the page it names: judge that form as well.
    const QString decoded = QUrl::fromPercentEncoding(name.toUtf8());
    for (const QString& form : {name.toLower(), decoded.toLower()})
        for (const QString& word : unsafePageWords())
            if (form.contains(word))
                return false;
    return true;
}

}  // namespace velmora
