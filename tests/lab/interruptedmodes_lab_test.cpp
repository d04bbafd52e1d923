// The router modes that change the router, run whole inside the lab and interrupted by a signal
// while they work: the program goes its own way back before it ends by that signal, and a second
// signal ends it at once.
#include "router/signinstore.h"
#include "support/fakehttpserver.h"
#include "support/fakehuaweigateway.h"
#include "support/fakeztegateway.h"
#include "support/qtprinters.h"
#include "support/routerlabtest.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <signal.h>

namespace velmora::test {
namespace {

class InterruptedModesLabTest : public RouterLabTest {};

using RequestMatch = std::function<bool(const HttpRequest&)>;

RequestMatch ztePost(const char* action) {
    return [action](const HttpRequest& request) {
        return FakeZTEGateway::isRuleChange(request, QString::fromLatin1(action));
    };
}

// A signal sent to the program when the router receives a request.
struct Trigger {
    RequestMatch at;
    int signal;
};

struct InterruptRow {
    const char* name;
    QStringList environment;  // "NAME=value"
    QStringList options;
    bool huawei;
    QList<Trigger> triggers;
    // The program's output and the router it leaves.
    std::function<void(const QStringList& lines)> verifyLines;
    std::function<void()> verifyRouter;
};

TEST_F(InterruptedModesLabTest, ASignalMidTestPutsTheRouterBackThenEndsByIt) {
    LabConfig config;
    config.gatewayMAC = QStringLiteral("02:00:5e:21:%1").arg(QStringLiteral("00:01"));
    config.hosts = {labHost(QStringLiteral("02:00:00:00:00:10"))};
    Lab* lab = buildLab(config);
    ASSERT_TRUE(lab);
    const QString user = QStringLiteral("root-%1").arg(21);
    const QString password = QStringLiteral("lab-s3cret-%1").arg(21);

    std::unique_ptr<FakeZTEGateway> zte;
    std::unique_ptr<FakeHuaweiGateway> huawei;
    const QString interrupted = QStringLiteral("FAILED: Interrupted by %1.");
    const InterruptRow rows[] = {
        {"--router-block-test, SIGINT during the block", {}, {QStringLiteral("--router-block-test")}, false,
         {{ztePost("Apply"), SIGINT}},
         [&](const QStringList& lines) {
             ASSERT_FALSE(lines.isEmpty());
             EXPECT_EQ(lines.first(), QStringLiteral("before: MAC filter on, mode Discard, rules 0"));
             EXPECT_TRUE(lines.contains(interrupted.arg(QStringLiteral("SIGINT"))));
             EXPECT_EQ(lines.last(), QStringLiteral("cleanup: MAC filter switched off, no rules left"));
         },
         [&] {
             EXPECT_TRUE(zte->rules.isEmpty());
             EXPECT_EQ(zte->signOuts(), 1);
         }},
        {"--router-name-test, SIGHUP during the first sample", {}, {QStringLiteral("--router-name-test")}, false,
         {{ztePost("Apply"), SIGHUP}},
         [&](const QStringList& lines) {
             EXPECT_EQ(lines, (QStringList{QStringLiteral("OK    \"CV test\""),
                                           QStringLiteral("stopped: Interrupted by SIGHUP."),
                                           QStringLiteral("final: MAC filter off, rules 0")}));
         },
         [&] {
             EXPECT_TRUE(zte->rules.isEmpty());
             EXPECT_FALSE(zte->macFilterEnabled);
             EXPECT_EQ(zte->signOuts(), 1);
         }},
        {"--huawei-block-test, SIGTERM during the block", {}, {QStringLiteral("--huawei-block-test")}, true,
         {{[](const HttpRequest& request) { return request.path == "/html/bbsp/ipincoming/add.cgi"; }, SIGTERM}},
         [&](const QStringList& lines) {
             ASSERT_FALSE(lines.isEmpty());
             EXPECT_EQ(lines.first(), QStringLiteral("before: IP filter off, mode 0, rules 0"));
             EXPECT_TRUE(lines.contains(interrupted.arg(QStringLiteral("SIGTERM"))));
             EXPECT_EQ(lines.last(), QStringLiteral("cleanup: IP filter off, rules 0"));
         },
         [&] {
             EXPECT_TRUE(huawei->rules.isEmpty());
             EXPECT_FALSE(huawei->filterEnabled);
             EXPECT_EQ(huawei->signOuts(), 1);
         }},
        {"--app-block-test, SIGINT during the block",
         {QStringLiteral("VELMORA_VENDOR_SOURCES=manuf=http://127.0.0.1:9/manuf")},
         {QStringLiteral("--app-block-test")}, false, {{ztePost("Apply"), SIGINT}},
         [&](const QStringList& lines) {
             EXPECT_EQ(lines.mid(1), (QStringList{QStringLiteral("block: OK "), QStringLiteral("unblock: OK ")}));
         },
         [&] { EXPECT_TRUE(zte->rules.isEmpty()); }},
        {"a second signal ends it at once", {}, {QStringLiteral("--router-block-test")}, false,
         {{ztePost("Apply"), SIGINT}, {ztePost("Delete"), SIGINT}},
         [&](const QStringList& lines) {
             EXPECT_EQ(lines.filter(QStringLiteral("cleanup:")), QStringList{});
             EXPECT_EQ(lines.filter(QStringLiteral("restored:")), QStringList{});
         },
         // Ended while waiting for the router: no sign-out followed.
         [&] { EXPECT_EQ(zte->signOuts(), 0); }},
    };

    ASSERT_EQ(storeRouterSignIn(user, password, lab->gateway().mac), keyringStatus::success);
    for (const InterruptRow& row : rows) {
        SCOPED_TRACE(row.name);
        FakeHttpServer router;
        ASSERT_TRUE(playRouterAtGateway(*lab, router));
        if (row.huawei) {
            huawei = std::make_unique<FakeHuaweiGateway>(router);
            huawei->user = user;
            huawei->password = password;
        } else {
            zte = std::make_unique<FakeZTEGateway>(router);
            zte->user = user;
            zte->password = password;
        }

        QTemporaryDir home;
        const QStringList command =
            labHomeEnvironment(home.path()) +
            // No DNS-SD daemon: the monitor's browsing must not reach the machine's own.
            QStringList{QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=") + home.path() +
                        QStringLiteral("/no-bus")} +
            row.environment + QStringList{QStringLiteral(VELMORA_EXECUTABLE)} + row.options;
        const std::unique_ptr<QProcess> program = lab->start(lab->thisComputer(), command);
        ASSERT_TRUE(program);
        const qint64 pid = program->processId();
        qsizetype sent = 0;
        router.setObserver([&](const HttpRequest& request) {
            if (sent < row.triggers.size() && row.triggers[sent].at(request))
                ::kill(pid_t(pid), row.triggers[sent++].signal);
        });

        const bool ended =
            QTest::qWaitFor([&] { return program->state() == QProcess::NotRunning; }, 90000);
        if (!ended) {
            program->kill();
            program->waitForFinished();
        }
        const QByteArray output = program->readAllStandardOutput();
        const QByteArray errors = program->readAllStandardError();
        ASSERT_TRUE(ended) << output.toStdString() << errors.toStdString();
        EXPECT_EQ(sent, row.triggers.size());
        // Ended by the signal's own default action, as if never caught.
        EXPECT_EQ(program->exitStatus(), QProcess::CrashExit) << output.toStdString() << errors.toStdString();
        EXPECT_EQ(program->exitCode(), row.triggers.last().signal);
        row.verifyLines(QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts));
        row.verifyRouter();
        if (zte) {
            EXPECT_EQ(zte->protocolErrors(), QStringList{});
        }
        if (huawei) {
            EXPECT_EQ(huawei->protocolFaults(), QStringList{});
        }
        router.setObserver(nullptr);
        zte.reset();
        huawei.reset();
    }
    deleteRouterSignIn(lab->gateway().mac);
}

}  // namespace
}  // namespace velmora::test
