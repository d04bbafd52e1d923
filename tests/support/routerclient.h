#pragma once

#include "router/routersnapshot.h"
#include "support/runtimetext.h"

#include <optional>

namespace velmora::test {

// A client as a driver reports it from a device list (no usage, no connection time), its texts
// made at run time.
inline RouterClient routerClient(const char* mac, std::optional<QString> ip,
                                 std::optional<QString> hostName, const char* linkID) {
    return RouterClient{jsonText(mac),    std::move(ip), std::move(hostName),
                        jsonText(linkID), std::nullopt,  std::nullopt};
}

}  // namespace velmora::test
