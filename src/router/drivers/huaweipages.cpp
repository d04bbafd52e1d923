// Reading the gateway's ASP pages: the JavaScript they carry their data in, and the test that
// tells a data page from the login or waiting page the gateway shows once the session is gone.

#include "router/drivers/huaweirouter.h"

#include "model/addresses.h"
#include "router/drivertoolkit.h"
#include "router/routererror.h"

#include <algorithm>
#include <cctype>

namespace velmora {

namespace {

constexpr qsizetype minimumDataPageLength = 200;

// The bytes with each `\xHH` turned into that byte and the backslash of any other `\<byte>`
// dropped; a backslash at the very end stays.
QByteArray unescapedBytes(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const char byte = bytes[i];
        if (byte != '\\' || i + 1 == size) {
            out += byte;
            ++i;
            continue;
        }
        const char next = bytes[i + 1];
        if (next == 'x' && i + 3 < size &&
            std::isxdigit(static_cast<unsigned char>(bytes[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(bytes[i + 3]))) {
            out += static_cast<char>(bytes.mid(i + 2, 2).toUInt(nullptr, 16));
            i += 4;
            continue;
        }
        out += next;
        i += 2;
    }
    return out;
}

}  // namespace

std::optional<qint64> HuaweiRouter::signedDecimal(QStringView text) {
    const QStringView digits = text.startsWith(u'+') || text.startsWith(u'-') ? text.mid(1) : text;
    if (digits.isEmpty() ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

bool HuaweiRouter::isShorterThan(const QString& text, qsizetype characters) {
    // A user-perceived character takes at least one UTF-16 unit.
    if (text.size() < characters)
        return true;
    return leadingCharacters(text, static_cast<int>(characters) - 1).size() == text.size();
}

bool HuaweiRouter::showsSignIn(const QString& page) {
    return page.contains(QLatin1String("txt_Password")) ||
           page.contains(QLatin1String("<title>Waiting...</title>"));
}

bool HuaweiRouter::isLoginPage(const QString& page, qsizetype minimumDataPageCharacters) {
    return showsSignIn(page) || isShorterThan(page, minimumDataPageCharacters);
}

void HuaweiRouter::checkSessionPage(const QString& page) {
    if (isLoginPage(page, minimumDataPageLength))
        throw RouterError::sessionExpired();
}

RouterError HuaweiRouter::serverError(int status) {
    return RouterError::unexpected(QStringLiteral("The router answered with server error ") +
                                   QString::number(status) + u'.');
}

bool HuaweiRouter::isServerError(int status) {
    return status >= 500 && status <= 599;
}

void HuaweiRouter::checkDataPage(int status, const QString& page) {
    // A gateway that fails to serve a page answers with a short error page, which is no sign of
    // an ended session: signing in again would only ask it once more, and its sentence would
    // blame the session for the gateway's failure.
    if (isServerError(status) && !showsSignIn(page))
        throw serverError(status);
    checkSessionPage(page);
}

QList<QStringList> HuaweiRouter::constructorArguments(const QString& name, const QString& page) {
    const QString needle = QStringLiteral("new ") + name + u'(';
    QList<QStringList> calls;
    qsizetype from = 0;
    for (;;) {
        const qsizetype found = page.indexOf(needle, from);
        if (found < 0)
            return calls;
        QStringList arguments;
        QString current;
        bool inString = false;
        bool escapePending = false;
        bool quoted = false;
        const auto endArgument = [&] {
            arguments.append(quoted ? unescapeJSString(current)
                                    : trimSpacesAndTabs(current).toString());
            current.clear();
            quoted = false;
        };
        qsizetype at = found + needle.size();
        bool closed = false;
        for (; at < page.size() && !closed; ++at) {
            const QChar c = page[at];
            if (inString) {
                if (escapePending) {
                    current += u'\\';
                    current += c;
                    escapePending = false;
                } else if (c == u'\\') {
                    escapePending = true;
                } else if (c == u'"') {
                    inString = false;
                } else {
                    current += c;
                }
            } else if (c == u'"') {
                inString = true;
                quoted = true;
            } else if (c == u',') {
                endArgument();
            } else if (c == u')') {
                endArgument();
                calls.append(arguments);
                closed = true;
            } else if (!(c.isSpace() && current.isEmpty())) {
                current += c;
            }
        }
        // A call the page does not close is no call, and nothing after it can be one either.
        if (!closed)
            return calls;
        from = at;
    }
}

QList<QStringList> HuaweiRouter::userDeviceEntries(const QString& page) {
    // A device the gateway lists in both forms keeps the data of its newer entry.
    return constructorArguments(QStringLiteral("USERDeviceNew"), page) +
           constructorArguments(QStringLiteral("USERDevice"), page);
}

QString HuaweiRouter::unescapeJSString(const QString& raw) {
    if (!raw.contains(u'\\'))
        return raw;
    return QString::fromUtf8(unescapedBytes(raw.toUtf8()));
}

std::optional<QString> HuaweiRouter::jsVariable(const QString& name, const QString& page) {
    const QString prefix = QStringLiteral("var ") + name;
    for (const QString& assignment :
         {prefix + QStringLiteral(" ='"), prefix + QStringLiteral(" = '")}) {
        const qsizetype found = page.indexOf(assignment);
        if (found < 0)
            continue;
        const qsizetype start = found + assignment.size();
        const qsizetype end = page.indexOf(u'\'', start);
        if (end < 0)
            return std::nullopt;
        return page.mid(start, end - start);
    }
    return std::nullopt;
}

}  // namespace velmora
