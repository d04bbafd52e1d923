// Router text as the router log writes it: one entry stays one line whatever the router sent.

#include "fuzztarget.h"

#include "router/routerlog.h"

VELMORA_FUZZ_TARGET(data, size) {
    const QString text = QString::fromUtf8(velmora::fuzz::bytes(data, size));
    const QString escaped = velmora::escapedForLog(text);
    for (const QChar c : escaped) {
        const QChar::Category category = c.category();
        VELMORA_FUZZ_CHECK(category != QChar::Other_Control && category != QChar::Separator_Line &&
                               category != QChar::Separator_Paragraph,
                           escaped);
    }
    return 0;
}
