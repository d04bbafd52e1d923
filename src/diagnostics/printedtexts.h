#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// Pieces of the lines the diagnostic modes print.

// "on" or "off".
QString onOffText(bool on);

// `text` in double quotes, written as a string literal: a double quote and a backslash get a
// backslash before them, tab, line feed, carriage return and NUL print as "\t", "\n", "\r" and
// "\0", every other control character as "\u{1b}".
QString quotedText(const QString& text);

// The first `length` grapheme clusters of `text` (all of it when shorter), line breaks kept.
QString leadingCharacters(const QString& text, qsizetype length);

// ["a", "b"]: each text quoted, joined by ", ", in brackets; "[]" when empty.
QString quotedList(const QStringList& texts);

}  // namespace velmora
