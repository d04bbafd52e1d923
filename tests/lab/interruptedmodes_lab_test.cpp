// The router modes that change the router, run whole inside the lab and interrupted by a signal
// while they work: the program goes its own way back before it ends by that signal, and a second
// deliberate signal ends it at once, saying what it left. A terminal closed under a mode (bash on
// a pty) is one hang-up, however many SIGHUPs it brings.
#include "router/signinstore.h"
#include "support/fakehttpserver.h"
#include "support/fakehuaweigateway.h"
#include "support/fakeztegateway.h"
#include "support/qtprinters.h"
#include "support/labapplication.h"
#include "support/routerlabtest.h"

#include <QFile>
#include <QStandardPaths>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>

#include <signal.h>

namespace velmora::test {
namespace {

class InterruptedModesLabTest : public RouterLabTest {
protected:
    // The gateway and this computer, with the router's sign-in stored; none when the lab could
    // not be built. The sign-in is kept under the gateway's MAC and goes when its test ends, and
    // CTest runs this file's tests side by side: `test` numbers the gateway, one per test.
    Lab* buildModeLab(int test) {
        LabConfig config;
        config.gatewayMAC = QStringLiteral("02:00:5e:21:%1:01").arg(test, 2, 16, QChar(u'0'));
        config.hosts = {labHost(QStringLiteral("02:00:00:00:00:10"))};
        Lab* lab = buildLab(config);
        if (!lab || !storeLabSignIn(*lab, user, password))
            return nullptr;
        return lab;
    }

    std::unique_ptr<FakeZTEGateway> zteAt(FakeHttpServer& router) const {
        auto zte = std::make_unique<FakeZTEGateway>(router);
        zte->user = user;
        zte->password = password;
        return zte;
    }

    // The program with `options` and the settings of `environment` ("NAME=value"), as `env`
    // starts it under `home`.
    static QStringList programCommand(const QString& home, const QStringList& environment,
                                      const QStringList& options) {
        return labHomeEnvironment(home) +
               // No DNS-SD daemon: the monitor's browsing must not reach the machine's own.
               QStringList{QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=") + home +
                           QStringLiteral("/no-bus")} +
               environment + QStringList{QStringLiteral(VELMORA_EXECUTABLE)} + options;
    }

    // Whether the lab network's history under `home` records a block of the dummy device; none
    // while it cannot be read.
    static std::optional<bool> dummyRecorded(const Lab& lab, const QString& home) {
        const QString file = QString(lab.gateway().mac).replace(u':', u'-');
        return LabApplication::blockRecorded(
            supportFolder(home) + QStringLiteral("/networks/") + file + QStringLiteral(".json"),
            dummyMAC());
    }

    static QString dummyMAC() { return QStringLiteral("02:00:00:00:00:%1").arg(1, 2, 10, QChar(u'0')); }

    // The app-block-test's settings: no manufacturer download.
    static QStringList appBlockEnvironment() {
        return {QStringLiteral("VELMORA_VENDOR_SOURCES=manuf=http://127.0.0.1:9/manuf")};
    }

    static bool hasTerminalTools() {
        return !QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty() &&
               !QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty();
    }

    // Closes the terminal window a mode runs in, as the router takes the mode's first change.
    void closeTheTerminalUnder(Lab& lab, const QString& option, const QStringList& environment);

    // Sends one SIGQUIT at each chosen request from the mode's first rule change on.
    void quitAtEachRequestUnder(Lab& lab, const QString& option, const QStringList& environment,
                                bool filterOffBefore);

    const QString user = QStringLiteral("root-%1").arg(21);
    const QString password = QStringLiteral("lab-s3cret-%1").arg(21);
};

// Waits for the program to end; kills it at the limit. Whether it ended by itself.
bool endsByItself(QProcess& program) {
    const bool ended =
        QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 90000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    return ended;
}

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
    // What standard error must say; empty for anything.
    QString errorsSay{};
};

TEST_F(InterruptedModesLabTest, ASignalMidTestPutsTheRouterBackThenEndsByIt) {
    Lab* lab = buildModeLab(1);
    ASSERT_TRUE(lab);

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
        {"--app-block-test, SIGINT during the block", appBlockEnvironment(),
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
         [&] { EXPECT_EQ(zte->signOuts(), 0); },
         QStringLiteral("velmora: ended before the router was put back; it may still hold the "
                        "test's rule for ") + dummyMAC()},
    };

    for (const InterruptRow& row : rows) {
        SCOPED_TRACE(row.name);
        FakeHttpServer router;
        ASSERT_TRUE(playRouterAtGateway(*lab, router));
        if (row.huawei) {
            huawei = std::make_unique<FakeHuaweiGateway>(router);
            huawei->user = user;
            huawei->password = password;
        } else {
            zte = zteAt(router);
        }

        QTemporaryDir home;
        const std::unique_ptr<QProcess> program = lab->start(
            lab->thisComputer(), programCommand(home.path(), row.environment, row.options));
        ASSERT_TRUE(program);
        const qint64 pid = program->processId();
        qsizetype sent = 0;
        router.setObserver([&](const HttpRequest& request) {
            if (sent < row.triggers.size() && row.triggers[sent].at(request))
                ::kill(pid_t(pid), row.triggers[sent++].signal);
        });

        const bool ended = endsByItself(*program);
        const QByteArray output = program->readAllStandardOutput();
        const QByteArray errors = program->readAllStandardError();
        ASSERT_TRUE(ended) << output.toStdString() << errors.toStdString();
        EXPECT_EQ(sent, row.triggers.size());
        // Ended by the signal's own default action, as if never caught.
        EXPECT_EQ(program->exitStatus(), QProcess::CrashExit) << output.toStdString() << errors.toStdString();
        EXPECT_EQ(program->exitCode(), row.triggers.last().signal);
        row.verifyLines(QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts));
        row.verifyRouter();
        if (!row.errorsSay.isEmpty()) {
            EXPECT_TRUE(QString::fromUtf8(errors).contains(row.errorsSay)) << errors.toStdString();
        }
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
}

// SIGINT, SIGTERM or SIGHUP when the router takes the dummy's block: the mode goes its way back,
// and once the process has ended the router and the history agree: no rule, no record.
// VELMORA_INTERRUPT_RUNS sets the runs of each signal (1 when unset, as in CI; 3 by hand).
TEST_F(InterruptedModesLabTest, AfterASignalDuringTheAppBlockTestTheHistoryAgreesWithTheRouter) {
    Lab* lab = buildModeLab(2);
    ASSERT_TRUE(lab);
    const int runs = qEnvironmentVariableIsSet("VELMORA_INTERRUPT_RUNS")
                         ? std::max(1, qEnvironmentVariableIntValue("VELMORA_INTERRUPT_RUNS"))
                         : 1;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (int run = 0; run < runs; ++run) {
            SCOPED_TRACE(testing::Message() << "signal " << signal << ", run " << run);
            FakeHttpServer router;
            ASSERT_TRUE(playRouterAtGateway(*lab, router));
            const std::unique_ptr<FakeZTEGateway> zte = zteAt(router);
            QTemporaryDir home;
            const std::unique_ptr<QProcess> program = lab->start(
                lab->thisComputer(), programCommand(home.path(), appBlockEnvironment(),
                                                    {QStringLiteral("--app-block-test")}));
            ASSERT_TRUE(program);
            const pid_t pid = pid_t(program->processId());
            bool sent = false;
            router.setObserver([&](const HttpRequest& request) {
                if (!sent && FakeZTEGateway::isRuleChange(request, QStringLiteral("Apply"))) {
                    sent = true;
                    ::kill(pid, signal);
                }
            });
            const bool ended = endsByItself(*program);
            router.setObserver(nullptr);
            const QByteArray errors = program->readAllStandardError();
            ASSERT_TRUE(ended) << errors.toStdString();
            EXPECT_TRUE(sent);
            EXPECT_EQ(program->exitStatus(), QProcess::CrashExit) << errors.toStdString();
            EXPECT_EQ(program->exitCode(), signal);
            EXPECT_TRUE(zte->rules.isEmpty());
            EXPECT_EQ(dummyRecorded(*lab, home.path()), std::optional<bool>(false))
                << routerLogOf(home.path()).toStdString();
        }
    }
}

// The user closes the terminal window (bash on a pty, the mode its foreground job) when the
// router takes the mode's first change: bash passes the hang-up on, and the kernel may send
// another as bash goes. Either way the mode goes its whole way back: no rule is left, and the
// session is ended. VELMORA_CLOSE_RUNS sets the closes (2 when unset, as in CI; 12 by hand).
void InterruptedModesLabTest::closeTheTerminalUnder(Lab& lab, const QString& option,
                                                    const QStringList& environment) {
    const int runs = qEnvironmentVariableIsSet("VELMORA_CLOSE_RUNS")
                         ? std::max(1, qEnvironmentVariableIntValue("VELMORA_CLOSE_RUNS"))
                         : 2;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(testing::Message() << option.toStdString() << ", close " << run);
        FakeHttpServer router;
        ASSERT_TRUE(playRouterAtGateway(lab, router));
        const std::unique_ptr<FakeZTEGateway> zte = zteAt(router);
        QTemporaryDir home;
        const QString statusFile = home.filePath(QStringLiteral("mode.status"));
        // The job: a shell that outlives the hang-up only to write down how the mode ended
        // (128 + the signal that ended it); the mode gets every signal of the job's group.
        const QString line =
            QStringLiteral("sh -c 'trap \"\" HUP; %1 & wait $!; echo $? > %2'")
                .arg(programCommand(home.path(), environment, {option}).join(u' '), statusFile);
        const std::unique_ptr<QProcess> window = lab.start(
            lab.thisComputer(), {QStringLiteral("python3"),
                                 QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/terminal.py"),
                                 line});
        ASSERT_TRUE(window);
        bool closed = false;
        router.setObserver([&](const HttpRequest& request) {
            if (!closed && FakeZTEGateway::isRuleChange(request, QStringLiteral("Apply"))) {
                closed = true;
                window->kill();
            }
        });
        QByteArray status;
        const bool ended = QTest::qWaitFor(
            [&] {
                QFile file(statusFile);
                if (file.open(QIODevice::ReadOnly))
                    status = file.readAll();
                return status.endsWith('\n');
            },
            90000);
        router.setObserver(nullptr);
        if (!closed)
            window->kill();
        window->waitForFinished();
        // What the window showed, for a mode that ended some other way.
        const std::string shown = window->readAllStandardOutput().toStdString();
        ASSERT_TRUE(ended) << "closed: " << closed << "\n" << shown;
        ASSERT_TRUE(closed) << shown;
        // Ended by the hang-up, once its way back was gone.
        EXPECT_EQ(status.trimmed(), QByteArray::number(128 + SIGHUP));
        EXPECT_TRUE(zte->rules.isEmpty());
        EXPECT_EQ(zte->signOuts(), zte->signIns());
        if (option == QStringLiteral("--app-block-test")) {
            EXPECT_EQ(dummyRecorded(lab, home.path()), std::optional<bool>(false));
        }
    }
}

TEST_F(InterruptedModesLabTest, ATerminalClosedUnderTheRouterBlockTestLetsItPutTheRouterBack) {
    if (!hasTerminalTools())
        GTEST_SKIP() << "needs python3 and bash";
    Lab* lab = buildModeLab(3);
    ASSERT_TRUE(lab);
    closeTheTerminalUnder(*lab, QStringLiteral("--router-block-test"), {});
}

TEST_F(InterruptedModesLabTest, ATerminalClosedUnderTheAppBlockTestLetsItPutTheRouterBack) {
    if (!hasTerminalTools())
        GTEST_SKIP() << "needs python3 and bash";
    Lab* lab = buildModeLab(4);
    ASSERT_TRUE(lab);
    closeTheTerminalUnder(*lab, QStringLiteral("--app-block-test"), appBlockEnvironment());
}

// The requests, counted from the mode's first rule change (1: that request), at which a SIGQUIT
// goes: VELMORA_SIGQUIT_POINTS names them ("all" for 1 to 13, or a list such as "2,7"), a spread
// over the block, its checks and the unblock when unset.
QList<int> sigquitPoints() {
    constexpr int lastPoint = 13;
    const QByteArray asked = qgetenv("VELMORA_SIGQUIT_POINTS");
    QList<int> points;
    if (asked == "all") {
        for (int point = 1; point <= lastPoint; ++point)
            points.append(point);
        return points;
    }
    for (const QByteArray& item : asked.split(',')) {
        bool number = false;
        const int point = item.trimmed().toInt(&number);
        if (number && point >= 1)
            points.append(point);
    }
    return points.isEmpty() ? QList<int>{1, 4, 9} : points;
}

// Ctrl-\ at the k-th request the router receives from the mode's first rule change on: the
// process ends at once by SIGQUIT, and whenever it leaves the router changed (a rule of the test,
// or the MAC filter switched on where it was off) standard error says what the router may still
// hold. A block of the app-block-test also stays in the history then, for the application to
// lift. The program dumps no core: the signal that ended it is what the test reads.
void InterruptedModesLabTest::quitAtEachRequestUnder(Lab& lab, const QString& option,
                                                     const QStringList& environment,
                                                     bool filterOffBefore) {
    const bool appBlockTest = option == QStringLiteral("--app-block-test");
    const QString notePrefix =
        QStringLiteral("velmora: ended before the router was put back; it may still hold ");
    const QString ruleNote = (appBlockTest ? QStringLiteral("the test's block of ")
                                           : QStringLiteral("the test's rule for ")) +
                             dummyMAC();
    const QStringList noCore{QStringLiteral("prlimit"), QStringLiteral("--core=0"),
                             QStringLiteral("--")};
    for (const int point : sigquitPoints()) {
        SCOPED_TRACE(testing::Message()
                     << option.toStdString() << ", SIGQUIT at request " << point);
        FakeHttpServer router;
        ASSERT_TRUE(playRouterAtGateway(lab, router));
        const std::unique_ptr<FakeZTEGateway> zte = zteAt(router);
        zte->macFilterEnabled = !filterOffBefore;
        QTemporaryDir home;
        const std::unique_ptr<QProcess> program = lab.start(
            lab.thisComputer(), noCore + programCommand(home.path(), environment, {option}));
        ASSERT_TRUE(program);
        const pid_t pid = pid_t(program->processId());
        // Requests from the first rule change on, that one included; 0 before it.
        int counted = 0;
        QString quitAt;
        router.setObserver([&](const HttpRequest& request) {
            if (counted == 0 && !FakeZTEGateway::isRuleChange(request, QStringLiteral("Apply")))
                return;
            if (++counted != point)
                return;
            quitAt = QString::fromLatin1(request.method + ' ' + request.path + '?' + request.query);
            ::kill(pid, SIGQUIT);
        });
        const bool ended = endsByItself(*program);
        router.setObserver(nullptr);
        const QString errors = QString::fromUtf8(program->readAllStandardError());
        ASSERT_TRUE(ended) << errors.toStdString();
        ASSERT_FALSE(quitAt.isEmpty()) << "only " << counted << " requests\n"
                                       << errors.toStdString();
        SCOPED_TRACE(quitAt.toStdString());
        EXPECT_EQ(program->exitStatus(), QProcess::CrashExit) << errors.toStdString();
        EXPECT_EQ(program->exitCode(), SIGQUIT) << errors.toStdString();
        const bool ruleLeft = !zte->rules.isEmpty();
        const bool filterLeftOn = filterOffBefore && zte->macFilterEnabled;
        if (ruleLeft) {
            EXPECT_TRUE(errors.contains(notePrefix + ruleNote)) << errors.toStdString();
        }
        if (filterLeftOn) {
            EXPECT_TRUE(errors.contains(notePrefix)) << errors.toStdString();
            EXPECT_TRUE(errors.contains(QStringLiteral("MAC filter switched on")))
                << errors.toStdString();
        }
        if (appBlockTest && ruleLeft) {
            EXPECT_TRUE(errors.contains(QStringLiteral("the application lifts the block")))
                << errors.toStdString();
            EXPECT_EQ(dummyRecorded(lab, home.path()), std::optional<bool>(true))
                << routerLogOf(home.path()).toStdString();
        }
        EXPECT_EQ(zte->protocolErrors(), QStringList{});
    }
}

TEST_F(InterruptedModesLabTest, CtrlBackslashUnderTheRouterBlockTestTellsWhatItLeaves) {
    Lab* lab = buildModeLab(5);
    ASSERT_TRUE(lab);
    // Off before the test, so that the block switches it on and a cut can leave it so.
    quitAtEachRequestUnder(*lab, QStringLiteral("--router-block-test"), {}, true);
}

TEST_F(InterruptedModesLabTest, CtrlBackslashUnderTheAppBlockTestTellsWhatItLeaves) {
    Lab* lab = buildModeLab(6);
    ASSERT_TRUE(lab);
    // The application leaves the filter on after an unblock: only the rule tells here.
    quitAtEachRequestUnder(*lab, QStringLiteral("--app-block-test"), appBlockEnvironment(), false);
}

}  // namespace
}  // namespace velmora::test
