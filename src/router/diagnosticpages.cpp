#include "router/diagnosticpages.h"

#include "model/appsupport.h"
#include "model/privatefile.h"
#include "router/redaction.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace velmora {

namespace {

constexpr qsizetype maximumFileNameLength = 150;

}  // namespace

QString diagnosticsFolderPath() {
    return appSupportDirectory() + QStringLiteral("/router-diagnostics");
}

void resetDiagnosticsFolder() {
    const QString path = diagnosticsFolderPath();
    QDir(path).removeRecursively();
    QDir().mkpath(path);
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
    if (!QFileInfo(folder).isDir() || fileName.isEmpty() || fileName == u"." || fileName == u"..")
        return;
    writeFileAtomically(folder + u'/' + fileName, content.toUtf8());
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
