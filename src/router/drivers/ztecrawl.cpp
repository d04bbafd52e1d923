/*
 * Saves the gateway's pages and data feeds to the diagnostics folder by walking from page to page.
 * The start page gives the first names, the seed pages follow, and each saved page adds the feeds
 * it loads and the further pages it names. Two sets keep a page or feed from being fetched twice,
 * and maximumSavedPages limits the total, start page included. A page or feed that fails is
 * skipped, but without the start page the walk ends with 0.
 */
#include "router/drivers/zterouter.h"

#include "router/diagnosticpages.h"
#include "router/drivertoolkit.h"

#include <QSet>

namespace velmora {

namespace {

const QString menuPagePattern = QStringLiteral(R"re(MenuPage\s*=\s*"([A-Za-z0-9_]+)")re");
const QString openLinkPattern = QStringLiteral(R"re(openLink\(\s*['"]([A-Za-z0-9_]+)['"])re");
const QString feedPattern = QStringLiteral(R"re(_tag=([A-Za-z0-9_]+\.lua))re");

// Pages every firmware we know has, walked after those the start page names.
const QStringList seedPages = {
    QStringLiteral("localNetStatus"), QStringLiteral("wlanClientStat"),
    QStringLiteral("statusMgr"),      QStringLiteral("homePage"),
    QStringLiteral("lanDevInfo"),     QStringLiteral("localNetLanDev"),
};

// Pages are kept for support: the session's tokens never reach the file.
void savePage(const QString& name, const QString& content) {
    saveDiagnosticPage(name, zte::withoutPageTokens(content));
}

}  // namespace

QCoro::Task<int> ZTERouter::saveDiagnosticPages() {
    resetDiagnosticsFolder();
    RouterHTTP::Response start;
    try {
        start = co_await send(RouterRequest::get(QStringLiteral("/")));
    } catch (const RouterError&) {
        co_return 0;
    }
    savePage(QStringLiteral("home.html"), start.body);
    int saved = 1;

    QStringList pages = regexCaptures(menuPagePattern, start.body) +
                        regexCaptures(openLinkPattern, start.body) + seedPages;
    QSet<QString> visited;
    QSet<QString> seenFeeds;
    // The list grows while it is walked, so it is walked by position.
    for (qsizetype next = 0; next < pages.size(); ++next) {
        // The name is copied because the append at the end of the loop can move the list's
        // storage, which would leave a reference dangling.
        const QString name = pages[next];
        if (visited.contains(name))
            continue;
        // Marked before the checks and the request, so a rejected or failed page isn't tried again
        // when another page names it.
        visited.insert(name);
        if (!isSafePage(name))
            continue;
        if (saved >= maximumSavedPages)
            break;

        QString page;
        try {
            page = (co_await send(RouterRequest::get(menuPagePath(name)))).body;
        } catch (const RouterError&) {
            continue;
        }
        if (page.isEmpty())
            continue;
        savePage(QStringLiteral("view_") + name + QStringLiteral(".html"), page);
        ++saved;

        for (const QString& feed : regexCaptures(feedPattern, page)) {
            if (seenFeeds.contains(feed))
                continue;
            seenFeeds.insert(feed);
            if (!isSafePage(feed) || saved >= maximumSavedPages)
                continue;
            try {
                // No view is passed, as the page that names this feed was opened just above and
                // loadData would only request it again.
                const QString data = co_await loadData(std::nullopt, feed);
                savePage(QStringLiteral("data_") + name + QStringLiteral("__") + feed, data);
                ++saved;
            } catch (const RouterError&) {
                // A feed that cannot be loaded is simply missing from the pages.
            }
        }

        for (const QString& linked : regexCaptures(menuPagePattern, page))
            if (!visited.contains(linked))
                pages.append(linked);
    }
    co_return saved;
}

}  // namespace velmora
