// Router paths as drivers and routers give them, made fit for the log.

#include "fuzztarget.h"

#include "router/redaction.h"

VELMORA_FUZZ_TARGET(data, size) {
    velmora::withoutSecrets(QString::fromUtf8(velmora::fuzz::bytes(data, size)));
    return 0;
}
