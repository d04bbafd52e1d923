// The head of a router's reply, line by line as the transport reads it, its fields merged as
// drivers get them, and the cookies it sets.

#include "fuzztarget.h"

#include "router/replyhead.h"
#include "router/routerhttp.h"

#include <QSet>

namespace {

bool breaksALine(const QString& text) {
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

}  // namespace

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QByteArray input = fuzz::bytes(data, size);
    const int bound = RouterHTTP::maximumReplyFields;

    // Lines end at line feeds and keep them, as libcurl hands them over.
    ReplyHeadFields fields;
    for (qsizetype start = 0; start < input.size();) {
        const qsizetype end = input.indexOf('\n', start);
        const qsizetype next = end < 0 ? input.size() : end + 1;
        const QByteArrayView line = QByteArrayView(input).sliced(start, next - start);
        const bool readOn = readHeadLine(fields, line, bound);
        VELMORA_FUZZ_CHECK(fields.size() <= bound, QString::number(fields.size()));
        if (!readOn) {
            VELMORA_FUZZ_CHECK(fields.size() == bound, QString::number(fields.size()));
            break;
        }
        // libcurl fails the exchange on a NUL in the head: nothing of it is merged or stored.
        if (line.contains('\0'))
            return 0;
        start = next;
    }
    int setCookieFields = 0;
    for (const auto& [name, value] : fields) {
        VELMORA_FUZZ_CHECK(!name.isEmpty(), QString::fromLatin1(value));
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
            ++setCookieFields;
    }

    RouterHTTP::Response reply;
    reply.headers = mergeReplyFields(fields);
    VELMORA_FUZZ_CHECK(reply.headers.size() <= fields.size(), QString::number(reply.headers.size()));
    QSet<QString> foldedNames;
    for (auto it = reply.headers.cbegin(); it != reply.headers.cend(); ++it) {
        const QString& name = it.key();
        // Names are looked up without regard to case: two spellings of one would hide a value.
        VELMORA_FUZZ_CHECK(!foldedNames.contains(name.toCaseFolded()), name);
        foldedNames.insert(name.toCaseFolded());
        // A carriage return inside a line comes through libcurl and stays, in a name as in a
        // value: names are only looked up by fixed words, and a value holding one never goes
        // back out (a field we send is refused with it; a Set-Cookie value is not stored).
        VELMORA_FUZZ_CHECK(!name.contains(u'\n') && !name.contains(QChar(0)), name);
        // Only Set-Cookie joins its values by line feeds, one per field received, so the cookie
        // intake finds each field again.
        const bool setCookie = name.compare(QStringLiteral("Set-Cookie"), Qt::CaseInsensitive) == 0;
        VELMORA_FUZZ_CHECK(setCookie ? it.value().count(u'\n') == setCookieFields - 1
                                     : !it.value().contains(u'\n'),
                           name + u'=' + it.value());
    }

    const QMap<QString, QString> cookies = replyCookies(reply.header(QStringLiteral("Set-Cookie")));
    for (auto it = cookies.cbegin(); it != cookies.cend(); ++it)
        VELMORA_FUZZ_CHECK(!breaksALine(it.key()) && !breaksALine(it.value()),
                           it.key() + u'=' + it.value());
    return 0;
}
