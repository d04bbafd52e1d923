#pragma once

#include <QStringView>

namespace velmora {

// True for a locally administered (randomised, "private") MAC address: its first two characters
// read as a hexadecimal byte with bit 0x02 set. Such an address names no manufacturer. A text
// whose first two characters are not hexadecimal counts as not private.
bool isPrivateMAC(QStringView mac);

}  // namespace velmora
