/*
 * Tests one bit in the first byte of a MAC address text.
 */
#include "discovery/privatemac.h"

#include "discovery/hexdigits.h"

namespace velmora {

bool isPrivateMAC(QStringView mac) {
    if (mac.size() < 2)
        return false;
    const int high = hexDigitValue(mac[0]);
    const int low = hexDigitValue(mac[1]);
    // For "DA" low is 10, binary 1010, so bit 0x02 is set.
    return high >= 0 && low >= 0 && (low & 0x02) != 0;
}

}  // namespace velmora
