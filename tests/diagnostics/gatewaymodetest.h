#pragma once

#include "router/routerlog.h"
#include "support/fakeztegateway.h"
#include "support/homenetwork.h"
#include "support/loopbackrouterdetector.h"
#include "support/manualclock.h"
#include "support/qtprinters.h"
#include "support/routermodetest.h"
#include "support/runtask.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velmora::test {

// A router mode against a fake gateway of one family on loopback: the router prologue finds the
// home network's gateway at once and the sign-in the gateway accepts; detection is real. The
// printed lines are collected; every run ends with a gateway that saw no protocol breach
// (protocolBreaches(), one overload per fake).
template <typename Gateway>
class GatewayModeTest : public RouterModeTest {
protected:
    void SetUp() override {
        RouterModeTest::SetUp();
        signIns.signIns.insert(routerMAC, RouterSignIn{user, password});
        startOver();
    }
    void TearDown() override {
        EXPECT_EQ(protocolBreaches(*router), QStringList{});
        RouterModeTest::TearDown();
    }

    // A fresh gateway that knows the saved sign-in, a fresh prologue script and no lines, for
    // the next run of a table.
    void startOver() {
        if (router) {
            EXPECT_EQ(protocolBreaches(*router), QStringList{});
        }
        router = std::make_unique<Gateway>();
        router->user = user;
        router->password = password;
        scriptGateway(homeNetwork(), {{gatewayRow}});
        lines.clear();
        onLine = nullptr;
        interruption.reset();
    }

    // Services that find the fake gateway, or nothing with `routerAnswers` false.
    RouterModeServices gatewayServices(bool routerAnswers = true) {
        QList<const FakeHttpServer*> servers;
        if (routerAnswers)
            servers.append(&router->server());
        return services(std::make_unique<LoopbackRouterDetector>(servers, clock));
    }

    // Services as gatewayServices(), whose interruption gets `signal` when the gateway receives
    // the first request that `at` matches; the mode must be guarded then. The interruption stays
    // reachable through `interruption`.
    RouterModeServices interruptedServices(std::function<bool(const HttpRequest&)> at, int signal) {
        RouterModeServices services = gatewayServices();
        interruption = services.interruption;
        router->server().setObserver([this, at = std::move(at), signal](const HttpRequest& request) {
            if (!interruption->isInterrupted() && at(request)) {
                EXPECT_TRUE(interruption->isGuarded());
                interruption->interrupt(signal);
            }
        });
        return services;
    }

    // Collects each printed line; `onLine` sees it as it is printed.
    LinePrinter printer() {
        return [this](const QStringList& items) {
            lines.append(items.join(u' '));
            if (onLine)
                onLine(lines.last());
        };
    }

    static QString routerLogText() {
        QFile log(routerLogPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    // Neither the lines nor the router log hold the password or any of `secrets`.
    void expectNoneShown(const QStringList& secrets) const {
        const QString log = routerLogText();
        for (const QString& text : {lines.join(u'\n'), log}) {
            EXPECT_FALSE(text.contains(password));
            for (const QString& secret : secrets)
                EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
        }
    }

    ManualClock clock;
    std::unique_ptr<Gateway> router;
    QStringList lines;
    std::function<void(const QString&)> onLine;
    std::shared_ptr<ModeInterruption> interruption;
};

inline QStringList protocolBreaches(const FakeZTEGateway& gateway) {
    return gateway.protocolErrors();
}

// A ZTE mode against the fake ZTE gateway.
class ZTEModeTest : public GatewayModeTest<FakeZTEGateway> {
protected:
    // The request targets since the last clearRequests(), the feeds' time parameter left out.
    QStringList targets() const {
        QStringList list;
        for (const HttpRequest& request : router->server().requests()) {
            QString target = QString::fromUtf8(request.method + ' ' + request.target);
            if (const qsizetype time = target.indexOf(QStringLiteral("&_=")); time >= 0)
                target.truncate(time);
            list.append(target);
        }
        return list;
    }

    // Each change post that arrived, in short: "switch on Discard IGD.FWBASE1 1 Permit" (switch,
    // mode, instance, URL filter switch and mode), "add CV test 02:00:00:00:00:01",
    // "delete IGD.FWMAC1".
    QStringList changes() const {
        QStringList list;
        for (const HttpRequest& post : router->changePosts()) {
            const auto field = [&](const char* name) { return post.formField(QString::fromLatin1(name)).value_or(QString()); };
            const QString action = field("IF_ACTION");
            if (post.query.endsWith("firewall_filterglobal_m.lua"))
                list.append(QStringList{QStringLiteral("switch"),
                                        field("OBJ_FWBASE_ID.MacFilterEnable") == u"1" ? QStringLiteral("on")
                                                                                      : QStringLiteral("off"),
                                        field("OBJ_FWBASE_ID.MacFilterTarget"), field("OBJ_FWBASE_ID._OBJ_InstID"),
                                        field("OBJ_FWBASE_ID.UrlFilterEnable"), field("OBJ_FWBASE_ID.UrlFilterTarget")}
                                .join(u' '));
            else if (action == u"Delete")
                list.append(QStringLiteral("delete ") + field("OBJ_MACFILTER_ID._OBJ_InstID"));
            else
                list.append(QStringLiteral("add ") + field("OBJ_MACFILTER_ID.Name") + u' ' +
                            field("OBJ_MACFILTER_ID.SrcMacAddr"));
        }
        return list;
    }

    // Nothing printed or logged holds the sign-in or a token the gateway handed out.
    void expectNoSecretsShown() const { expectNoneShown(router->issuedTokens()); }

    // The filter as the gateway holds it: switch, mode, URL settings.
    QString filterState() const {
        return QStringList{router->macFilterEnabled ? QStringLiteral("on") : QStringLiteral("off"),
                           router->macFilterTarget, router->settingsInstID, router->urlFilterEnabled,
                           router->urlFilterTarget}
            .join(u' ');
    }

    // Rule names and sources as the gateway holds them.
    QStringList gatewayRules() const {
        QStringList list;
        for (const FakeZTEGateway::Rule& rule : router->rules)
            list.append(rule.name + u' ' + rule.src);
        return list;
    }

};

}  // namespace velmora::test
