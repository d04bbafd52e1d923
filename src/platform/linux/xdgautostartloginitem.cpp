/*
 * Switches the start at login on and off by writing or removing one desktop entry file. The file
 * is the only record of the setting, so isEnabled() reads it again on each call. When switching
 * on, setEnabled() makes the folder, builds the command with execLine() and replaces the file in
 * one step.
 */
#include "platform/linux/xdgautostartloginitem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace velmora {

namespace {

// Inside a quoted Exec argument a backslash escapes these; the whole value is then a string
// value of the file, where a backslash escapes again and a line break must not appear.
QString quotedArgument(const QString& argument) {
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return u'"' + quoted + u'"';
}

QString escapedValue(const QString& value) {
    QString escaped;
    for (const QChar c : value) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'%')  // field codes start with a percent sign
            escaped += QStringLiteral("%%");
        else
            escaped += c;
    }
    return escaped;
}

}  // namespace

// An empty path means the running program. It is looked up here, once, so the QCoreApplication
// must already exist.
XdgAutostartLoginItem::XdgAutostartLoginItem(QString executable)
    : m_executable(executable.isEmpty() ? QCoreApplication::applicationFilePath()
                                        : std::move(executable)) {}

QString XdgAutostartLoginItem::entryPath() const {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/velmora.desktop");
}

QString XdgAutostartLoginItem::location() const {
    return QStringLiteral("the login item is the file %1").arg(entryPath());
}

QString XdgAutostartLoginItem::execLine(const QString& executable) {
    // Quoting has to come first, so that the backslashes it adds are doubled by the value
    // escaping: /opt/a$b becomes "/opt/a\$b" and then "/opt/a\\$b". The path is made absolute
    // because a relative one would depend on the working directory at login.
    return escapedValue(quotedArgument(QFileInfo(executable).absoluteFilePath())) + u' ' +
           QLatin1String(loginLaunchArgument);
}

bool XdgAutostartLoginItem::isEnabled() const {
    QFile entry(entryPath());
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!entry.atEnd()) {
        const QByteArray line = entry.readLine().trimmed();
        // What follows the key must be exactly =true once trimmed, so Hidden=false leaves the
        // entry enabled.
        if (line.startsWith("Hidden") && line.mid(6).trimmed() == "=true")
            return false;
    }
    return true;
}

std::optional<QString> XdgAutostartLoginItem::setEnabled(bool enabled) {
    const QString path = entryPath();
    if (!enabled) {
        QFile entry(path);
        // A file that is already gone counts as switched off, not as a failure.
        if (entry.exists() && !entry.remove())
            return entry.errorString();
        return std::nullopt;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("The folder %1 could not be created").arg(folder);
    // QSaveFile leaves the old entry in place until commit() succeeds. The new text has no Hidden
    // line, so switching on also undoes an earlier hiding.
    QSaveFile entry(path);
    if (!entry.open(QIODevice::WriteOnly | QIODevice::Text))
        return entry.errorString();
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Velmora\nExec=") +
                         execLine(m_executable) + u'\n';
    entry.write(text.toUtf8());
    // commit() also fails after an earlier write error, which is why the result of write() need
    // not be checked.
    if (!entry.commit())
        return entry.errorString();
    return std::nullopt;
}

}  // namespace velmora
