// Router texts as the diagnostic modes print them: quoted in lists, cut to their first
// characters, and as items of a printed line.

#include "fuzztarget.h"

#include "diagnostics/consoleoutput.h"
#include "diagnostics/printedtexts.h"
#include "model/addresses.h"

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
    // Whatever an item holds, it prints as one line without a control character but its end;
    // with line breaks kept, only line feeds get through.
    const QByteArray line = printedLine({QStringLiteral("FAILED:"), text});
    VELMORA_FUZZ_CHECK(line.endsWith('\n') && line.count('\n') == 1, QString::fromUtf8(line));
    const QByteArray kept = printedLine({text}, LineBreaks::kept);
    for (const char c : kept.chopped(1))
        VELMORA_FUZZ_CHECK(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f),
                           QString::fromUtf8(kept));
    const QString name = boundedName(text);
    VELMORA_FUZZ_CHECK(text.startsWith(name) && name.toUcs4().size() <= longestName, name);
    return 0;
}
