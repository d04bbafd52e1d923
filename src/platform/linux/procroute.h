#pragma once

#include "platform/networksources.h"

#include <QByteArrayView>

#include <optional>

namespace velmora {

// The default route out of the text of /proc/net/route: the IPv4 route to 0.0.0.0/0 that is up
// and has the lowest metric, as the kernel itself would choose. None without such a route.
std::optional<DefaultRoute> parseDefaultRoute(QByteArrayView procNetRoute);

}  // namespace velmora
