// Stored dates: every date read is written back in a form that reads as the same moment, and a
// date already in the written form is written unchanged.

#include "fuzztarget.h"

#include "model/isodate.h"

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const auto date = parseISO8601(text);
    if (!date)
        return 0;
    const QString written = formatISO8601(*date);
    VELMORA_FUZZ_CHECK(parseISO8601(written) == date, text + QStringLiteral(" -> ") + written);
    if (text.endsWith(u'Z'))
        VELMORA_FUZZ_CHECK(written == text, text + QStringLiteral(" -> ") + written);
    return 0;
}
