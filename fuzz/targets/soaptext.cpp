// The SOAP replies read for one value, and the values written back into a request.

#include "fuzztarget.h"

#include "router/drivers/soaptext.h"

// Fields: the tag, the reply.
VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QList<QByteArray> parts = fuzz::fields(data, size, 2);
    const QString tag = QString::fromUtf8(parts[0]);
    const QString reply = QString::fromUtf8(parts[1]);
    firstXMLValue(tag, reply);

    // A value taken from a reply never opens or closes an element when sent back.
    const QString escaped = soapEscaped(reply);
    VELMORA_FUZZ_CHECK(!escaped.contains(u'<') && !escaped.contains(u'>') &&
                           !escaped.contains(u'"'),
                       escaped);
    return 0;
}
