// Keeping a Huawei gateway's status pages for support: six known pages, then the ".asp" pages
// they link to, breadth first, never an action page (reboot, reset, ...) or a login page.

#include "router/drivers/huaweipaths.h"
#include "router/drivers/huaweirouter.h"

#include "router/diagnosticpages.h"
#include "router/routererror.h"

#include <QSet>

namespace velmora {

namespace {

// This limits pages saved, not pages requested: one that fails to load or is skipped as a login
// page doesn't count.
constexpr int maximumSavedPages = 120;

QStringList seedPages() {
    return {huaweipaths::startPage,
            huaweipaths::deviceList,
            QStringLiteral("/html/bbsp/userdevinfo/userdevinfo.asp"),
            huaweipaths::wifiStatus,
            QStringLiteral("/html/amp/common/getwlanstainfo.asp"),
            QStringLiteral("/html/ssmp/deviceinfo/deviceinfo.asp")};
}

// "/html/a.asp" becomes "html/a.asp". A path of slashes alone gives an empty string, since the
// second loop stops where the first one ended.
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

QCoro::Task<int> HuaweiRouter::saveDiagnosticPages() {
    resetDiagnosticsFolder();
    QStringList queue = seedPages();
    QSet<QString> visited;
    int saved = 0;
    while (!queue.isEmpty() && saved < maximumSavedPages) {
        const QString path = queue.takeFirst();
        // Links are checked against the visited pages but not against the queue, so a path linked
        // from two pages can wait here twice; the second copy is dropped.
        if (visited.contains(path))
            continue;
        // Marked before the request, so a page that fails isn't asked for again when another page
        // links to it.
        visited.insert(path);
        RouterHTTP::Response page;
        try {
            page = co_await getPage(path);
        } catch (const RouterError&) {
            continue;
        }
        if (page.body.contains(QLatin1String("txt_Password")))
            continue;
        // Only the saved copy loses its page token; the links are read from the body as received.
        saveDiagnosticPage(withoutOuterSlashes(path), withoutPageToken(page.body));
        for (const QString& link : aspLinks(page.body))
            if (!visited.contains(link))
                queue.append(link);
        ++saved;
    }
    co_return saved;
}

}  // namespace velmora
