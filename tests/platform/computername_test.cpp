/*
 * Runs machine-info texts through the parser and compares the pretty host name it finds, where a
 * missing or empty value must give none.
 */
#include "platform/computername.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(ComputerName, PrettyHostNameFromMachineInfo) {
    struct Case {
        const char* text;
        std::optional<QString> expected;
    };
    // After C++ escaping, the single-quoted case holds one backslash, which is kept, while in
    // double quotes a backslash before a quote is removed.
    const Case cases[] = {
        {"PRETTY_HOSTNAME=Studio\n", QStringLiteral("Studio")},
        {"CHASSIS=laptop\nPRETTY_HOSTNAME=\"Anna's Laptop\"\n", QStringLiteral("Anna's Laptop")},
        {"PRETTY_HOSTNAME='Quoted \\ name'", QStringLiteral("Quoted \\ name")},
        {"PRETTY_HOSTNAME=\"Say \\\"hi\\\"\"", QStringLiteral("Say \"hi\"")},
        {"PRETTY_HOSTNAME=\"\"\n", std::nullopt},
        {"CHASSIS=desktop\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(prettyHostName(QString::fromUtf8(c.text)), c.expected);
    }
}

}  // namespace
}  // namespace velmora
