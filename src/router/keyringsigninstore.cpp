#include "router/keyringsigninstore.h"

#include "router/adaptedtexts.h"
#include "router/keyringschema.h"

#include <QLoggingCategory>
#include <QStringDecoder>

#include <atomic>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(keyringLog, "velmora.keyring")

qint32 statusOf(const GError* error) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return keyringStatus::promptDismissed;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return keyringStatus::locked;
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
                return keyringStatus::notAvailable;
            case G_DBUS_ERROR_ACCESS_DENIED:
            case G_DBUS_ERROR_AUTH_FAILED:
                return keyringStatus::accessDenied;
            default:
                break;
        }
    }
    return keyringStatus::failed;
}

// Set once the missing keyring has been reported.
std::atomic_flag keyringMissingSaid;

// Takes over a failed call's error and gives the status it means, `unknown` for an error of no
// known kind or none at all. The error is logged (its text never holds a secret), except that a
// missing keyring, which every lookup meets again, is said once per run in words for the user.
qint32 consumeError(GError* failure, qint32 unknown = keyringStatus::failed) {
    const GErrorPtr owned(failure);
    const GError* error = owned.get();
    if (!error)
        return unknown;
    qint32 status = statusOf(error);
    if (status == keyringStatus::failed)
        status = unknown;
    if (status != keyringStatus::notAvailable) {
        qCWarning(keyringLog) << "Secret Service:" << g_quark_to_string(error->domain)
                              << error->code << error->message;
    } else if (!keyringMissingSaid.test_and_set()) {
        qCWarning(keyringLog).noquote() << QString::fromUtf8(adaptedtexts::keyringMissingWarning) +
                                               QStringLiteral(" (") +
                                               QString::fromUtf8(error->message) + u')';
    }
    return status;
}

// The process-wide Secret Service proxy; on failure `status` says why.
GObjectPtr<SecretService> secretService(qint32* status) {
    GError* error = nullptr;
    GObjectPtr<SecretService> service(
        secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
    // Without a session bus nothing can answer: that is a missing Secret Service too.
    if (!service)
        *status = consumeError(error, keyringStatus::notAvailable);
    return service;
}

std::optional<QString> strictUtf8(const char* data, gsize size) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(QByteArrayView(data, qsizetype(size)));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The first item under the service and key, when it carries an account and a UTF-8 secret.
std::optional<RouterSignIn> readSignIn(SecretService* service, const QByteArray& serviceName,
                                       const QString& routerKey) {
    const GHashTablePtr query = routerSignInQuery(serviceName, routerKey);
    GError* error = nullptr;
    const auto flags = SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    const GObjectListPtr items(secret_service_search_sync(service, routerSignInSchema(),
                                                          query.get(), flags, nullptr, &error));
    if (error)
        consumeError(error);
    if (!items)
        return std::nullopt;
    auto* item = static_cast<SecretItem*>(items->data);
    const GHashTablePtr attributes(secret_item_get_attributes(item));
    const auto* account =
        static_cast<const char*>(g_hash_table_lookup(attributes.get(), "account"));
    const SecretValuePtr secret(secret_item_get_secret(item));
    if (!account || !secret)
        return std::nullopt;
    gsize size = 0;
    const char* bytes = secret_value_get(secret.get(), &size);
    const std::optional<QString> password = strictUtf8(bytes, size);
    if (!password)
        return std::nullopt;
    return RouterSignIn{QString::fromUtf8(account), *password};
}

GHashTablePtr keyedSignInAttributes(const QString& user, const QString& routerKey) {
    GHashTablePtr attributes = routerSignInQuery(keyedSignInService(routerKey), routerKey);
    insertString(attributes.get(), "account", user.toUtf8());
    return attributes;
}

// Points the existing item at the new account and password, keeping its label and anything
// else another tool put on it.
qint32 updateItem(SecretItem* item, const QString& user, SecretValue* secret,
                  const QString& routerKey) {
    if (secret_item_get_locked(item))
        return keyringStatus::locked;
    const GHashTablePtr attributes = keyedSignInAttributes(user, routerKey);
    GError* error = nullptr;
    if (!secret_item_set_attributes_sync(item, routerSignInSchema(), attributes.get(), nullptr,
                                         &error) ||
        !secret_item_set_secret_sync(item, secret, nullptr, &error)) {
        return consumeError(error);
    }
    return keyringStatus::success;
}

qint32 addItem(SecretService* service, const QString& user, SecretValue* secret,
               const QString& routerKey) {
    const GHashTablePtr attributes = keyedSignInAttributes(user, routerKey);
    GError* error = nullptr;
    const QByteArray label = routerKey.toUtf8();
    if (!secret_service_store_sync(service, routerSignInSchema(), attributes.get(),
                                   SECRET_COLLECTION_DEFAULT, label.constData(), secret, nullptr,
                                   &error)) {
        return consumeError(error);
    }
    return keyringStatus::success;
}

void clearItems(SecretService* service, const QByteArray& serviceName, const QString& routerKey) {
    const GHashTablePtr query = routerSignInQuery(serviceName, routerKey);
    GError* error = nullptr;
    if (!secret_service_clear_sync(service, routerSignInSchema(), query.get(), nullptr, &error) &&
        error)
        consumeError(error);
}

}  // namespace

std::optional<RouterSignIn> KeyringSignInStore::load(const QString& routerKey) {
    qint32 status = keyringStatus::success;
    const GObjectPtr<SecretService> service = secretService(&status);
    if (!service)
        return std::nullopt;
    // A keyed item always wins; the unkeyed one is what older versions left behind.
    if (auto signIn = readSignIn(service.get(), keyedSignInService(routerKey), routerKey))
        return signIn;
    return readSignIn(service.get(), unkeyedSignInService, routerKey);
}

qint32 KeyringSignInStore::store(const QString& user, const QString& password,
                                 const QString& routerKey) {
    qint32 status = keyringStatus::success;
    const GObjectPtr<SecretService> service = secretService(&status);
    if (!service)
        return status;

    const GHashTablePtr query = routerSignInQuery(keyedSignInService(routerKey), routerKey);
    GError* error = nullptr;
    const GObjectListPtr existing(secret_service_search_sync(
        service.get(), routerSignInSchema(), query.get(), SECRET_SEARCH_UNLOCK, nullptr, &error));
    if (error)
        return consumeError(error);

    const QByteArray bytes = password.toUtf8();
    const SecretValuePtr secret(secret_value_new(bytes.constData(), bytes.size(), "text/plain"));
    status = existing ? updateItem(static_cast<SecretItem*>(existing->data), user, secret.get(),
                                   routerKey)
                      : addItem(service.get(), user, secret.get(), routerKey);

    // Only once the keyed item holds the sign-in may the older copy go.
    if (status == keyringStatus::success)
        clearItems(service.get(), unkeyedSignInService, routerKey);
    return status;
}

void KeyringSignInStore::remove(const QString& routerKey) {
    qint32 status = keyringStatus::success;
    const GObjectPtr<SecretService> service = secretService(&status);
    if (!service)
        return;
    clearItems(service.get(), keyedSignInService(routerKey), routerKey);
    clearItems(service.get(), unkeyedSignInService, routerKey);
}

KeyringSignInStore& KeyringSignInStore::shared() {
    static KeyringSignInStore store;
    return store;
}

}  // namespace velmora
