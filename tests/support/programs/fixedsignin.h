#pragma once

#include "router/signinstore.h"

namespace velmora {

// The helper programs' sign-in: one, held in memory for one router key, in place of the keyring.
class FixedSignIn final : public RouterSignInStore {
public:
    FixedSignIn(QString key, RouterSignIn signIn)
        : m_key(std::move(key)), m_signIn(std::move(signIn)) {}
    QCoro::Task<SignInLookup> load(QString key, SignInAccess) override {
        co_return SignInLookup{key == m_key ? std::optional(m_signIn) : std::nullopt,
                               keyringStatus::success};
    }
    QCoro::Task<qint32> store(QString, QString, QString) override {
        co_return keyringStatus::failed;
    }
    QCoro::Task<> remove(QString) override { co_return; }

private:
    QString m_key;
    RouterSignIn m_signIn;
};

}  // namespace velmora
