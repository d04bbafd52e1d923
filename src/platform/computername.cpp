/*
 * Finds the computer's name, preferring the pretty name in /etc/machine-info and falling back to
 * the host name when that file cannot be read or gives none.
 */
#include "platform/computername.h"

#include <QFile>
#include <QSysInfo>

namespace velmora {

namespace {

// Undoes the quoting systemd writes: one pair of double or single quotes, backslash escapes
// inside double quotes or unquoted.
QString unquote(QStringView value) {
    // Backslashes stay as they are inside single quotes. The size check keeps a lone quote from
    // counting as a pair.
    if (value.size() >= 2 && value.front() == u'\'' && value.back() == u'\'')
        return value.mid(1, value.size() - 2).toString();
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"')
        value = value.mid(1, value.size() - 2);
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // The character after a backslash is taken literally, so a\"b becomes a"b; a backslash at
        // the very end is kept.
        if (value[i] == u'\\' && i + 1 < value.size())
            ++i;
        text.append(value[i]);
    }
    return text;
}

}  // namespace

std::optional<QString> prettyHostName(QStringView machineInfo) {
    const QStringView key = u"PRETTY_HOSTNAME=";
    for (QStringView line : machineInfo.split(u'\n')) {
        line = line.trimmed();
        if (!line.startsWith(key))
            continue;
        QString name = unquote(line.mid(key.size()));
        // The first matching line decides, even when its value is blank.
        return name.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(name);
    }
    return std::nullopt;
}

std::optional<QString> localizedComputerName() {
    QFile file(QStringLiteral("/etc/machine-info"));
    if (file.open(QIODevice::ReadOnly)) {
        if (auto name = prettyHostName(QString::fromUtf8(file.readAll())))
            return name;
    }
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? std::nullopt : std::optional<QString>(host);
}

}  // namespace velmora
