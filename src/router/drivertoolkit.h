#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace velmora {

// Readers the drivers share for what routers send. None fails: bad input gives an empty or
// absent result.

// The text of the first capture group of every match of `pattern` in `text`, in match order.
// A dot also matches line breaks; no other option. A pattern that does not compile gives an
// empty list; a match whose first group took no part gives an empty text.
QStringList regexCaptures(const QString& pattern, const QString& text);

// The five named XML entities (lt, gt, quot, apos, amp) decoded, "&amp;" last, so that
// "&amp;lt;" gives "&lt;".
QString decodeXMLEntities(QString text);

// The contents of every element named `tag` in `text` (a SOAP reply), in document order. Either
// tag may carry a namespace prefix ("u:NewHostName"), the opening one attributes; content may
// span lines and ends at the first closing tag. The five named entities are decoded, "&amp;"
// last (so "&amp;lt;" gives "&lt;"); numeric references stay. Self-closing elements don't match.
QStringList xmlValues(const QString& tag, const QString& text);

// A loosely typed JSON value as text: a non-empty string as it is; a number in its shortest
// decimal form (42, 1.5); true and false as "1" and "0". None for an empty string, null,
// arrays, objects and undefined (a missing key).
std::optional<QString> jsonString(const QJsonValue& value);

// Whether the value is an array whose elements are all objects (an empty array is one).
bool isArrayOfObjects(const QJsonValue& value);
// The elements of an array of objects, in order; none for any other value, also an array with
// one element that is no object: skipping that element would move the next one into its place,
// and a reader of the first entry would take another's.
QList<QJsonObject> jsonObjects(const QJsonValue& value);

// A loosely typed JSON value as a flag: a boolean as it is; a number when its integer part is
// not 0; a string when its lower-case form is exactly "1", "true", "yes", "on" or "online".
// Anything else is false.
bool jsonBool(const QJsonValue& value);

// A counter in strict decimal: digits with an optional "+" (or "-" before 0) that fit in 64 bits,
// nothing else. None otherwise.
std::optional<std::uint64_t> decimalCounter(const QString& text);

// A traffic counter in any form a router writes it: a decimal integer (optional "+", "-" only
// before 0) that fits in 64 bits; else a C-locale floating-point text (exponents, hex forms,
// inf, nan), negative and NaN giving 0, fractions truncated, values from 2^64 up giving the
// largest 64-bit value. No blanks around it. None when it reads as neither.
std::optional<std::uint64_t> counterValue(const QString& text);

// An unsigned decimal integer: digits with an optional "+" before them, no blanks, fitting in
// 64 bits. None otherwise.
std::optional<std::uint64_t> unsignedDecimal(QStringView text);

// The first `count` characters of `text` as the user sees them: a cut never splits an accented
// letter, a surrogate pair or an emoji sequence. The whole text when it is not longer.
QString leadingCharacters(const QString& text, int count);

// A value the router gave (a rule id, a session token, an object name) made fit to stand inside
// a request path or query: every character but ASCII letters, digits, "-._~" and "*" becomes
// "%" and two upper-case hexadecimal digits per UTF-8 byte. A "/", "?", "#", "&", ";" or "%" in
// it can then no longer change which resource or parameter the request names ("*" stays as it
// is: RouterOS ids such as "*1F" are written so).
QString encodedRouterValue(const QString& value);

// A value the router gave as exactly one path segment: encodedRouterValue(value), or none when no
// segment can carry it: empty (the path would name the list above it), "." or ".." (address
// resolution would drop it or climb one level). Callers refuse the request then.
std::optional<QString> pathSegment(const QString& value);

}  // namespace velmora
