#pragma once

#include "support/lab.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {

// "env" with a throw-away home for a program run in the lab: HOME and the XDG folders under `home`.
inline QStringList labHomeEnvironment(const QString& home) {
    return {QStringLiteral("env"), QStringLiteral("HOME=") + home,
            QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/.local/share"),
            QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/.config"),
            QStringLiteral("XDG_CACHE_HOME=") + home + QStringLiteral("/.cache")};
}

// A fresh manufacturer cache (manuf format, `lines` as its body) in the program's folder under
// `home`, so a program run there never needs a download.
inline bool writeLabVendorCache(const QString& home, const QByteArray& lines) {
    const QString support = home + QStringLiteral("/.local/share/Corvane");
    if (!QDir().mkpath(support))
        return false;
    QFile vendors(support + QStringLiteral("/vendors.txt"));
    QFile format(support + QStringLiteral("/vendors.format"));
    return vendors.open(QIODevice::WriteOnly) && vendors.write(lines) > 0 &&
           format.open(QIODevice::WriteOnly) && format.write("manuf") > 0;
}

// Base of every test that needs the lab: skips with the reason where labs cannot be built
// (not root), and builds one lab per test on request.
class LabTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString reason = Lab::unavailableReason(); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    }

    // The built lab, torn down after the test; null (and the test failed, naming the cause)
    // when it could not be built.
    Lab* buildLab(LabConfig config) {
        m_lab = std::make_unique<Lab>(std::move(config));
        if (m_lab->isReady())
            return m_lab.get();
        ADD_FAILURE() << "lab not built: " << m_lab->error().toStdString();
        return nullptr;
    }

private:
    std::unique_ptr<Lab> m_lab;
};

}  // namespace velmora::test
