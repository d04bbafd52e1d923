#pragma once

#include "platform/linux/glibptr.h"

#include <QByteArray>
#include <QString>

#include <libsecret/secret.h>

#include <memory>

namespace velmora {

// The layout of router sign-in items in the keyring. The Secret Service finds items only by
// their attributes, so the router key, which is also the item's label, is an attribute too.
const SecretSchema* routerSignInSchema();

using SecretValuePtr = std::unique_ptr<SecretValue, GlibReleaser<secret_value_unref>>;

inline constexpr char keyedSignInServicePrefix[] = "Corvane.router|";
inline constexpr char unkeyedSignInService[] = "Corvane.router";

QByteArray keyedSignInService(const QString& routerKey);

// The attributes every lookup names: the service and the router key. An item stored for another
// router, even under the same service, never matches.
GHashTablePtr routerSignInQuery(const QByteArray& service, const QString& routerKey);

}  // namespace velmora
