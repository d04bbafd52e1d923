// Runs the "--app-block-test" mode in the network namespace it is started in, the monitor built as
// the program builds it except for two things no real family offers yet: its router family is a
// test family that can block, spoken over plain HTTP to the gateway, and the sign-in comes from
// memory instead of the keyring:
//   velmora_appblockrun NETWORK_IDENTITY USER PASSWORD
// The test family: POST /login (form user, password; 401 when refused), POST /logout,
// GET /blocked (one MAC a line), POST /block and POST /unblock (form mac).
#include "fixedsignin.h"
#include "diagnostics/appblocktest.h"
#include "diagnostics/consoleoutput.h"
#include "router/routererror.h"
#include "router/routerhttp.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

using namespace velmora;

class LabFamilyRouter final : public RouterDriver {
public:
    explicit LabFamilyRouter(QString host)
        : RouterDriver(QStringLiteral("Lab")), m_http(std::move(host), false) {}

    QCoro::Task<> signIn(QString user, QString password) override {
        const RouterHTTP::Response reply =
            co_await m_http.request(RouterRequest::post(QStringLiteral("/login"))
                                        .field(QStringLiteral("user"), user)
                                        .field(QStringLiteral("password"), password));
        if (reply.status == 401)
            throw RouterError::wrongPassword();
        judge(reply);
    }

    QCoro::Task<> signOut() override {
        try {
            co_await m_http.request(RouterRequest::post(QStringLiteral("/logout")));
        } catch (const RouterError&) {
        }
    }

    QCoro::Task<int> saveDiagnosticPages() override { co_return 0; }

    QCoro::Task<RouterSnapshot> snapshot() override {
        RouterSnapshot reading;
        reading.blocked = co_await blockedMACs();
        reading.takenAt = QDateTime::currentDateTimeUtc();
        co_return reading;
    }

    QCoro::Task<QSet<QString>> blockedMACs() override {
        const RouterHTTP::Response reply = co_await m_http.get(QStringLiteral("/blocked"));
        judge(reply);
        const QStringList lines = reply.body.split(u'\n', Qt::SkipEmptyParts);
        co_return QSet<QString>(lines.cbegin(), lines.cend());
    }

    QCoro::Task<> block(QString mac, QString) override {
        co_await change(QStringLiteral("/block"), mac);
    }
    QCoro::Task<> unblock(QString mac) override {
        co_await change(QStringLiteral("/unblock"), mac);
    }

private:
    QCoro::Task<> change(QString path, QString mac) {
        judge(co_await m_http.request(RouterRequest::post(path).field(QStringLiteral("mac"), mac)));
    }

    static void judge(const RouterHTTP::Response& reply) {
        if (reply.status != 200)
            throw RouterError::unexpected(QStringLiteral("Unexpected reply from the router (") +
                                          QString::number(reply.status) + QStringLiteral(")."));
    }

    RouterHTTP m_http;
};

class LabFamilyDetector final : public RouterDetector {
public:
    QCoro::Task<RouterDetection> detect(QString host) override {
        RouterDetection detection;
        detection.driver = std::make_unique<LabFamilyRouter>(host);
        co_return detection;
    }
};

QCoro::Task<> run(RouterSignInStore* signIns) {
    MonitorServices services = systemMonitorServices();
    services.routerDetector = std::make_unique<LabFamilyDetector>();
    services.signInStore = signIns;
    co_await runAppBlockTest(std::move(services), printLine);
    QCoreApplication::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        printLine({QStringLiteral("usage: velmora_appblockrun NETWORK_IDENTITY USER PASSWORD")});
        return 2;
    }
    FixedSignIn signIns(arguments[1], RouterSignIn{arguments[2], arguments[3]});
    QTimer::singleShot(0, &app, [&signIns] { run(&signIns); });
    return app.exec();
}
