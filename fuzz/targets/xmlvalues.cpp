// SOAP replies from a router, read by element name as the drivers do.

#include "fuzztarget.h"

#include "router/drivertoolkit.h"

VELMORA_FUZZ_TARGET(data, size) {
    const QString reply = QString::fromUtf8(velmora::fuzz::bytes(data, size));
    for (const char* tag : {"NewHostName", "NewX_AVM-DE_Speed"})
        velmora::xmlValues(QString::fromLatin1(tag), reply);
    return 0;
}
