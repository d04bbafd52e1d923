#pragma once

#include <QByteArray>

#include <optional>

namespace velmora {

// The value of the environment variable `name` when it is set, the empty value included.
std::optional<QByteArray> environmentValue(const char* name);

// The whole value read as a floating-point number in the C locale's form, whatever locale the
// program runs under: an optional sign, decimal or exponent notation, "inf" and "nan". None for
// anything else: empty, blanks around it, other characters after it, or a magnitude beyond a
// double's range.
std::optional<double> cLocaleNumber(const QByteArray& value);

}  // namespace velmora
