/*
 * Checks how router pages are saved for diagnosis: the file names made from page addresses, the
 * folder that holds them, and the test for pages that must not be fetched. Saving works only after
 * the folder has been reset, which creates it or empties it, and problems are asked for afterwards
 * instead of being thrown. Several tests put links, sub-folders or a plain file in the way, to
 * show that resetting and saving leave the user's other files alone.
 */
#include "router/diagnosticpages.h"
#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    // A slash becomes two underscores, a question mark or ampersand one, and an equals sign a
    // hyphen.
    EXPECT_EQ(diagnosticPageFileName("/html/bbsp/index.asp?x=1&y=2"),
              "__html__bbsp__index.asp_x-1_y-2");
    EXPECT_EQ(diagnosticPageFileName(QString(200, u'a')), QString(150, u'a'));
    // The values after "stok=" and "token=" are left out, so session tokens do not end up in file
    // names; the plain values 1 and 2 above are kept.
    EXPECT_EQ(diagnosticPageFileName("/cgi-bin/luci/;stok=abc/api?token=t"),
              "__cgi-bin__luci__;stok-__api_token-");
    // A character outside the basic plane is never cut in half.
    const QString wide = QString(149, u'a') + QString::fromUtf8("\xf0\x9f\x93\xb6");
    // The last character takes two UTF-16 units, 151 in all. A cut at 150 would split it, so it is
    // dropped whole and 149 remain.
    EXPECT_EQ(diagnosticPageFileName(wide), QString(149, u'a'));
}

TEST_F(DiagnosticPagesTest, SavesIntoTheFolderOnlyWhenItExists) {
    // No reset has run yet, so the page is dropped and saving must not create the folder by
    // itself.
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
    // Two files: the status page and the one shared by the two long names. The empty and dot
    // names, which would mean the folder itself or its parent, wrote nothing.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 2);

    resetDiagnosticsFolder();
    EXPECT_TRUE(QDir(folder()).exists());
    EXPECT_TRUE(QDir(folder()).isEmpty());
}

TEST_F(DiagnosticPagesTest, ALinkInPlaceOfTheFolderIsNeverFollowed) {
    // The user's own folder, which a link named like the pages folder points at.
    const QString mine = homePath() + "/Documents";
    QDir().mkpath(mine + "/letters");
    QFile letter(mine + "/letters/dear.txt");
    ASSERT_TRUE(letter.open(QIODevice::WriteOnly));
    letter.write("keep me");
    letter.close();
    QFile notes(mine + "/notes.txt");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("keep me too");
    notes.close();
    QDir().mkpath(appSupportPath());
    // The folder's own path is now a link, so emptying or writing through it would hit the
    // documents.
    ASSERT_TRUE(QFile::link(mine, folder()));

    resetDiagnosticsFolder();
    saveDiagnosticPage("/notes.txt", "overwritten");
    EXPECT_EQ(test::fileText(mine + "/notes.txt"), "keep me too");
    EXPECT_EQ(test::fileText(mine + "/letters/dear.txt"), "keep me");
    // The link itself is left in place too, and the problem text below names it.
    EXPECT_TRUE(QFileInfo(folder()).isSymLink());
    EXPECT_EQ(diagnosticsFolderProblem(),
              folder() + " is a symbolic link, which Velmora never writes through");
}

TEST_F(DiagnosticPagesTest, EmptyingDeletesOnlyThePagesRightInsideTheFolder) {
    const QString elsewhere = homePath() + "/elsewhere.txt";
    QFile outside(elsewhere);
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("outside");
    outside.close();
    resetDiagnosticsFolder();
    EXPECT_EQ(diagnosticsFolderProblem(), std::nullopt);
    saveDiagnosticPage("/status.html", "page");
    // Nothing the program writes: a sub-folder someone made, and a link to a file elsewhere.
    QDir().mkpath(folder() + "/kept/inner");
    QFile inner(folder() + "/kept/inner/file.txt");
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.close();
    ASSERT_TRUE(QFile::link(elsewhere, folder() + "/__link.html"));

    // The second reset removes the saved page and the link but keeps the sub-folder with its
    // content.
    resetDiagnosticsFolder();
    // Hidden and system entries are listed as well, because QDir otherwise leaves out dot files
    // and broken links.
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"kept"});
    EXPECT_TRUE(QFileInfo::exists(folder() + "/kept/inner/file.txt"));
    EXPECT_EQ(test::fileText(elsewhere), "outside") << "a link goes as a link";
}

TEST_F(DiagnosticPagesTest, AFolderThatCannotBeMadeIsSaid) {
    // The data folder's place is taken by a file: nothing can be made inside it.
    QDir().rmdir(appSupportPath());
    QFile blocker(appSupportPath());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Neither call throws; the reason is only available from diagnosticsFolderProblem, as the
    // system's own error text.
    resetDiagnosticsFolder();
    saveDiagnosticPage("/status.html", "page");
    EXPECT_EQ(diagnosticsFolderProblem(), "Not a directory");
}

TEST_F(DiagnosticPagesTest, UnsafePagesAreRecognisedWithoutRegardToCase) {
    // The count is pinned, so adding or removing a word also needs a change here.
    EXPECT_EQ(unsafePageWords().size(), 25);
    // Percent escapes are decoded before the words are compared: %62 is "b", so "/re%62oot.cgi"
    // reads as "/reboot.cgi" and is refused. An escape alone does no harm, as "%2E" is just a dot.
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
