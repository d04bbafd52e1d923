// Router texts as the diagnostic modes print them: quoted in lists, or cut to their first
// characters.

#include "fuzztarget.h"

#include "diagnostics/printedtexts.h"

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    // A quoted text is one piece of one line: no control character gets through.
    const QString quoted = quotedText(text);
    for (const QChar c : quoted)
        VELMORA_FUZZ_CHECK(c.category() != QChar::Other_Control, quoted);
    VELMORA_FUZZ_CHECK(quoted.startsWith(u'"') && quoted.endsWith(u'"') && quoted.size() >= 2,
                       quoted);
    for (const qsizetype length : {0, 1, 80, 120}) {
        const QString lead = leadingCharacters(text, length);
        VELMORA_FUZZ_CHECK(text.startsWith(lead), lead);
        VELMORA_FUZZ_CHECK(length > 0 || lead.isEmpty(), lead);
    }
    return 0;
}
