/*
 * Plants, counts, labels and clears keyring items through libsecret's blocking calls, and can lock
 * the default collection. Lookups and writes share the router sign-in schema and build their
 * attributes with routerSignInQuery, so a planted item is found again by the same service and key.
 * Errors are not passed on: callers see false, a zero count or std::nullopt.
 */
#include "keyringitems.h"

#include "router/keyringschema.h"

namespace velmora::test {

namespace {

GObjectPtr<SecretService> service() {
    return GObjectPtr<SecretService>(
        secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr));
}

// SECRET_SEARCH_ALL is needed for counting, as libsecret otherwise returns one match at most; the
// unlock flag asks for locked matches to be opened too.
GObjectListPtr search(const QByteArray& serviceName, const QString& key) {
    const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
    return GObjectListPtr(secret_service_search_sync(service().get(), routerSignInSchema(),
                                                     routerSignInQuery(serviceName, key).get(),
                                                     flags, nullptr, nullptr));
}

}  // namespace

bool plantKeyringItem(const PlantedItem& item) {
    GHashTablePtr attributes = routerSignInQuery(item.service, item.key);
    if (item.account)
        insertString(attributes.get(), "account", item.account->toUtf8());
    // The length is passed explicitly, so a secret may hold zero bytes or be invalid text.
    SecretValue* value =
        secret_value_new(item.secret.constData(), item.secret.size(), "application/octet-stream");
    const QByteArray label = item.label.toUtf8();
    const bool stored = secret_service_store_sync(service().get(), routerSignInSchema(),
                                                  attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                  label.constData(), value, nullptr, nullptr);
    secret_value_unref(value);
    return stored;
}

// A failed search gives a null list, whose length is 0, so it looks the same as no items.
int countKeyringItems(const QByteArray& service, const QString& key) {
    return int(g_list_length(search(service, key).get()));
}

std::optional<QString> keyringItemLabel(const QByteArray& service, const QString& key) {
    const GObjectListPtr items = search(service, key);
    if (!items)
        return std::nullopt;
    char* label = secret_item_get_label(static_cast<SecretItem*>(items->data));
    QString text = QString::fromUtf8(label);
    g_free(label);
    return text;
}

void clearKeyringItems(const QByteArray& service, const QString& key) {
    // The qualified name is required because the parameter called service hides the function.
    secret_service_clear_sync(velmora::test::service().get(), routerSignInSchema(),
                              routerSignInQuery(service, key).get(), nullptr, nullptr);
}

bool lockDefaultKeyring() {
    const GObjectPtr<SecretService> secrets = service();
    const GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        secrets.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr));
    if (!collection)
        return false;
    // A one-element list on the stack: it must not be freed, and the collection outlives it.
    GList only{collection.get(), nullptr, nullptr};
    GList* locked = nullptr;
    secret_service_lock_sync(secrets.get(), &only, nullptr, &locked, nullptr);
    const GObjectListPtr owned(locked);
    return owned != nullptr;
}

}  // namespace velmora::test
