#pragma once

#include "platform/neighbourtable.h"

#include <QByteArrayView>

#include <optional>

namespace velmora {

// One IPv4 row out of the payload of an RTM_NEWNEIGH message; none for other address
// families and for rows without a destination address.
std::optional<NeighbourRow> parseNeighbourMessage(QByteArrayView payload);

}  // namespace velmora
