// A gateway's start page as detection matches it against the router families.

#include "fuzztarget.h"

#include "router/routersignatures.h"

// Fields: the body, then header lines ("Name: value") separated by line feeds.
VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QList<QByteArray> parts = fuzz::fields(data, size, 2);
    RouterHTTP::Response reply;
    reply.data = parts[0];
    reply.body = QString::fromUtf8(parts[0]);
    reply.status = 200;
    for (const QByteArray& line : parts[1].split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            reply.headers.insert(QString::fromUtf8(line.left(colon)),
                                 QString::fromUtf8(line.mid(colon + 1).trimmed()));
    }
    matchingSignature(probeText(reply));
    return 0;
}
