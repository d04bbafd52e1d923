/*
 * Checks the router log through the files it leaves on disk: the shape of an entry, the
 * permissions of a new file, the refusal to write through a symbolic link, the escaping of control
 * characters, and whole lines under concurrent writers. The single-threaded cases call
 * routerLogLocked without taking the mutex, while the threaded case holds routerLogLock() itself
 * around routerLog.
 */
#include "router/routerlog.h"

#include "support/temphome.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velmora {
namespace {

class RouterLogTest : public test::TempHomeTest {
protected:
    QString logText() { return test::fileText(routerLogPath()); }
};

// The dot matches no newline, so text holding two entries fails the match instead of being
// captured as one long message.
const QRegularExpression linePattern(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ  \[http\] (.*)$)");

TEST_F(RouterLogTest, FirstLineCreatesAPrivateFileHoldingJustThatLine) {
    routerLogLocked("POST /login.cgi -> 200, 312 B, 48 ms");
    const QString text = logText();
    ASSERT_TRUE(text.endsWith('\n'));
    const auto match = linePattern.match(text.chopped(1));
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    EXPECT_EQ(match.captured(1), "POST /login.cgi -> 200, 312 B, 48 ms");
    EXPECT_EQ(QFileInfo(routerLogPath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST_F(RouterLogTest, ALinkInPlaceOfTheLogIsNeitherFollowedNorReplaced) {
    const QString target = homePath() + QStringLiteral("/.bashrc");
    // With a target present, its content and mode must stay as they were. With a dangling link,
    // opening it for writing would create the target, so its absence afterwards shows that the
    // link was not followed.
    for (const bool targetExists : {true, false}) {
        SCOPED_TRACE(targetExists);
        QFile::remove(target);
        if (targetExists) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("mine\n");
            file.close();
            ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner |
                                                          QFile::ReadOther));
        }
        ASSERT_TRUE(QFile::link(target, routerLogPath()));
        routerLogLocked("POST /login.cgi -> 200, 312 B, 48 ms");
        EXPECT_TRUE(QFileInfo(routerLogPath()).isSymLink());
        EXPECT_EQ(QFileInfo::exists(target), targetExists);
        if (targetExists) {
            EXPECT_EQ(test::fileText(target), "mine\n");
            EXPECT_TRUE(QFileInfo(target).permissions() & QFile::ReadOther);
        }
        // The link has to go before the second pass, because QFile::link fails when the link name
        // already exists.
        ASSERT_TRUE(QFile::remove(routerLogPath()));
    }
}

TEST_F(RouterLogTest, ControlCharactersOfOutsideTextAreEscapedSoOneEntryIsOneLine) {
    // A router's error text forging a line of its own.
    const QString forged = QStringLiteral("denied\r\n2026-01-01T00:00:00Z  [http] GET / -> 200");
    routerLogLocked("first");
    routerLogLocked("POST /x -> 200, 5 B, 1 ms, " + forged);
    routerLogLocked(QString("tab\there, nul ") + QChar(0) + ", esc \x1b, " + QChar(0x2028) + " é");
    // A raw newline from the forged text would show up here as a fourth element.
    const QStringList lines = logText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].endsWith(
        "[http] POST /x -> 200, 5 B, 1 ms, denied\\r\\n2026-01-01T00:00:00Z  [http] GET / -> 200"));
    EXPECT_TRUE(lines[2].endsWith("tab\\there, nul \\u0000, esc \\u001b, \\u2028 é"))
        << lines[2].toStdString();
}

TEST_F(RouterLogTest, LinesFromManyThreadsStayWhole) {
    constexpr int threads = 8;
    constexpr int linesPerThread = 50;
    std::vector<std::unique_ptr<QThread>> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back(QThread::create([t] {
            for (int i = 0; i < linesPerThread; ++i) {
                QMutexLocker locker(&routerLogLock());
                routerLog(QStringLiteral("writer %1 line %2 ").arg(t).arg(i) + QString(200, 'x'));
            }
        }));
        writers.back()->start();
    }
    for (auto& writer : writers)
        writer->wait();

    const QStringList lines = logText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), threads * linesPerThread);
    // Holds the line number due next from each writer. Writers may interleave in any order, but
    // the numbers of one writer must rise from 0 by one.
    QList<int> next(threads, 0);
    for (const QString& line : lines) {
        const auto match = linePattern.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        const QStringList words = match.captured(1).split(' ');
        ASSERT_EQ(words.size(), 5);
        EXPECT_EQ(words[4], QString(200, 'x'));
        const int writer = words[1].toInt();
        EXPECT_EQ(words[3].toInt(), next[writer]++) << "each writer's lines keep their order";
    }
}

}  // namespace
}  // namespace velmora
