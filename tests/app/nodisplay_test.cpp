// The program run whole without a display: whatever the arguments that name no mode, one line
// on standard error says it needs a graphical session and which modes run without one, and the
// exit status is 2, never Qt's abort.
#include "support/temphome.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

class NoDisplayTest : public TempHomeTest {
protected:
    struct Run {
        bool exited = false;
        int status = -1;
        QByteArray output;
        QByteArray errors;
    };

    // The program with `arguments`, a home of the test's and no display; `display` as DISPLAY.
    Run run(const QStringList& arguments, const QString& display = {}) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        if (!display.isEmpty())
            environment.insert(QStringLiteral("DISPLAY"), display);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VELMORA_EXECUTABLE), arguments);
        Run result;
        if (!program.waitForFinished(120000)) {
            program.kill();
            program.waitForFinished();
            return result;
        }
        result.exited = program.exitStatus() == QProcess::NormalExit;
        result.status = program.exitCode();
        result.output = program.readAllStandardOutput();
        result.errors = program.readAllStandardError();
        return result;
    }
};

TEST_F(NoDisplayTest, ArgumentsThatNameNoModeGiveOneLineAndStatusTwo) {
    const struct {
        const char* name;
        QStringList arguments;
        QString display;
    } cases[] = {
        {"--help", {QStringLiteral("--help")}, {}},
        {"a misspelt mode", {QStringLiteral("--scna")}, {}},
        {"--router-check without its host", {QStringLiteral("--router-check")}, {}},
        {"no argument", {}, {}},
        // DISPLAY names a display nobody serves: the platform cannot connect.
        {"a display that cannot be reached", {QStringLiteral("--help")}, QStringLiteral(":%1").arg(987)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Run result = run(c.arguments, c.display);
        ASSERT_TRUE(result.exited) << result.errors.toStdString();
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.output, QByteArray());
        ASSERT_EQ(result.errors.count('\n'), 1) << result.errors.toStdString();
        EXPECT_TRUE(result.errors.endsWith('\n'));
        EXPECT_TRUE(result.errors.contains("needs a graphical session")) << result.errors.toStdString();
        for (const char* mode : {"--huawei-filter-status", "--huawei-block-test", "--router-diagnostics",
                                 "--router-name-test", "--app-block-test", "--router-block-test",
                                 "--router-read", "--router-check", "--scan"})
            EXPECT_TRUE(result.errors.contains(mode)) << mode;
    }
}

}  // namespace
}  // namespace velmora::test
