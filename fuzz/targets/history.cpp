// A stored network history: whatever a load accepts, a save must write so that the next load
// gives the same record and the same bytes again.

#include "fuzztarget.h"

#include "model/networkhistory.h"

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const auto history = decodeHistory(fuzz::bytes(data, size));
    if (!history)
        return 0;
    const auto saved = encodeHistory(*history);
    if (!saved)
        return 0;  // a rate too large for a double: the save keeps the previous file
    QString error;
    const auto reloaded = decodeHistory(*saved, &error);
    VELMORA_FUZZ_CHECK(reloaded, error + u'\n' + QString::fromUtf8(*saved));
    VELMORA_FUZZ_CHECK(*reloaded == *history, QString::fromUtf8(*saved));
    VELMORA_FUZZ_CHECK(encodeHistory(*reloaded) == saved, QString::fromUtf8(*saved));
    return 0;
}
