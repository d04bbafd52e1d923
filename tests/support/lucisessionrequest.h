#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmora::test {

// A request path inside a LuCI session, "/cgi-bin/luci/;stok=<token>/<page>", where TP-Link and
// Xiaomi routers take every request of a signed-in conversation.
struct LuCISessionRequest {
    // Percent-decoded.
    QString token;
    // What follows the "/" after the token; none when no "/" follows it.
    std::optional<QByteArray> page;
};

// The path taken apart; none for a path outside a session.
inline std::optional<LuCISessionRequest> luciSessionRequest(const QByteArray& path) {
    static const QByteArray prefix = "/cgi-bin/luci/;stok=";
    if (!path.startsWith(prefix))
        return std::nullopt;
    const QByteArray rest = path.mid(prefix.size());
    const qsizetype slash = rest.indexOf('/');
    LuCISessionRequest request;
    request.token = QString::fromUtf8(QByteArray::fromPercentEncoding(rest.left(slash)));
    if (slash >= 0)
        request.page = rest.mid(slash + 1);
    return request;
}

}  // namespace velmora::test
