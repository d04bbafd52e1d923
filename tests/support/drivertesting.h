#pragma once

#include "router/diagnosticpages.h"
#include "router/routerdetection.h"
#include "router/routerlog.h"
#include "router/routersnapshot.h"
#include "support/fakehttpserver.h"
#include "support/runtask.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace velmora::test {

// What driver tests look at once a conversation is over.

inline QString routerLogText() {
    QFile log(routerLogPath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// The file names in the diagnostics folder, sorted.
inline QStringList savedPageNames() {
    return QDir(diagnosticsFolderPath()).entryList(QDir::Files, QDir::Name);
}

// No secret of a conversation in the router log, nor in a saved page's name or text.
inline void expectNoSecretsLeft(const QStringList& secrets) {
    const QString log = routerLogText();
    QStringList saved;
    for (const QString& name : savedPageNames()) {
        QFile page(QDir(diagnosticsFolderPath()).filePath(name));
        saved << name
              << (page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()) : QString());
    }
    const QString pages = saved.join(u'\n');
    for (const QString& secret : secrets) {
        if (secret.isEmpty())
            continue;
        EXPECT_FALSE(log.contains(secret)) << "router log holds " << secret.toStdString();
        EXPECT_FALSE(pages.contains(secret)) << "saved pages hold " << secret.toStdString();
    }
}

// The driver real detection builds from the fakes on 127.0.0.1, when it is a `Driver`; none (and
// a test failure) otherwise.
template <typename Driver>
std::unique_ptr<Driver> detectedDriver(QList<const FakeHttpServer*> servers, Clock& clock) {
    RouterDetection detection = runTask(
        detectRouter(QStringLiteral("127.0.0.1"), routerHTTPFactory(std::move(servers)), clock));
    if (!dynamic_cast<Driver*>(detection.driver.get())) {
        ADD_FAILURE() << "detection built no driver of the family expected";
        return nullptr;
    }
    return std::unique_ptr<Driver>(static_cast<Driver*>(detection.driver.release()));
}

// A client as a snapshot lists it.
inline RouterClient routerClient(const char* mac, std::optional<QString> ip,
                                 std::optional<QString> name, const char* linkID,
                                 std::optional<RouterDeviceUsage> usage = std::nullopt) {
    RouterClient client;
    client.mac = QString::fromUtf8(mac);
    client.ip = std::move(ip);
    client.hostName = std::move(name);
    client.linkID = QString::fromUtf8(linkID);
    client.usage = usage;
    return client;
}

}  // namespace velmora::test
