#include "router/keyringsigninstore.h"

#include "router/adaptedtexts.h"
#include "router/keyringschema.h"

#include <QCoroFuture>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <QtConcurrent>

#include <atomic>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(keyringLog, "velmora.keyring")

qint32 statusOf(const GError* error) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return keyringStatus::promptDismissed;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return keyringStatus::locked;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY))
        return keyringStatus::notAnswering;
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
GObjectPtr<SecretService> secretService(qint32* status, GCancellable* cancellable) {
    GError* error = nullptr;
    GObjectPtr<SecretService> service(
        secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error));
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

// The sign-in an unlocked item holds, when it carries an account and a UTF-8 secret.
std::optional<RouterSignIn> signInOf(SecretItem* item) {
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

// Asks the keyring to unlock the item, which shows its unlock prompt. True once the keyring says
// it is unlocked; `status` says why not otherwise.
bool unlockItem(SecretService* service, SecretItem* item, GCancellable* cancellable,
                qint32* status) {
    GList only{item, nullptr, nullptr};
    GList* unlocked = nullptr;
    GError* error = nullptr;
    secret_service_unlock_sync(service, &only, cancellable, &unlocked, &error);
    const GObjectListPtr owned(unlocked);
    // A prompt that was cancelled, or that could not be shown at all (no display), unlocks
    // nothing and often says nothing either.
    if (error) {
        *status = consumeError(error, keyringStatus::promptDismissed);
        if (*status == keyringStatus::locked)
            *status = keyringStatus::promptDismissed;
        return false;
    }
    if (!owned) {
        *status = keyringStatus::promptDismissed;
        return false;
    }
    return true;
}

// The sign-in under the service and key: the first usable unlocked item, else what keeps the
// keyring from giving one (a locked item, after an unlock prompt when `access` allows one).
// The search itself never prompts.
SignInLookup readSignIn(SecretService* service, const QByteArray& serviceName,
                        const QString& routerKey, SignInAccess access, GCancellable* cancellable) {
    const GHashTablePtr query = routerSignInQuery(serviceName, routerKey);
    GError* error = nullptr;
    const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS);
    const GObjectListPtr items(secret_service_search_sync(service, routerSignInSchema(),
                                                          query.get(), flags, cancellable, &error));
    if (error)
        return SignInLookup{std::nullopt, consumeError(error)};
    SecretItem* lockedItem = nullptr;
    for (GList* entry = items.get(); entry; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        if (secret_item_get_locked(item)) {
            if (!lockedItem)
                lockedItem = item;
            continue;
        }
        if (std::optional<RouterSignIn> signIn = signInOf(item))
            return SignInLookup{std::move(signIn), keyringStatus::success};
    }
    if (!lockedItem)
        return SignInLookup{};
    if (access == SignInAccess::quiet)
        return SignInLookup{std::nullopt, keyringStatus::locked};
    qint32 status = keyringStatus::success;
    if (!unlockItem(service, lockedItem, cancellable, &status))
        return SignInLookup{std::nullopt, status};
    // Searched again: the items found before the unlock do not learn of it.
    SignInLookup unlocked = readSignIn(service, serviceName, routerKey, SignInAccess::quiet,
                                       cancellable);
    if (unlocked.status == keyringStatus::locked)
        unlocked.status = keyringStatus::promptDismissed;
    return unlocked;
}

GHashTablePtr keyedSignInAttributes(const QString& user, const QString& routerKey) {
    GHashTablePtr attributes = routerSignInQuery(keyedSignInService(routerKey), routerKey);
    insertString(attributes.get(), "account", user.toUtf8());
    return attributes;
}

// Points the existing item at the new account and password, keeping its label and anything
// else another tool put on it.
qint32 updateItem(SecretItem* item, const QString& user, SecretValue* secret,
                  const QString& routerKey, GCancellable* cancellable) {
    if (secret_item_get_locked(item))
        return keyringStatus::locked;
    const GHashTablePtr attributes = keyedSignInAttributes(user, routerKey);
    GError* error = nullptr;
    if (!secret_item_set_attributes_sync(item, routerSignInSchema(), attributes.get(),
                                         cancellable, &error) ||
        !secret_item_set_secret_sync(item, secret, cancellable, &error)) {
        return consumeError(error);
    }
    return keyringStatus::success;
}

qint32 addItem(SecretService* service, const QString& user, SecretValue* secret,
               const QString& routerKey, GCancellable* cancellable) {
    const GHashTablePtr attributes = keyedSignInAttributes(user, routerKey);
    GError* error = nullptr;
    const QByteArray label = routerKey.toUtf8();
    if (!secret_service_store_sync(service, routerSignInSchema(), attributes.get(),
                                   SECRET_COLLECTION_DEFAULT, label.constData(), secret,
                                   cancellable, &error)) {
        return consumeError(error);
    }
    return keyringStatus::success;
}

void clearItems(SecretService* service, const QByteArray& serviceName, const QString& routerKey,
                GCancellable* cancellable) {
    const GHashTablePtr query = routerSignInQuery(serviceName, routerKey);
    GError* error = nullptr;
    if (!secret_service_clear_sync(service, routerSignInSchema(), query.get(), cancellable,
                                   &error) &&
        error)
        consumeError(error);
}

}  // namespace

SignInLookup KeyringSignInStore::lookUp(const QString& routerKey, SignInAccess access,
                                        GCancellable* cancellable) {
    qint32 status = keyringStatus::success;
    const GObjectPtr<SecretService> service = secretService(&status, cancellable);
    if (!service)
        return SignInLookup{std::nullopt, status};
    // A keyed item always wins, also a locked one; the unkeyed one is what older versions left
    // behind.
    SignInLookup keyed =
        readSignIn(service.get(), keyedSignInService(routerKey), routerKey, access, cancellable);
    if (keyed.signIn || keyed.status != keyringStatus::success)
        return keyed;
    return readSignIn(service.get(), unkeyedSignInService, routerKey, access, cancellable);
}

qint32 KeyringSignInStore::storeNow(const QString& user, const QString& password,
                                    const QString& routerKey, GCancellable* cancellable) {
    qint32 status = keyringStatus::success;
    const GObjectPtr<SecretService> service = secretService(&status, cancellable);
    if (!service)
        return status;

    const GHashTablePtr query = routerSignInQuery(keyedSignInService(routerKey), routerKey);
    GError* error = nullptr;
    const GObjectListPtr existing(secret_service_search_sync(service.get(), routerSignInSchema(),
                                                             query.get(), SECRET_SEARCH_UNLOCK,
                                                             cancellable, &error));
    if (error)
        return consumeError(error);

    const QByteArray bytes = password.toUtf8();
    const SecretValuePtr secret(secret_value_new(bytes.constData(), bytes.size(), "text/plain"));
    status = existing ? updateItem(static_cast<SecretItem*>(existing->data), user, secret.get(),
                                   routerKey, cancellable)
                      : addItem(service.get(), user, secret.get(), routerKey, cancellable);

    // Only once the keyed item holds the sign-in may the older copy go.
    if (status == keyringStatus::success)
        clearItems(service.get(), unkeyedSignInService, routerKey, cancellable);
    return status;
}

void KeyringSignInStore::removeNow(const QString& routerKey, GCancellable* cancellable) {
    qint32 status = keyringStatus::success;
    const GObjectPtr<SecretService> service = secretService(&status, cancellable);
    if (!service)
        return;
    clearItems(service.get(), keyedSignInService(routerKey), routerKey, cancellable);
    clearItems(service.get(), unkeyedSignInService, routerKey, cancellable);
}

KeyringSignInStore::KeyringSignInStore() : m_cancellable(g_cancellable_new()) {
    // One call at a time: never two unlock prompts, and a keyring that stopped answering holds
    // one thread, not the pool the rest of the program shares.
    m_worker.setMaxThreadCount(1);
}

KeyringSignInStore::~KeyringSignInStore() {
    // A call waiting for a stopped daemon or an unanswered prompt gives up at once.
    g_cancellable_cancel(m_cancellable.get());
    m_worker.waitForDone();
}

QCoro::Task<SignInLookup> KeyringSignInStore::load(QString routerKey, SignInAccess access) {
    GCancellable* cancellable = m_cancellable.get();
    QFuture<SignInLookup> lookup = QtConcurrent::run(&m_worker, [routerKey, access, cancellable] {
        return lookUp(routerKey, access, cancellable);
    });
    co_return co_await lookup;
}

QCoro::Task<qint32> KeyringSignInStore::store(QString user, QString password, QString routerKey) {
    GCancellable* cancellable = m_cancellable.get();
    QFuture<qint32> storing =
        QtConcurrent::run(&m_worker, [user, password, routerKey, cancellable] {
            return storeNow(user, password, routerKey, cancellable);
        });
    co_return co_await storing;
}

QCoro::Task<> KeyringSignInStore::remove(QString routerKey) {
    GCancellable* cancellable = m_cancellable.get();
    QFuture<void> removing = QtConcurrent::run(
        &m_worker, [routerKey, cancellable] { removeNow(routerKey, cancellable); });
    co_await removing;
}

KeyringSignInStore& KeyringSignInStore::shared() {
    static KeyringSignInStore store;
    return store;
}

}  // namespace velmora
