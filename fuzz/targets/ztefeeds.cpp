// What a ZTE gateway sends: its XML data feeds and the pages kept as diagnostic copies.

#include "fuzztarget.h"

#include "model/addresses.h"
#include "router/drivers/ztefeeds.h"
#include "router/drivers/zterouter.h"

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    // Rules come only from the feed itself, never from an error page or a refusal.
    if (const auto rules = ZTERouter::parseMacRules(text)) {
        VELMORA_FUZZ_CHECK(zte::isSuccessfulFeed(text), text);
        for (const ZTERouter::MacRule& rule : *rules)
            VELMORA_FUZZ_CHECK(normalizeMAC(rule.src) == rule.src, rule.src);
    }
    zte::parseInstances(text);
    zte::decodeEntities(text);
    zte::withoutPageTokens(text);
    return 0;
}
