// What a ZTE gateway sends: its XML data feeds and the pages kept as diagnostic copies.

#include "fuzztarget.h"

#include "router/drivers/ztefeeds.h"

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    zte::isWellFormedXML(text);
    zte::parseInstances(text);
    zte::decodeEntities(text);
    zte::withoutPageTokens(text);
    return 0;
}
