#pragma once

#include "support/lab.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {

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
