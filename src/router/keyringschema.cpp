/*
 * Describes router sign-in items to libsecret and builds the attribute tables that name them.
 */
#include "router/keyringschema.h"

namespace velmora {

const SecretSchema* routerSignInSchema() {
    // Built at run time: an aggregate initialiser would have to spell out libsecret's reserved
    // fields.
    static const SecretSchema schema = [] {
        // Zeroing the struct leaves a null name after the third attribute, which is where
        // libsecret stops reading the list.
        SecretSchema s{};
        s.name = "Corvane.router";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

QByteArray keyedSignInService(const QString& routerKey) {
    return QByteArray(keyedSignInServicePrefix) + routerKey.toUtf8();
}

// The account is left out, so an item is found whatever user name it was stored with.
GHashTablePtr routerSignInQuery(const QByteArray& service, const QString& routerKey) {
    GHashTablePtr query = newStringTable();
    insertString(query.get(), "service", service);
    insertString(query.get(), "key", routerKey.toUtf8());
    return query;
}

}  // namespace velmora
