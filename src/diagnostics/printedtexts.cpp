/*
 * Formats values for printed lines: switches as words, texts as escaped literals, and long texts
 * cut between characters.
 */
#include "diagnostics/printedtexts.h"

#include <QTextBoundaryFinder>

namespace velmora {

QString onOffText(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

QString quotedText(const QString& text) {
    QString quoted = QStringLiteral("\"");
    // Going through UTF-32 scalars instead of UTF-16 units keeps a surrogate pair together, so an
    // emoji is appended whole.
    for (const char32_t scalar : text.toUcs4()) {
        switch (scalar) {
        case U'"':
            quoted += QStringLiteral("\\\"");
            break;
        case U'\\':
            quoted += QStringLiteral("\\\\");
            break;
        case U'\t':
            quoted += QStringLiteral("\\t");
            break;
        case U'\n':
            quoted += QStringLiteral("\\n");
            break;
        case U'\r':
            quoted += QStringLiteral("\\r");
            break;
        case U'\0':
            quoted += QStringLiteral("\\0");
            break;
        default:
            if (QChar::category(scalar) == QChar::Other_Control)
                quoted += QStringLiteral("\\u{%1}").arg(static_cast<uint>(scalar), 0, 16);
            else
                quoted += QString::fromUcs4(&scalar, 1);
        }
    }
    return quoted + u'"';
}

QString quotedList(const QStringList& texts) {
    QStringList quoted;
    for (const QString& text : texts)
        quoted.append(quotedText(text));
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

QString leadingCharacters(const QString& text, qsizetype length) {
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    // `end` counts UTF-16 units, not clusters: an "e" with a combining accent is one step but
    // moves it by two. A `length` of zero or less skips the loop and gives an empty text.
    for (qsizetype taken = 0; taken < length; ++taken) {
        end = clusters.toNextBoundary();
        if (end < 0)
            return text;
    }
    return text.left(end);
}

}  // namespace velmora
