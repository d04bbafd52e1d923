/*
 * Recognises a router's family from its reply to a probe and provides the factory for the matching
 * driver. The reply's body and a few header values are joined into one text, which is searched for
 * the needles of each table row in turn. The first row with a needle in the text wins, so the
 * order of the rows is part of the rules. When no row matches, the lookup gives null, and
 * makeUnknownRouter() can build a driver that keeps the probe text.
 */
#include "router/routersignatures.h"

#include "router/drivers/asusrouter.h"
#include "router/drivers/fritzboxrouter.h"
#include "router/drivers/huaweirouter.h"
#include "router/drivers/linksysrouter.h"
#include "router/drivers/mikrotikrouter.h"
#include "router/drivers/netgearrouter.h"
#include "router/drivers/openwrtrouter.h"
#include "router/drivers/tplinkrouter.h"
#include "router/drivers/xiaomirouter.h"
#include "router/drivers/zterouter.h"
#include "router/unknownrouter.h"

#include <QLocale>

#include <algorithm>

namespace velmora {

namespace {

// Case counts here: the needle "ZTE" is not found in a page that only says "zte".
SignatureNeedle exact(const char* text) {
    return {QString::fromUtf8(text), false};
}

SignatureNeedle ignoringCase(const char* text) {
    return {QString::fromUtf8(text), true};
}

// The factory of a family whose driver speaks over the scheme that answered the probe, on the
// scheme's own port.
template <typename Driver>
std::unique_ptr<RouterDriver> makeOnProbedScheme(const ProbedReply& reply,
                                                 const RouterHTTPFactory& makeHTTP, Clock& clock) {
    // Driver needs a constructor taking the client and the clock. Each instance of this template
    // has the same signature as the hand-written factories, so both kinds fit the same table
    // column.
    return std::make_unique<Driver>(makeHTTP(reply.host, reply.secure, std::nullopt), clock);
}

// TR-064 answers on its own plain-HTTP port, whatever scheme the start page came over.
std::unique_ptr<RouterDriver> makeFritzBoxRouter(const ProbedReply& reply,
                                                 const RouterHTTPFactory& makeHTTP, Clock& clock) {
    // A start page read over https still leads to a plain-HTTP client on port 49000, since
    // reply.secure is not looked at.
    return std::make_unique<FritzBoxRouter>(makeHTTP(reply.host, false, 49000), clock);
}

// The SOAP app interface answers on port 5000 (else 80, which sign-in tries itself) over plain
// HTTP, whatever scheme the start page came over.
std::unique_ptr<RouterDriver> makeNetgearRouter(const ProbedReply& reply,
                                                const RouterHTTPFactory& makeHTTP, Clock& clock) {
    // The factory goes along with the finished client, so the driver can open another one on a
    // different port; through the same factory, tests reach that second client too.
    return std::make_unique<NetgearRouter>(makeHTTP(reply.host, false, 5000), makeHTTP, clock);
}

}  // namespace

QString routerFamilyName(RouterFamily family) {
    // There is no default case, so a compiler that warns about unhandled enumerators points out a
    // family added without a name. A value outside the enumeration ends in the empty string below.
    switch (family) {
        case RouterFamily::zte:
            return QStringLiteral("ZTE");
        case RouterFamily::asus:
            return QStringLiteral("ASUS");
        case RouterFamily::huawei:
            return QStringLiteral("Huawei");
        case RouterFamily::fritzBox:
            return QStringLiteral("FRITZ!Box");
        case RouterFamily::netgear:
            return QStringLiteral("Netgear");
        case RouterFamily::xiaomi:
            return QStringLiteral("Xiaomi");
        case RouterFamily::tpLink:
            return QStringLiteral("TP-Link");
        case RouterFamily::linksys:
            return QStringLiteral("Linksys");
        case RouterFamily::mikroTik:
            return QStringLiteral("MikroTik");
        case RouterFamily::openWrt:
            return QStringLiteral("OpenWrt");
    }
    return {};
}

bool SignatureNeedle::isFoundIn(const QString& probeText) const {
    if (!ignoringCase)
        return probeText.contains(text);
    // Both sides are lowered, so the needle "netgear" is found in "NETGEAR" as well as in
    // "Netgear".
    const QLocale locale;
    return locale.toLower(probeText).contains(locale.toLower(text));
}

// One needle is enough, and a row without needles matches nothing.
bool RouterSignature::matches(const QString& probeText) const {
    return std::any_of(needles.begin(), needles.end(),
                       [&](const SignatureNeedle& needle) { return needle.isFoundIn(probeText); });
}

// The clock is unused but stays in the parameter list, so that this function has the same
// signature as the other factories.
std::unique_ptr<RouterDriver> makeUnknownRouter(const ProbedReply& reply,
                                                const RouterHTTPFactory& makeHTTP, Clock&) {
    return std::make_unique<UnknownRouter>(makeHTTP(reply.host, reply.secure, std::nullopt),
                                           reply.probeText);
}

// Each row's factory names the driver that stands for its family. A family whose driver is not
// part of the program yet is recognised (and logged) all the same, and gets the fallback driver
// so its pages can still be saved.
const QList<RouterSignature>& routerSignatures() {
    // Xiaomi must stand before OpenWrt: a page holding "/cgi-bin/luci/web" also holds OpenWrt's
    // "/cgi-bin/luci" and would otherwise get the wrong driver. The bare "ZTE" needle comes last
    // for a like reason: a page with both "ZTE" and "LuCI" goes to OpenWrt, and only one that no
    // other row claims falls to the weak match.
    static const QList<RouterSignature> table = {
        {"ZTE", RouterFamily::zte, {exact("loginData")}, makeOnProbedScheme<ZTERouter>},
        {"ASUS",
         RouterFamily::asus,
         {exact("Main_Login.asp"), exact("ASUS Login"), exact("asus_token"), exact("ASUSWRT")},
         makeOnProbedScheme<ASUSRouter>},
        {"Huawei",
         RouterFamily::huawei,
         {exact("login.cgi"), exact("GetRandCount"), exact("GetRandCnt"), exact("SSLPort")},
         makeOnProbedScheme<HuaweiRouter>},
        {"FRITZ!Box",
         RouterFamily::fritzBox,
         {exact("FRITZ!Box"), exact("fritz.box")},
         makeFritzBoxRouter},
        {"Netgear",
         RouterFamily::netgear,
         {ignoringCase("netgear"), exact("routerlogin")},
         makeNetgearRouter},
        {"Xiaomi",
         RouterFamily::xiaomi,
         {exact("miwifi"), exact("xiaoqiang"), exact("/cgi-bin/luci/web")},
         makeXiaomiRouter},
        {"TP-Link",
         RouterFamily::tpLink,
         {ignoringCase("tp-link"), exact("tplink"), exact("/webpages/")},
         makeTPLinkRouter},
        {"Linksys",
         RouterFamily::linksys,
         {exact("Linksys"), exact("JNAP"), exact("Smart Wi-Fi")},
         makeOnProbedScheme<LinksysRouter>},
        {"MikroTik",
         RouterFamily::mikroTik,
         {ignoringCase("mikrotik"), exact("RouterOS"), exact("webfig")},
         makeOnProbedScheme<MikroTikRouter>},
        {"OpenWrt",
         RouterFamily::openWrt,
         {exact("LuCI"), exact("/cgi-bin/luci"), exact("OpenWrt")},
         makeOnProbedScheme<OpenWrtRouter>},
        {"ZTE (weak match)", RouterFamily::zte, {exact("ZTE")}, makeOnProbedScheme<ZTERouter>},
    };
    return table;
}

// The pointer leads into the static table, so it stays valid after the call and the caller must
// not delete it.
const RouterSignature* matchingSignature(const QString& probeText) {
    for (const RouterSignature& signature : routerSignatures())
        if (signature.matches(probeText))
            return &signature;
    return nullptr;
}

// The order here is the order of the lines in probeText(). These values are searched like the
// body, so a reply with an empty page can still be recognised by its headers.
const QStringList& probeHeaders() {
    static const QStringList names = {QStringLiteral("Server"), QStringLiteral("WWW-Authenticate"),
                                      QStringLiteral("Location")};
    return names;
}

// Only header values go in, not their names. The body "<html>" with Server "httpd" and Location
// "/webpages/index.html" gives three lines, and the last one matches the TP-Link row.
QString probeText(const RouterHTTP::Response& reply) {
    QStringList values;
    // A field that is present but empty still adds its (empty) line.
    for (const QString& name : probeHeaders())
        if (const auto value = reply.headerField(name))
            values.append(*value);
    // The line feeds keep the end of one part and the start of the next from forming a needle
    // together.
    return reply.body + u'\n' + values.join(u'\n');
}

}  // namespace velmora
