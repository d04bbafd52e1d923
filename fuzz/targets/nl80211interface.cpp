// One NL80211_CMD_NEW_INTERFACE payload: a Wi-Fi interface and the network it joined.

#include "fuzztarget.h"

#include "platform/linux/nl80211.h"

VELMORA_FUZZ_TARGET(data, size) {
    velmora::nl80211::parseInterfaceMessage(velmora::fuzz::bytes(data, size));
    return 0;
}
