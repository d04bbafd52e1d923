#include "router/signinstore.h"

#include "router/adaptedtexts.h"
#include "router/keyringsigninstore.h"

namespace velmora {

std::optional<RouterSignIn> loadRouterSignIn(const QString& routerKey) {
    return KeyringSignInStore::shared().load(routerKey);
}

qint32 storeRouterSignIn(const QString& user, const QString& password, const QString& routerKey) {
    return KeyringSignInStore::shared().store(user, password, routerKey);
}

void deleteRouterSignIn(const QString& routerKey) {
    KeyringSignInStore::shared().remove(routerKey);
}

QString keychainMessage(qint32 status) {
    const char* text = adaptedtexts::unknownError;
    switch (status) {
        case keyringStatus::promptDismissed:
            text = adaptedtexts::keyringPromptDismissed;
            break;
        case keyringStatus::notAvailable:
            text = adaptedtexts::keyringNotAvailable;
            break;
        case keyringStatus::accessDenied:
            text = adaptedtexts::keyringAccessDenied;
            break;
        case keyringStatus::locked:
            text = adaptedtexts::keyringLocked;
            break;
        case keyringStatus::failed:
            text = adaptedtexts::keyringFailed;
            break;
        default:
            break;
    }
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(text)).arg(status);
}

}  // namespace velmora
