#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::test {

// The file's text, read as UTF-8; empty when it cannot be read.
QString fileText(const QString& path);

// Gives each test its own HOME, XDG data/config/cache folders and settings file, so a test sees
// a user who has never run the program and nothing leaks from one test into the next.
class TempHomeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString homePath() const { return m_home.path(); }
    QString dataPath() const { return m_home.path() + "/.local/share"; }
    QString configPath() const { return m_home.path() + "/.config"; }
    // The application-support folder as the program sees it in this test.
    QString appSupportPath() const { return dataPath() + "/Corvane"; }

private:
    QTemporaryDir m_home;
    QByteArray m_savedHome, m_savedData, m_savedConfig, m_savedCache;
};

}  // namespace velmora::test
