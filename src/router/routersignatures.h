#pragma once

#include "platform/clock.h"
#include "router/routerdriver.h"
#include "router/routerhttp.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmora {

// The router families detection can recognise.
enum class RouterFamily {
    zte,
    asus,
    huawei,
    fritzBox,
    netgear,
    xiaomi,
    tpLink,
    linksys,
    mikroTik,
    openWrt
};

// The family's display name, the brand its driver carries ("ZTE", "FRITZ!Box", ...).
QString routerFamilyName(RouterFamily family);

// The reply detection recognised a router by.
struct ProbedReply {
    QString host;
    // The reply came over HTTPS.
    bool secure = false;
    QString probeText;
};

// One text a start page is searched for: exactly, or ignoring case the way the user's locale
// folds letters.
struct SignatureNeedle {
    QString text;
    bool ignoringCase = false;

    bool isFoundIn(const QString& probeText) const;
};

// Builds a fresh driver (empty session state, nothing sent) for the router that gave `reply`;
// every client it needs comes new from `makeHTTP`, and its time stamps and pauses from `clock`,
// which outlives the driver.
using RouterDriverFactory = std::unique_ptr<RouterDriver> (*)(const ProbedReply& reply,
                                                              const RouterHTTPFactory& makeHTTP,
                                                              Clock& clock);

// One row of the detection table.
struct RouterSignature {
    // Names the row in the log line only.
    QString name;
    RouterFamily family;
    // Tried in order; any one found is a match.
    QList<SignatureNeedle> needles;
    RouterDriverFactory makeDriver;

    bool matches(const QString& probeText) const;
};

// The detection table, tried in order: the first matching row decides, so more specific needles
// of one family come before looser ones of another (the last row is a weak match on "ZTE").
const QList<RouterSignature>& routerSignatures();

// The first row that matches, or none.
const RouterSignature* matchingSignature(const QString& probeText);

// The reply header fields whose values join the probe text, in this order.
const QStringList& probeHeaders();

// What the table is matched against: the body, a line feed, then the values of probeHeaders()
// that the reply carries, joined by line feeds.
QString probeText(const RouterHTTP::Response& reply);

// The fallback driver for a reply that matched no row.
std::unique_ptr<RouterDriver> makeUnknownRouter(const ProbedReply& reply,
                                                const RouterHTTPFactory& makeHTTP, Clock& clock);

}  // namespace velmora
