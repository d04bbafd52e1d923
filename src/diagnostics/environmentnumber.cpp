#include "diagnostics/environmentnumber.h"

#include <QtGlobal>

#include <charconv>

namespace velmora {

std::optional<QByteArray> environmentValue(const char* name) {
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

std::optional<double> cLocaleNumber(const QByteArray& value) {
    const char* begin = value.constData();
    const char* end = begin + value.size();
    // from_chars reads the C locale's form and no blanks; it does not take the plus sign.
    if (end - begin > 1 && *begin == '+' && begin[1] != '-' && begin[1] != '+')
        ++begin;
    double number = 0;
    const auto [stop, error] = std::from_chars(begin, end, number);
    if (begin == end || error != std::errc() || stop != end)
        return std::nullopt;
    return number;
}

}  // namespace velmora
