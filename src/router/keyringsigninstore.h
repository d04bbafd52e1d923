#pragma once

#include "router/signinstore.h"

namespace velmora {

// Router sign-ins in the user's keyring through the Secret Service (libsecret). Each sign-in is
// one item: attributes service ("Corvane.router|" + key), key and account (the user name), the
// key as its label and the password as its secret. The older unkeyed item has the service
// "Corvane.router" and is read as a fallback. The keyring holds the only copy: nothing is
// cached here, and nothing ever falls back to a file.
class KeyringSignInStore final : public RouterSignInStore {
public:
    std::optional<RouterSignIn> load(const QString& routerKey) override;
    qint32 store(const QString& user, const QString& password, const QString& routerKey) override;
    void remove(const QString& routerKey) override;

    static KeyringSignInStore& shared();
};

}  // namespace velmora
