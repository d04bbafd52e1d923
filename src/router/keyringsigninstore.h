#pragma once

#include "platform/linux/glibptr.h"
#include "router/signinstore.h"

#include <QThreadPool>

#include <gio/gio.h>

namespace velmora {

// Router sign-ins in the user's keyring through the Secret Service (libsecret). Each sign-in is
// one item: attributes service ("Corvane.router|" + key), key and account (the user name), the
// key as its label and the password as its secret. The older unkeyed item has the service
// "Corvane.router" and is read as a fallback. The keyring holds the only copy: nothing is
// cached here, and nothing ever falls back to a file.
//
// The Secret Service's calls block, for as long as an unlock prompt is up or a daemon that stopped
// answering takes to time out, so they run one at a time on a thread of the store's own.
class KeyringSignInStore final : public RouterSignInStore {
public:
    KeyringSignInStore();
    ~KeyringSignInStore() override;
    KeyringSignInStore(const KeyringSignInStore&) = delete;
    KeyringSignInStore& operator=(const KeyringSignInStore&) = delete;

    QCoro::Task<SignInLookup> load(QString routerKey, SignInAccess access) override;
    QCoro::Task<qint32> store(QString user, QString password, QString routerKey) override;
    QCoro::Task<> remove(QString routerKey) override;

    // The same on the calling thread, which they block.
    static SignInLookup lookUp(const QString& routerKey, SignInAccess access,
                               GCancellable* cancellable = nullptr);
    static qint32 storeNow(const QString& user, const QString& password, const QString& routerKey,
                           GCancellable* cancellable = nullptr);
    static void removeNow(const QString& routerKey, GCancellable* cancellable = nullptr);

    static KeyringSignInStore& shared();

private:
    GObjectPtr<GCancellable> m_cancellable;
    QThreadPool m_worker;
};

}  // namespace velmora
