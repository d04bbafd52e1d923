#pragma once

#include <QDateTime>
#include <QString>
#include <QLatin1StringView>
#include <QStringView>

#include <optional>

namespace velmora {

// ISO 8601 internet time in UTC with whole seconds, such as 2025-06-01T18:30:00Z. Fractions of
// a second are dropped, never rounded up.
QString formatISO8601(const QDateTime& time);
// The same 20 characters written into a buffer, for writers of many dates.
void formatISO8601(const QDateTime& time, char (&text)[20]);

// Reads the same form back; a numeric offset (+02:00) is accepted in place of "Z". Anything
// else (fractions, missing zone, impossible dates, a UTC year outside 0001-9999) gives none.
std::optional<QDateTime> parseISO8601(QStringView text);
// The same straight from the stored bytes, without making a text of them first.
std::optional<QDateTime> parseISO8601(QLatin1StringView text);

}  // namespace velmora
