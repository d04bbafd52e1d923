#pragma once

#include "router/diagnosticpages.h"
#include "router/routerdetection.h"
#include "router/routererror.h"
#include "router/routerlog.h"
#include "router/routersnapshot.h"
#include "support/fakehttpserver.h"
#include "support/routerfailure.h"
#include "support/runtimetext.h"
#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace velmora::test {

// A client as a snapshot lists it, its texts made at run time.
inline RouterClient routerClient(const char* mac, std::optional<QString> ip,
                                 std::optional<QString> name, const char* linkID,
                                 std::optional<RouterDeviceUsage> usage = std::nullopt) {
    RouterClient client;
    client.mac = jsonText(mac);
    client.ip = std::move(ip);
    client.hostName = std::move(name);
    client.linkID = jsonText(linkID);
    client.usage = usage;
    return client;
}

// What driver tests of every family check: failures, saved pages, and that no secret reached the
// router log or a saved page.
class DriverTest : public TempHomeTest {
protected:
    // The RouterError the task fails with; a test failure when it succeeds.
    template <typename T>
    static RouterError failureOf(QCoro::Task<T> task) {
        if (std::optional<RouterError> error = routerFailure(std::move(task)))
            return *error;
        ADD_FAILURE() << "the operation did not fail";
        return RouterError::unexpected(QStringLiteral("(did not fail)"));
    }

    static QStringList diagnosticFiles() {
        return QDir(diagnosticsFolderPath()).entryList(QDir::Files, QDir::Name);
    }

    static QString diagnosticPage(const QString& fileName) {
        return fileText(diagnosticsFolderPath() + u'/' + fileName);
    }

    static QString routerLogText() { return fileText(routerLogPath()); }

    // None of `secrets` (passwords, tokens, encoded credentials, session ids) is in the router
    // log or in any saved page, its name included.
    static void expectKeptSecret(const QStringList& secrets) {
        QStringList places{routerLogText()};
        for (const QString& file : diagnosticFiles())
            places << file << diagnosticPage(file);
        for (const QString& secret : secrets) {
            ASSERT_FALSE(secret.isEmpty());
            for (const QString& text : places)
                EXPECT_FALSE(text.contains(secret)) << secret.toStdString() << " was written down";
        }
    }

    // The driver real detection builds from the fakes on 127.0.0.1, when it is a `Driver`; none
    // (and a test failure) otherwise.
    template <typename Driver>
    static std::unique_ptr<Driver> detectedDriver(QList<const FakeHttpServer*> servers,
                                                  Clock& clock) {
        RouterDetection detection = runTask(detectRouter(
            QStringLiteral("127.0.0.1"), routerHTTPFactory(std::move(servers)), clock));
        if (!dynamic_cast<Driver*>(detection.driver.get())) {
            ADD_FAILURE() << "detection built no driver of the family expected";
            return nullptr;
        }
        return std::unique_ptr<Driver>(static_cast<Driver*>(detection.driver.release()));
    }
};

}  // namespace velmora::test
