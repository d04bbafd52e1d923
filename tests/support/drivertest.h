#pragma once

#include "router/diagnosticpages.h"
#include "router/routererror.h"
#include "router/routerlog.h"
#include "support/routerfailure.h"
#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

namespace velmora::test {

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
        QFile page(diagnosticsFolderPath() + u'/' + fileName);
        return page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()) : QString();
    }

    static QString routerLogText() {
        QFile log(routerLogPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    // None of `secrets` (passwords, tokens, encoded credentials, session ids) is in the router
    // log or in any saved page.
    static void expectKeptSecret(const QStringList& secrets) {
        QStringList places{routerLogText()};
        for (const QString& file : diagnosticFiles())
            places.append(diagnosticPage(file));
        for (const QString& secret : secrets) {
            ASSERT_FALSE(secret.isEmpty());
            for (const QString& text : places)
                EXPECT_FALSE(text.contains(secret)) << secret.toStdString() << " was written down";
        }
    }
};

}  // namespace velmora::test
