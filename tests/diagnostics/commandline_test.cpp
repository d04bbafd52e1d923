/*
 * Checks which diagnostic mode the program's arguments choose, and which tags or host go with it.
 * Each row of a table gives the arguments and the expected command, and a single parameterized
 * test compares them. When several modes are named, a fixed order of modes decides and not their
 * position; when none is usable, the result is std::nullopt.
 */
#include "diagnostics/commandline.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct DispatchCase {
    // Also becomes the test's name in GoogleTest, so it must be unique in the table and free of
    // blanks and punctuation.
    const char* name;
    QStringList arguments;  // after the program path
    std::optional<DiagnosticCommand> expected;
};

class DispatchTest : public testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, ChoosesByPriorityNotPosition) {
    const DispatchCase& c = GetParam();
    // The program's path goes first, as in a real argument list; the mode is looked for after it.
    EXPECT_EQ(chooseDiagnosticCommand(QStringList{QStringLiteral("/usr/bin/velmora")} + c.arguments),
              c.expected);
}

// Builds the expected command; tags are filled only for routerRead and host only for routerCheck.
DiagnosticCommand command(DiagnosticMode mode, QStringList tags = {}, QString host = {}) {
    return DiagnosticCommand{mode, std::move(tags), std::move(host)};
}

// "--router-read" takes everything after its first occurrence as tags, even option names: x
// --router-read a --scan c gives the tags a, --scan and c. "--router-check" takes just the next
// argument; with none left it is passed over, and "--scan" can still win.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, DispatchTest,
    testing::Values(
        DispatchCase{"none", {}, std::nullopt},
        DispatchCase{"scan", {"--scan"}, command(DiagnosticMode::scan)},
        DispatchCase{"tableOrderWins", {"--scan", "--router-diagnostics"},
                     command(DiagnosticMode::routerDiagnostics)},
        DispatchCase{"allNineTakeTheFirst",
                     {"--scan", "--router-check", "h", "--router-read", "--router-block-test",
                      "--app-block-test", "--router-name-test", "--router-diagnostics",
                      "--huawei-block-test", "--huawei-filter-status"},
                     command(DiagnosticMode::huaweiFilterStatus)},
        DispatchCase{"huaweiBlockTest", {"--huawei-block-test"}, command(DiagnosticMode::huaweiBlockTest)},
        DispatchCase{"routerNameTest", {"--router-name-test"}, command(DiagnosticMode::routerNameTest)},
        DispatchCase{"appBlockTest", {"--app-block-test", "--router-block-test"},
                     command(DiagnosticMode::appBlockTest)},
        DispatchCase{"routerBlockTest", {"--router-block-test"}, command(DiagnosticMode::routerBlockTest)},
        DispatchCase{"checkWithoutHostStartsTheApp", {"--router-check"}, std::nullopt},
        DispatchCase{"checkWithoutHostFallsToScan", {"--scan", "--router-check"},
                     command(DiagnosticMode::scan)},
        DispatchCase{"checkTakesTheNextArgument", {"--router-check", "192.168.1.1", "x"},
                     command(DiagnosticMode::routerCheck, {}, "192.168.1.1")},
        DispatchCase{"readBeatsCheck", {"--router-check", "10.0.0.1", "--router-read"},
                     command(DiagnosticMode::routerRead)},
        DispatchCase{"readTakesTheRest", {"x", "--router-read", "a", "--scan", "c"},
                     command(DiagnosticMode::routerRead, {"a", "--scan", "c"})},
        DispatchCase{"firstReadCounts", {"--router-read", "a", "--router-read", "b"},
                     command(DiagnosticMode::routerRead, {"a", "--router-read", "b"})},
        DispatchCase{"caseMatters", {"--SCAN", "--scan=1", "scan"}, std::nullopt}),
    [](const testing::TestParamInfo<DispatchCase>& info) { return std::string(info.param.name); });

// Leaves out the two modes that take arguments: "--router-check" without a host would choose
// nothing.
TEST(CommandLine, OptionNamesRoundTrip) {
    for (const DiagnosticMode mode :
         {DiagnosticMode::huaweiFilterStatus, DiagnosticMode::huaweiBlockTest,
          DiagnosticMode::routerDiagnostics, DiagnosticMode::routerNameTest,
          DiagnosticMode::appBlockTest, DiagnosticMode::routerBlockTest, DiagnosticMode::scan}) {
        EXPECT_EQ(chooseDiagnosticCommand({QStringLiteral("velmora"), optionName(mode)}),
                  command(mode));
    }
}

}  // namespace
}  // namespace velmora
