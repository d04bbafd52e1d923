#include "router/diagnosticpages.h"
#include "support/temphome.h"

#include <QDir>

#include <gtest/gtest.h>

namespace velmora {
namespace {

class DiagnosticPagesTest : public test::TempHomeTest {
protected:
    QString folder() const { return appSupportPath() + "/router-diagnostics"; }
    QString read(const QString& fileName) const {
        return test::fileText(folder() + '/' + fileName);
    }
};

TEST_F(DiagnosticPagesTest, FileNamesReplaceSeparatorsAndStopAt150Characters) {
    EXPECT_EQ(diagnosticPageFileName("/html/bbsp/index.asp?x=1&y=2"),
              "__html__bbsp__index.asp_x-1_y-2");
    EXPECT_EQ(diagnosticPageFileName(QString(200, u'a')), QString(150, u'a'));
    EXPECT_EQ(diagnosticPageFileName("/cgi-bin/luci/;stok=abc/api?token=t"),
              "__cgi-bin__luci__;stok-__api_token-");
    // A character outside the basic plane is never cut in half.
    const QString wide = QString(149, u'a') + QString::fromUtf8("\xf0\x9f\x93\xb6");
    EXPECT_EQ(diagnosticPageFileName(wide), QString(149, u'a'));
}

TEST_F(DiagnosticPagesTest, SavesIntoTheFolderOnlyWhenItExists) {
    saveDiagnosticPage("/status.html", "lost");
    EXPECT_FALSE(QDir(folder()).exists());

    resetDiagnosticsFolder();
    saveDiagnosticPage("/status.html", QString::fromUtf8("Gerät ✓"));
    EXPECT_EQ(read("__status.html"), QString::fromUtf8("Gerät ✓"));

    // Names that agree in their first 150 characters share one file.
    saveDiagnosticPage(QString(150, u'p') + "1", "first");
    saveDiagnosticPage(QString(150, u'p') + "2", "second");
    EXPECT_EQ(read(QString(150, u'p')), "second");

    for (const QString& odd : {QString(), QStringLiteral("."), QStringLiteral("..")})
        saveDiagnosticPage(odd, "nothing");
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 2);

    resetDiagnosticsFolder();
    EXPECT_TRUE(QDir(folder()).exists());
    EXPECT_TRUE(QDir(folder()).isEmpty());
}

TEST_F(DiagnosticPagesTest, UnsafePagesAreRecognisedWithoutRegardToCase) {
    EXPECT_EQ(unsafePageWords().size(), 25);
    const QList<QPair<QString, bool>> cases = {
        {"/admin/Reboot.asp", false}, {"diagnostics.html", false}, {"/cgi/SSH.cgi", false},
        {"lanDevInfo", true},         {"/status.html", true},      {"", true},
        {"/re%62oot.cgi", false},     {"/%72eset", false},         {"/%52EBOOT", false},
        {"/status%2Ehtml", true},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(isSafePage(name), safe) << name.toStdString();
}

}  // namespace
}  // namespace velmora
