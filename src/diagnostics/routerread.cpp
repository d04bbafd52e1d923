#include "diagnostics/routerread.h"

#include "diagnostics/menupagefeeds.h"
#include "diagnostics/routermodesteps.h"
#include "router/diagnosticpages.h"
#include "router/drivers/zterouter.h"

#include <QDir>
#include <QUrl>


namespace velmora {

namespace {

const QString areaFeedSuffix = QStringLiteral("_m.lua");

// Pages are kept for support: the session's tokens never reach the file.
void savePage(const QString& name, const QString& content) {
    saveDiagnosticPage(name, zte::withoutPageTokens(content));
}

// The reply's text, or none when the request failed.
QCoro::Task<std::optional<QString>> pageText(ZTERouter& router, QString path) {
    try {
        RouterRequest request = RouterRequest::get(path).timeout(ZTERouter::requestTimeout);
        const RouterHTTP::Response reply = co_await router.http().request(std::move(request));
        co_return std::optional<QString>(reply.body);
    } catch (const RouterError&) {
        co_return std::nullopt;
    }
}

// Reads one menu page with its feeds and fragments. The tag comes from the command line, so it
// travels percent-encoded: whatever it holds stays the value of "_tag".
QCoro::Task<> readPage(ZTERouter& router, QString tag, LinePrinter print) {
    const QString encodedTag = QString::fromLatin1(QUrl::toPercentEncoding(tag));
    RouterRequest request =
        RouterRequest::get(ZTERouter::menuPagePath(encodedTag)).timeout(ZTERouter::requestTimeout);
    RouterHTTP::Response page;
    try {
        page = co_await router.http().request(std::move(request));
    } catch (const RouterError&) {
        co_return;
    }
    savePage(QStringLiteral("read_view_") + tag + QStringLiteral(".html"), page.body);
    const QStringList feeds = menuPageFeeds(page.body);
    print({tag, QStringLiteral("->"), QString::number(page.data.size()),
           QStringLiteral("bytes; feeds:"), feeds.join(QStringLiteral(", "))});

    for (const QString& feed : feeds) {
        const QString prefix = tag + QStringLiteral("__") + feed;
        try {
            const QString data = co_await router.loadData(std::nullopt, feed);
            savePage(QStringLiteral("read_data_") + prefix, data);
        } catch (const RouterError&) {
            // A feed that cannot be loaded is simply missing from the folder.
        }
        if (!feed.endsWith(areaFeedSuffix))
            continue;
        const QString fragmentPath = QStringLiteral("/?_type=menuView&_tag=") + encodedTag +
                                     QStringLiteral("&_area=") + feed;
        if (const std::optional<QString> fragment = co_await pageText(router, fragmentPath))
            savePage(QStringLiteral("read_frag_") + prefix, *fragment);
    }
}

}  // namespace

QCoro::Task<> runRouterReadCommand(QStringList tags, RouterModeServices services,
                                   LinePrinter print) {
    const std::unique_ptr<ZTERouter> zte =
        co_await signedInFamilyDriver<ZTERouter>(DiagnosticMode::routerRead, services, print);
    if (!zte)
        co_return;
    // Added to what earlier runs saved: never emptied here.
    QDir().mkpath(diagnosticsFolderPath());
    for (const QString& tag : tags)
        co_await readPage(*zte, tag, print);
    co_await zte->signOut();
}

QCoro::Task<> runRouterReadCommand(QStringList tags) {
    co_await runRouterReadCommand(std::move(tags), systemRouterModeServices(), printLine);
}

}  // namespace velmora
