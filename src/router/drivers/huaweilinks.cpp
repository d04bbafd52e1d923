// What the page crawl reads in a Huawei gateway's pages: the ".asp" pages they link to, and the
// page token a saved copy must not keep.

#include "router/drivers/huaweirouter.h"

#include "router/diagnosticpages.h"
#include "router/drivertoolkit.h"

namespace velmora {

namespace {

const QString linkPattern =
    QStringLiteral(R"re(['"(=]\s*/?((?:html|asp)/[A-Za-z0-9_\-/]+\.asp))re");

// The pages that hand out the sign-in and sign-out tokens hold nothing but a token.
bool isTokenPage(const QString& path) {
    return path.contains(QLatin1String("getrand"), Qt::CaseInsensitive);
}

bool isNameCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'-' || c == u'_';
}

// The text of a tag with the value of every attribute `name` written as "hidden".
QString withoutAttributeValues(QStringView tag, QLatin1String name) {
    QString masked;
    qsizetype at = 0;
    while (at < tag.size()) {
        const qsizetype found = tag.indexOf(name, at, Qt::CaseInsensitive);
        if (found < 0)
            break;
        qsizetype next = found + name.size();
        const bool wholeName = (found == 0 || !isNameCharacter(tag[found - 1])) &&
                               (next == tag.size() || !isNameCharacter(tag[next]));
        while (next < tag.size() && tag[next].isSpace())
            ++next;
        if (!wholeName || next == tag.size() || tag[next] != u'=') {
            masked += tag.mid(at, next - at);
            at = next;
            continue;
        }
        ++next;
        while (next < tag.size() && tag[next].isSpace())
            ++next;
        masked += tag.mid(at, next - at);
        masked += QLatin1String("\"hidden\"");
        // The value ends at its closing quote, or unquoted at the next blank.
        if (next < tag.size() && (tag[next] == u'"' || tag[next] == u'\'')) {
            const qsizetype close = tag.indexOf(tag[next], next + 1);
            next = close < 0 ? tag.size() : close + 1;
        } else {
            while (next < tag.size() && !tag[next].isSpace())
                ++next;
        }
        at = next;
    }
    masked += tag.mid(at);
    return masked;
}

}  // namespace

QStringList HuaweiRouter::aspLinks(const QString& page) {
    QStringList links;
    for (const QString& capture : regexCaptures(linkPattern, page)) {
        const QString path = u'/' + capture;
        if (isSafePage(path) && !isTokenPage(path))
            links.append(path);
    }
    return links;
}

QString HuaweiRouter::withoutPageToken(const QString& page) {
    QString masked;
    qsizetype copied = 0;
    // One pass over the input tags; each is searched for the token's id and its value masked.
    for (qsizetype at = 0;
         (at = page.indexOf(QLatin1String("<input"), at, Qt::CaseInsensitive)) >= 0;) {
        // A reply cut short inside the tag still holds the token: mask it to the end.
        qsizetype end = page.indexOf(u'>', at);
        if (end < 0)
            end = page.size();
        const QStringView tag = QStringView(page).mid(at, end - at);
        if (tag.contains(QLatin1String("hwonttoken"), Qt::CaseInsensitive)) {
            masked += QStringView(page).mid(copied, at - copied);
            masked += withoutAttributeValues(tag, QLatin1String("value"));
            copied = end;
        }
        at = end;
    }
    masked += QStringView(page).mid(copied);
    return masked;
}

}  // namespace velmora
