#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace velmora {

// The user name and password of a router's administration pages.
struct RouterSignIn {
    QString user;
    QString password;

    bool operator==(const RouterSignIn&) const = default;
};

// What storing a sign-in reports: 0 on success, otherwise the condition the keyring was in.
namespace keyringStatus {
inline constexpr qint32 success = 0;
inline constexpr qint32 promptDismissed = -128;
inline constexpr qint32 notAvailable = -25291;
inline constexpr qint32 accessDenied = -25293;
inline constexpr qint32 locked = -25308;
inline constexpr qint32 failed = -26276;
}  // namespace keyringStatus

// Where router sign-ins are kept, one per router key (the network identity). The monitor is
// handed one of these so tests can give it a store of their own.
class RouterSignInStore {
public:
    virtual ~RouterSignInStore() = default;

    // The sign-in stored for the key, else the older unkeyed one; none when neither is readable.
    virtual std::optional<RouterSignIn> load(const QString& routerKey) = 0;
    // Creates or updates the key's sign-in; a keyringStatus value, 0 on success.
    virtual qint32 store(const QString& user, const QString& password,
                         const QString& routerKey) = 0;
    // Deletes the key's sign-in and the unkeyed one; failures are ignored.
    virtual void remove(const QString& routerKey) = 0;
};

// The same operations on the user's keyring (KeyringSignInStore::shared()).
std::optional<RouterSignIn> loadRouterSignIn(const QString& routerKey);
qint32 storeRouterSignIn(const QString& user, const QString& password, const QString& routerKey);
void deleteRouterSignIn(const QString& routerKey);

// The text for a status of storeRouterSignIn, e.g. "The keyring is locked (-25308)"; a status
// without a text of its own gives "unknown error (<status>)".
QString keychainMessage(qint32 status);

}  // namespace velmora
