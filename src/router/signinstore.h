#pragma once

#include <QCoroTask>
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

// What the keyring reports: 0 on success, otherwise the condition the keyring was in.
namespace keyringStatus {
inline constexpr qint32 success = 0;
inline constexpr qint32 promptDismissed = -128;
inline constexpr qint32 notAvailable = -25291;
inline constexpr qint32 accessDenied = -25293;
inline constexpr qint32 locked = -25308;
inline constexpr qint32 notAnswering = -25320;
inline constexpr qint32 failed = -26276;
}  // namespace keyringStatus

// Whether a lookup may ask the user to unlock a locked keyring. A quiet lookup of a sign-in kept
// in a locked keyring reports `locked` and shows nothing.
enum class SignInAccess { quiet, mayPrompt };

// The outcome of looking a sign-in up.
struct SignInLookup {
    std::optional<RouterSignIn> signIn;  // present only with status success
    // success (with or without a sign-in); locked: a sign-in is kept but its keyring is locked;
    // promptDismissed: the unlock prompt was cancelled or could not be shown; notAvailable,
    // notAnswering, accessDenied, failed: the keyring could not be asked.
    qint32 status = keyringStatus::success;

    bool isLocked() const {
        return status == keyringStatus::locked || status == keyringStatus::promptDismissed;
    }
    bool operator==(const SignInLookup&) const = default;
};

// Where router sign-ins are kept, one per router key (the network identity). The monitor and the
// command-line modes are handed one of these so tests can give them a store of their own. Every
// operation finishes on the thread that awaits it; none blocks that thread, whatever the keyring
// does meanwhile (an unlock prompt, a daemon that stopped answering).
class RouterSignInStore {
public:
    virtual ~RouterSignInStore() = default;

    // The sign-in stored for the key, else the older unkeyed one.
    virtual QCoro::Task<SignInLookup> load(QString routerKey, SignInAccess access) = 0;
    // Creates or updates the key's sign-in; a keyringStatus value, 0 on success. It may ask the
    // user to unlock the keyring: it is only called on the user's request.
    virtual QCoro::Task<qint32> store(QString user, QString password, QString routerKey) = 0;
    // Deletes the key's sign-in and the unkeyed one; failures are ignored.
    virtual QCoro::Task<> remove(QString routerKey) = 0;
};

// The same operations on the user's keyring, synchronously on the calling thread: for tests and
// tools, never for the program's own threads with a window. The lookup may prompt to unlock.
std::optional<RouterSignIn> loadRouterSignIn(const QString& routerKey);
qint32 storeRouterSignIn(const QString& user, const QString& password, const QString& routerKey);
void deleteRouterSignIn(const QString& routerKey);

// The text for a keyring status, e.g. "The keyring is locked (-25308)"; a status without a text
// of its own gives "unknown error (<status>)".
QString keychainMessage(qint32 status);

}  // namespace velmora
