// What the page crawl reads in a Huawei gateway's pages: the ".asp" pages they link to, and the
// page token a saved copy must not keep.

#include "router/drivers/huaweirouter.h"

#include "router/diagnosticpages.h"
#include "router/drivertoolkit.h"

#include <QRegularExpression>

namespace velmora {

namespace {

const QString linkPattern =
    QStringLiteral(R"re(['"(=]\s*/?((?:html|asp)/[A-Za-z0-9_\-/]+\.asp))re");

// The pages that hand out the sign-in and sign-out tokens hold nothing but a token.
bool isTokenPage(const QString& path) {
    return path.contains(QLatin1String("getrand"), Qt::CaseInsensitive);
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
    static const QRegularExpression tokenInput(QStringLiteral(R"(<input\b[^>]*hwonttoken[^>]*>)"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression value(
        QStringLiteral(R"re(\bvalue\s*=\s*("[^"]*"|'[^']*'|[^\s>]*))re"),
        QRegularExpression::CaseInsensitiveOption);
    QString masked;
    qsizetype copied = 0;
    for (auto inputs = tokenInput.globalMatch(page); inputs.hasNext();) {
        const QRegularExpressionMatch input = inputs.next();
        QString tag = input.captured();
        tag.replace(value, QStringLiteral("value=\"hidden\""));
        masked += QStringView(page).mid(copied, input.capturedStart() - copied);
        masked += tag;
        copied = input.capturedEnd();
    }
    masked += QStringView(page).mid(copied);
    return masked;
}

}  // namespace velmora
