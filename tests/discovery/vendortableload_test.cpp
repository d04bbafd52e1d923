/*
 * Runs the vendor table's loading against a local web server, a cache directory and a manual
 * clock. A load uses vendors.txt while it is fresh; otherwise it tries the sources in their listed
 * order and stores the first usable body, with its format in vendors.format. When no source
 * delivers, an old cache still serves. Tests set the replies or the cache first, call load(), and
 * then look at the table, the files, the requests and the log.
 */
#include "discovery/vendortable.h"

#include "support/fakehttpserver.h"
#include "support/manualclock.h"
#include "support/qtprinters.h"
#include "support/runtask.h"
#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::HttpRequest;
using test::HttpResponse;

// Both sources name the same prefix differently, so the name found tells which source and parser
// produced the table.
const QByteArray manufLine = "00:00:0C\tCisco\tCisco Systems, Inc\n";
const QByteArray csvLines =
    "Registry,Assignment,Organization Name,Organization Address\n"
    "MA-L,00000C,\"Cisco Systems, Inc (IEEE)\",170 WEST TASMAN DRIVE\n";
const QString ciscoMAC = QStringLiteral("00:00:0c:12:34:56");

// `content` followed by one line the parser skips, to exactly `size` bytes.
QByteArray paddedTo(const QByteArray& content, const QByteArray& skippedLineStart, qsizetype size) {
    // The 1 is for the line break. For manufBody that leaves 150,000 - 34 - 1 - 1 = 149,964 filler
    // bytes. The size must be large enough to keep this from going negative.
    const qsizetype fill = size - content.size() - skippedLineStart.size() - 1;
    return content + skippedLineStart + QByteArray(fill, 'x') + '\n';
}

// Well above 100,000 bytes, a size the loader still refuses. These constants have to follow the
// lines they are built from, as globals in one source file are initialized in order of definition.
const QByteArray manufBody = paddedTo(manufLine, "#", 150'000);
const QByteArray csvBody = paddedTo(csvLines, "MA-L,,", 150'000);

// Collects what the loader logs, so tests can check its two messages.
class LogCapture {
public:
    // Clears the list first because it is shared by all captures and may still hold an earlier
    // test's lines.
    LogCapture() {
        s_lines.clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&,
                                               const QString& line) { s_lines.append(line); });
    }
    // Puts the earlier handler back, so captures have to end in the reverse order of their start.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    const QStringList& lines() const { return s_lines; }

private:
    // Static because Qt takes a plain function pointer as handler, which leaves the lambda no way
    // to capture an object.
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// Starts each test with two working sources and no cache written by the fixture; tests spoil the
// part they are about.
class VendorTableLoadTest : public test::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // The routes read the reply members when a request arrives, so a test can replace a reply
        // after SetUp().
        m_server.route("GET", "/manuf", [this](const HttpRequest&) { return m_manufReply; });
        m_server.route("GET", "/oui.csv", [this](const HttpRequest&) { return m_csvReply; });
        useSources(QStringLiteral("manuf=%1 ieee=%2").arg(url("/manuf"), url("/oui.csv")));
    }

    QString url(const char* path) const { return m_server.baseUrl().toString() + path; }
    // The environment belongs to the whole process; SetUp() sets the variable again, so one test's
    // value does not reach the next.
    void useSources(const QString& value) { qputenv("VELMORA_VENDOR_SOURCES", value.toUtf8()); }

    // A port on 127.0.0.1 that nobody listens on.
    static QString refusingUrl() {
        // Port 0 lets the system choose a free port, which is given up again before the address is
        // used.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("http://127.0.0.1:%1/manuf").arg(port);
    }

    // Without a format an existing vendors.format stays in place. A failed assertion in here ends
    // only this helper, not the calling test.
    void writeCache(const QByteArray& body, std::optional<QByteArray> format,
                    std::chrono::seconds age) {
        QDir().mkpath(appSupportPath());
        QFile file(appSupportPath() + "/vendors.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
        // The age counts back from the manual clock, the same one load() hands to the loader, and
        // not from real time.
        ASSERT_TRUE(file.setFileTime(m_clock.now().addSecs(-age.count()),
                                     QFileDevice::FileModificationTime));
        if (format) {
            QFile formatFile(appSupportPath() + "/vendors.format");
            ASSERT_TRUE(formatFile.open(QIODevice::WriteOnly));
            formatFile.write(*format);
        }
    }

    // A missing file gives the same empty result as an empty one, so absence is checked with
    // QFile::exists().
    QByteArray cacheFile(const char* name) const {
        QFile file(appSupportPath() + '/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Runs the asynchronous load to its end, so files, requests and log can be checked right
    // after.
    VendorTable load(bool forceRefresh) {
        return test::runTask(VendorTable::load(forceRefresh, &m_clock));
    }

    QList<QByteArray> requestedPaths() const {
        QList<QByteArray> paths;
        for (const HttpRequest& request : m_server.requests())
            paths.append(request.path);
        return paths;
    }

    test::FakeHttpServer m_server;
    test::ManualClock m_clock;
    HttpResponse m_manufReply = HttpResponse::text(manufBody, 200, "text/plain");
    HttpResponse m_csvReply = HttpResponse::text(csvBody, 200, "text/csv");
};

TEST_F(VendorTableLoadTest, DownloadsIntoTheCacheWithoutOne) {
    const VendorTable table = load(false);
    EXPECT_EQ(table.lookup(ciscoMAC), "Cisco Systems, Inc");
    EXPECT_EQ(table.count(), 1);
    EXPECT_EQ(cacheFile("vendors.txt"), manufBody);
    EXPECT_EQ(cacheFile("vendors.format"), "manuf");
    // The second source is not asked once the first has delivered.
    ASSERT_EQ(requestedPaths(), QList<QByteArray>({"/manuf"}));
    EXPECT_EQ(m_server.requests().first().header("user-agent"), "Corvane/1.0 (Linux)");
}

TEST_F(VendorTableLoadTest, CacheAgeDecidesTheDownload) {
    using namespace std::chrono;
    struct Case {
        const char* what;
        seconds age;
        bool forceRefresh;
        bool downloads;
    };
    // The limit is strict: a cache of exactly 30 days is still used and one second more makes it
    // stale. Forcing a refresh overrides even a fresh cache.
    const Case cases[] = {
        {"29 days old", hours(24 * 29), false, false},
        {"exactly 30 days old", hours(24 * 30), false, false},
        {"30 days and a second old", hours(24 * 30) + seconds(1), false, true},
        {"31 days old", hours(24 * 31), false, true},
        {"a minute old, forced", minutes(1), true, true},
    };
    const QByteArray oldBody = paddedTo("00:00:0C\tOld\tOld Cisco\n", "#", 120'000);
    for (const Case& c : cases) {
        // The server and the cache are shared by the cases. Requests are cleared and the old body
        // is written again, since a download replaces it.
        m_server.clearRequests();
        writeCache(oldBody, QByteArray("manuf"), c.age);
        const VendorTable table = load(c.forceRefresh);
        EXPECT_EQ(!m_server.requests().isEmpty(), c.downloads) << c.what;
        EXPECT_EQ(table.lookup(ciscoMAC), c.downloads ? "Cisco Systems, Inc" : "Old Cisco")
            << c.what;
    }
}

TEST_F(VendorTableLoadTest, SecondSourceWhenTheFirstFails) {
    LogCapture log;
    m_manufReply = HttpResponse::notFound();
    const VendorTable table = load(false);
    EXPECT_EQ(table.lookup(ciscoMAC), "Cisco Systems, Inc (IEEE)");
    EXPECT_EQ(cacheFile("vendors.format"), "ieee");
    EXPECT_EQ(cacheFile("vendors.txt"), csvBody);
    EXPECT_EQ(requestedPaths(), QList<QByteArray>({"/manuf", "/oui.csv"}));
    // One line for two downloads: the failure is logged, the success is not.
    EXPECT_EQ(
        log.lines(),
        QStringList({QStringLiteral("Corvane: vendor download from %1 returned HTTP 404 (9 bytes)")
                         .arg(url("/manuf"))}));
}

TEST_F(VendorTableLoadTest, BodyOfExactly100000BytesIsRefused) {
    LogCapture log;
    const QString refusing = refusingUrl();
    useSources(QStringLiteral("manuf=%1 ieee=%2").arg(url("/manuf"), refusing));
    // A status of 200 is not enough; the body must be larger than 100,000 bytes.
    m_manufReply = HttpResponse::text(paddedTo(manufLine, "#", 100'000), 200, "text/plain");

    EXPECT_EQ(load(false).count(), 0);
    // The refused body must not reach the cache, where later loads would take it for a good list.
    EXPECT_FALSE(QFile::exists(appSupportPath() + "/vendors.txt"));
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_EQ(log.lines()[0],
              QStringLiteral("Corvane: vendor download from %1 returned HTTP 200 (100000 bytes)")
                  .arg(url("/manuf")));
    // Only the start is compared, as the rest is the network error's own wording.
    EXPECT_TRUE(log.lines()[1].startsWith(
        QStringLiteral("Corvane: vendor download from %1 failed: ").arg(refusing)))
        << log.lines()[1].toStdString();
}

TEST_F(VendorTableLoadTest, BothSourcesFailing) {
    LogCapture log;
    m_manufReply = HttpResponse::text("busy", 503);
    // The body alone would be accepted, so here it is the status that refuses it.
    m_csvReply = HttpResponse::text(csvBody, 500);

    EXPECT_EQ(load(false).count(), 0) << "no cache: an empty table";
    EXPECT_EQ(log.lines().size(), 2);

    const QByteArray oldBody = paddedTo("00:00:0C\tOld\tOld Cisco\n", "#", 120'000);
    // At 60 days the cache is stale, so both sources are tried and fail before it is used. Without
    // a format file it is read as manuf.
    writeCache(oldBody, std::nullopt, std::chrono::hours(24 * 60));
    EXPECT_EQ(load(false).lookup(ciscoMAC), "Old Cisco") << "an old cache is better than none";
    EXPECT_EQ(cacheFile("vendors.txt"), oldBody);
}

TEST_F(VendorTableLoadTest, FormatFileDecidesTheParser) {
    struct Case {
        const char* what;
        QByteArray body;
        std::optional<QByteArray> format;
        std::optional<QString> expected;
    };
    // The format must match byte for byte, and anything but a plain "ieee" means manuf. Two bad
    // bytes at the end empty the whole table, not just their own line.
    const Case cases[] = {
        {"ieee", csvBody, QByteArray("ieee"), "Cisco Systems, Inc (IEEE)"},
        {"ieee with a line break is not ours: manuf", manufBody, QByteArray("ieee\n"),
         "Cisco Systems, Inc"},
        {"missing format file: manuf", manufBody, std::nullopt, "Cisco Systems, Inc"},
        {"cache that is not UTF-8: empty", manufBody + "\xff\xfe", QByteArray("manuf"),
         std::nullopt},
    };
    for (const Case& c : cases) {
        // Needed because writeCache() leaves the previous case's format file alone when it is
        // given none.
        QFile::remove(appSupportPath() + "/vendors.format");
        writeCache(c.body, c.format, std::chrono::hours(1));
        EXPECT_EQ(load(false).lookup(ciscoMAC), c.expected) << c.what;
    }
    // The caches are an hour old, so even the one that cannot be decoded starts no download.
    EXPECT_TRUE(m_server.requests().isEmpty());
}

TEST_F(VendorTableLoadTest, EmptySourceListOnlyReadsTheCache) {
    useSources(QString());
    // Forcing a refresh has nothing to ask here, and with no cache either the table is empty.
    EXPECT_EQ(load(true).count(), 0);
    writeCache(manufBody, QByteArray("manuf"), std::chrono::hours(24 * 90));
    // Neither the force nor an age of 90 days keeps the cache from being used when there is no
    // source.
    EXPECT_EQ(load(true).lookup(ciscoMAC), "Cisco Systems, Inc");
    EXPECT_TRUE(m_server.requests().isEmpty());
}

}  // namespace
}  // namespace velmora
