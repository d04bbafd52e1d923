#pragma once

#include <QString>

namespace velmora {

// A router path (with its query) fit for the router log and for diagnostic file names: session
// tokens and secrets are left out. After each ";stok=" the characters up to the next "/" are
// dropped, and every query parameter whose name speaks of a secret (token, password, key,
// session, nonce, signature...) keeps its name and "=" but loses its value.
QString withoutSecrets(const QString& path);

}  // namespace velmora
