/*
 * Saves the home and XDG variables, points them at a temporary folder for one test, and puts the
 * saved values back afterwards.
 */
#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace velmora::test {

void TempHomeTest::SetUp() {
    ASSERT_TRUE(m_home.isValid());
    m_savedHome = qgetenv("HOME");
    m_savedData = qgetenv("XDG_DATA_HOME");
    m_savedConfig = qgetenv("XDG_CONFIG_HOME");
    m_savedCache = qgetenv("XDG_CACHE_HOME");
    QDir().mkpath(dataPath());
    QDir().mkpath(configPath());
    QDir().mkpath(m_home.path() + "/.cache");
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_DATA_HOME", dataPath().toUtf8());
    qputenv("XDG_CONFIG_HOME", configPath().toUtf8());
    qputenv("XDG_CACHE_HOME", (m_home.path() + "/.cache").toUtf8());
    // QSettings caches its folder on first use; point it at this test's home explicitly.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configPath());
    // Comes after setPath(), since a QSettings object picks its file when it is built.
    QSettings().clear();
}

void TempHomeTest::TearDown() {
    // Writes pending settings while the temporary folder still exists; m_home removes it later,
    // when the fixture is destroyed.
    QSettings().sync();
    qputenv("HOME", m_savedHome);
    qputenv("XDG_DATA_HOME", m_savedData);
    qputenv("XDG_CONFIG_HOME", m_savedConfig);
    qputenv("XDG_CACHE_HOME", m_savedCache);
}

QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace velmora::test
