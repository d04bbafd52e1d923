#pragma once

#include "support/fakeasusrouter.h"
#include "support/routerlabtest.h"

#include <QString>

namespace velmora::test {

// Base of the lab tests that run the program against an ASUS router at the gateway that names
// the studio's host (the lab's second) "Studio-TV" and blocks a tablet that is away, with the
// sign-in saved in the session's throw-away keyring.
class ASUSLabTest : public RouterLabTest {
protected:
    // The lab with the router playing at its gateway; null (and the test failed) when any of it
    // could not be set up. `tag` (two hexadecimal digits) makes the gateway's MAC, and with it
    // the keyring item stored under it, the test's own: no other test sees it.
    Lab* buildASUSLab(const QString& tag) {
        LabConfig config;
        config.gatewayMAC = QStringLiteral("02:00:5e:%1:00:01").arg(tag);
        config.hosts = {labHost(QStringLiteral("02:00:00:00:00:10")),
                        labHost(QStringLiteral("00:1b:63:84:45:%1").arg(QStringLiteral("e6")))};
        Lab* lab = buildLab(config);
        if (!lab)
            return nullptr;
        user = QStringLiteral("root-%1").arg(tag);
        password = QStringLiteral("lab-s3cret-%1").arg(tag);
        if (!storeLabSignIn(*lab, user, password)) {
            ADD_FAILURE() << "the sign-in could not be stored";
            return nullptr;
        }

        router.user = user;
        router.password = password;
        const LabNode& studio = lab->host(1);
        router.clients.insert(studio.mac,
                              FakeASUSRouter::clientEntry(studio.mac.toUpper(), studio.ip,
                                                          QStringLiteral("Studio-TV")));
        tabletMAC = QStringLiteral("00:1b:63:00:00:%1").arg(77);
        router.nvram = {{"MULTIFILTER_ALL", "1"},
                        {"MULTIFILTER_ENABLE", "2"},
                        {"MULTIFILTER_MAC", tabletMAC.toUpper()},
                        {"MULTIFILTER_DEVICENAME", "Tablet"}};
        if (!playRouterAtGateway(*lab, router)) {
            ADD_FAILURE() << "the router could not listen at the gateway";
            return nullptr;
        }
        return lab;
    }

    FakeASUSRouter router;
    QString user;
    QString password;
    QString tabletMAC;
};

}  // namespace velmora::test
