// Keeping a Huawei gateway's status pages for support: six known pages, then the ".asp" pages
// they link to, breadth first, never an action page (reboot, reset, ...) or a login page.

#include "router/drivers/huaweipaths.h"
#include "router/drivers/huaweirouter.h"

#include "router/diagnosticpages.h"
#include "router/drivertoolkit.h"
#include "router/routererror.h"

#include <QRegularExpression>
#include <QSet>

namespace velmora {

namespace {

constexpr int maximumSavedPages = 120;

const QString linkPattern =
    QStringLiteral(R"re(['"(=]\s*/?((?:html|asp)/[A-Za-z0-9_\-/]+\.asp))re");

QStringList seedPages() {
    return {huaweipaths::startPage,
            huaweipaths::deviceList,
            QStringLiteral("/html/bbsp/userdevinfo/userdevinfo.asp"),
            huaweipaths::wifiStatus,
            QStringLiteral("/html/amp/common/getwlanstainfo.asp"),
            QStringLiteral("/html/ssmp/deviceinfo/deviceinfo.asp")};
}

// The pages that hand out the sign-in and sign-out tokens hold nothing but a token.
bool isTokenPage(const QString& path) {
    return path.contains(QLatin1String("getrand"), Qt::CaseInsensitive);
}

// The page with the value of its token input (the one every change must carry) masked.
QString withoutPageToken(const QString& page) {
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

QString withoutOuterSlashes(const QString& path) {
    qsizetype start = 0;
    qsizetype end = path.size();
    while (start < end && path[start] == u'/')
        ++start;
    while (end > start && path[end - 1] == u'/')
        --end;
    return path.mid(start, end - start);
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

QCoro::Task<int> HuaweiRouter::saveDiagnosticPages() {
    resetDiagnosticsFolder();
    QStringList queue = seedPages();
    QSet<QString> visited;
    int saved = 0;
    while (!queue.isEmpty() && saved < maximumSavedPages) {
        const QString path = queue.takeFirst();
        if (visited.contains(path))
            continue;
        visited.insert(path);
        RouterHTTP::Response page;
        try {
            page = co_await getPage(path);
        } catch (const RouterError&) {
            continue;
        }
        if (page.body.contains(QLatin1String("txt_Password")))
            continue;
        saveDiagnosticPage(withoutOuterSlashes(path), withoutPageToken(page.body));
        for (const QString& link : aspLinks(page.body))
            if (!visited.contains(link))
                queue.append(link);
        ++saved;
    }
    co_return saved;
}

}  // namespace velmora
