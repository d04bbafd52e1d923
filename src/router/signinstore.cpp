/*
 * Passes three synchronous sign-in calls straight on to KeyringSignInStore's static functions, and
 * turns a keyring status number into text for the user.
 */
#include "router/signinstore.h"

#include "router/adaptedtexts.h"
#include "router/keyringsigninstore.h"

namespace velmora {

// The lookup's status is dropped here, so a locked keyring and a key with no sign-in both come
// back as nullopt.
std::optional<RouterSignIn> loadRouterSignIn(const QString& routerKey) {
    return KeyringSignInStore::lookUp(routerKey, SignInAccess::mayPrompt).signIn;
}

qint32 storeRouterSignIn(const QString& user, const QString& password, const QString& routerKey) {
    return KeyringSignInStore::storeNow(user, password, routerKey);
}

void deleteRouterSignIn(const QString& routerKey) {
    KeyringSignInStore::removeNow(routerKey);
}

QString keychainMessage(qint32 status) {
    static const struct {
        qint32 status;
        const char* text;
    } texts[] = {
        {keyringStatus::promptDismissed, adaptedtexts::keyringPromptDismissed},
        {keyringStatus::notAvailable, adaptedtexts::keyringNotAvailable},
        {keyringStatus::accessDenied, adaptedtexts::keyringAccessDenied},
        {keyringStatus::locked, adaptedtexts::keyringLocked},
        {keyringStatus::notAnswering, adaptedtexts::keyringNotAnswering},
        {keyringStatus::failed, adaptedtexts::keyringFailed},
    };
    // Stands when no row matches. The table has no row for success, so a status of 0 also ends up
    // with this text.
    const char* text = adaptedtexts::unknownError;
    for (const auto& entry : texts) {
        if (entry.status == status)
            text = entry.text;
    }
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(text)).arg(status);
}

}  // namespace velmora
