/*
 * Pulls feed names out of a menu page with two regular expressions and merges both sets of matches
 * into one list.
 */
#include "diagnostics/menupagefeeds.h"

#include "router/drivertoolkit.h"

#include <algorithm>

namespace velmora {

namespace {

const QString feedPattern = QStringLiteral(R"re(_tag=([A-Za-z0-9_]+\.lua))re");
const QString areaPattern = QStringLiteral(R"re(area"\s*:\s*"([A-Za-z0-9_]+_m\.lua)")re");

}  // namespace

QStringList menuPageFeeds(const QString& page) {
    QStringList feeds = regexCaptures(feedPattern, page) + regexCaptures(areaPattern, page);
    std::sort(feeds.begin(), feeds.end());
    // std::unique drops only neighbouring repeats, so the sort has to come first.
    feeds.erase(std::unique(feeds.begin(), feeds.end()), feeds.end());
    return feeds;
}

}  // namespace velmora
