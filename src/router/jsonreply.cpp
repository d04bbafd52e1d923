/*
 * Turns router replies into JSON objects or RouterErrors: the body decides first where an object
 * is expected, the status alone where a sign-in step only needs server failures kept apart.
 */
#include "router/jsonreply.h"

#include <QJsonDocument>

namespace velmora {

RouterError nonJSONReplyError(int status) {
    if (status == 401 || status == 403)
        return RouterError::wrongPassword();
    return RouterError::unexpected(QStringLiteral("Unexpected reply from the router (") +
                                   QString::number(status) + QStringLiteral(")."));
}

QJsonObject expectJSONObject(const RouterHTTP::Response& reply) {
    const QJsonDocument document = QJsonDocument::fromJson(reply.data);
    // An empty or malformed body gives a null document, which is no object either, so this one
    // test covers parse failures and top-level arrays alike.
    if (!document.isObject())
        throw nonJSONReplyError(reply.status);
    return document.object();
}

void rejectServerError(const RouterHTTP::Response& reply) {
    if (reply.status >= 500 && reply.status <= 599)
        throw RouterError::unreachable(QStringLiteral("The router answered with server error ") +
                                       QString::number(reply.status) + u'.');
}

}  // namespace velmora
