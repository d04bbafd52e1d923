// What the page crawl reads in a Huawei gateway's pages: the pages they link to, and the saved
// copy that must not keep the page token.

#include "fuzztarget.h"

#include "router/diagnosticpages.h"
#include "router/drivers/huaweirouter.h"

#include <QRegularExpression>

namespace {

// The token as the filter page reader finds it.
const QRegularExpression tokenPattern(
    QStringLiteral(R"re(name="onttoken"\s+id="hwonttoken"\s+value="([0-9A-Fa-f]+)")re"));

// Every whole input tag that names the token: where the gateway puts it.
void checkNoTokenLeft(const QString& saved) {
    for (qsizetype at = 0;
         (at = saved.indexOf(QLatin1String("<input"), at, Qt::CaseInsensitive)) >= 0;) {
        const qsizetype end = saved.indexOf(u'>', at);
        if (end < 0)
            return;
        const QString tag = saved.mid(at, end - at);
        if (tag.contains(QLatin1String("hwonttoken"), Qt::CaseInsensitive))
            VELMORA_FUZZ_CHECK(!tokenPattern.match(tag).hasMatch(), tag);
        at = end;
    }
}

}  // namespace

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QString page = QString::fromUtf8(fuzz::bytes(data, size));

    for (const QString& link : HuaweiRouter::aspLinks(page)) {
        VELMORA_FUZZ_CHECK(link.startsWith(u'/') && link.endsWith(QLatin1String(".asp")), link);
        VELMORA_FUZZ_CHECK(isSafePage(link), link);
    }

    const QString saved = HuaweiRouter::withoutPageToken(page);
    checkNoTokenLeft(saved);
    VELMORA_FUZZ_CHECK(HuaweiRouter::withoutPageToken(saved) == saved, saved);
    return 0;
}
