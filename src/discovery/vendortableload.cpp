/*
 * Loads the manufacturer table by way of a cache of two files, the raw body and the word naming
 * its format. Loading checks the age of the body, tries the sources in turn when it is stale or a
 * refresh is forced, and then reads the cache back whatever happened. A download is not parsed
 * directly, so a fresh cache, a new download and a complete failure all end in the same reading
 * step. The age check, the writes and the parsing run through QtConcurrent, while the network
 * requests are made from the coroutine itself.
 */
#include "discovery/platformtexts.h"
#include "discovery/vendorparsers.h"
#include "discovery/vendorsources.h"
#include "discovery/vendortable.h"
#include "model/appsupport.h"
#include "model/privatefile.h"
#include "platform/clock.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QtConcurrent>

#include <memory>

namespace velmora {

namespace {

// This is 2,592,000 seconds, and a cache of exactly that age still counts as fresh.
constexpr qint64 cacheLifetimeSeconds = 30 * 24 * 60 * 60;
// Anything this short is an error page or a truncated file, not a manufacturer list.
constexpr qsizetype minimumBodyBytes = 100'000;
constexpr int downloadTimeoutMs = 30'000;

struct CachePaths {
    QString body;
    QString format;
};

CachePaths cachePaths() {
    const QDir folder(appSupportDirectory());
    return {folder.filePath(QStringLiteral("vendors.txt")),
            folder.filePath(QStringLiteral("vendors.format"))};
}

// Age comes from the modification time of the body file, so storing a new body is what restarts
// the period; the format file plays no part.
bool cacheIsFresh(const QString& bodyPath, const QDateTime& now) {
    const QFileInfo info(bodyPath);
    if (!info.exists())
        return false;
    const QDateTime written = info.lastModified();
    return written.isValid() && written.secsTo(now) <= cacheLifetimeSeconds;
}

// The whole file as UTF-8, or none when it is missing, unreadable or not UTF-8.
std::optional<QString> readUtf8File(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(file.readAll());
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

VendorTable readCache(const CachePaths& paths) {
    const auto body = readUtf8File(paths.body);
    if (!body)
        return {};
    // A missing or undecodable format word is not an error: the body is then read as "manuf".
    const QString format = readUtf8File(paths.format).value_or(QStringLiteral("manuf"));
    // Exactly "ieee": the file is written without a line break, so anything else is not ours.
    if (format == QLatin1String("ieee"))
        return {parseIEEECSV(*body)};
    return {parseManuf(*body)};
}

void logFailure(const QUrl& url, const QString& error) {
    qWarning("Corvane: vendor download from %s failed: %s", qPrintable(url.toString()),
             qPrintable(error));
}

// A reply the server gave, as opposed to a transport failure: HTTP error statuses are answers.
bool isServerAnswer(const QNetworkReply& reply) {
    const QNetworkReply::NetworkError error = reply.error();
    // Qt reports statuses such as 404 or 503 as network errors too. These two enum ranges pick
    // them out, so the caller can log the status and size instead. An abort after the transfer
    // timeout lies outside both and counts as a transport failure.
    const bool statusError =
        (error >= QNetworkReply::ContentAccessDenied &&
         error <= QNetworkReply::UnknownContentError) ||
        (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    return error == QNetworkReply::NoError ||
           (statusError && reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
}

// Downloads one source into the cache; true once the body is stored.
QCoro::Task<bool> storeFromSource(QNetworkAccessManager* network, VendorSource source,
                                  CachePaths paths) {
    // The source and paths are taken by value because the coroutine frame must keep them across
    // each suspension, whatever becomes of the caller's objects.
    QNetworkRequest request(source.url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArray(platformtexts::vendorDownloadUserAgent));
    // The limit applies to a stretch without any data, not to the whole download, so a slow but
    // steady transfer may take longer.
    request.setTransferTimeout(downloadTimeoutMs);
    // The frame owns the reply and deletes it when the coroutine ends. The caller awaits that end
    // before its network manager goes out of scope.
    const std::unique_ptr<QNetworkReply> reply(network->get(request));
    co_await reply.get();

    if (!isServerAnswer(*reply)) {
        logFailure(source.url, reply->errorString());
        co_return false;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    // A reply without an HTTP status reads as 0 and is refused here, as is a 200 with exactly
    // 100,000 bytes. Nothing has been written by this point, so the existing cache stays as it
    // was.
    if (status != 200 || body.size() <= minimumBodyBytes) {
        qWarning("Corvane: vendor download from %s returned HTTP %d (%lld bytes)",
                 qPrintable(source.url.toString()), status, static_cast<long long>(body.size()));
        co_return false;
    }

    const QByteArray format = source.format.toUtf8();
    // The lambda captures copies, so the worker thread shares no local variables with the
    // suspended coroutine.
    QFuture<bool> writing = QtConcurrent::run([paths, body, format] {
        if (!writeFileAtomically(paths.body, body))
            return false;
        // The body is in place already; a missing format word only means "manuf" on reading.
        writeFileAtomically(paths.format, format);
        return true;
    });
    const bool stored = co_await writing;
    if (!stored)
        logFailure(source.url, QStringLiteral("could not write %1").arg(paths.body));
    co_return stored;
}

}  // namespace

QCoro::Task<VendorTable> VendorTable::load(bool forceRefresh) {
    VendorTable table = co_await load(forceRefresh, &SystemClock::shared());
    co_return table;
}

QCoro::Task<VendorTable> VendorTable::load(bool forceRefresh, const Clock* clock) {
    const CachePaths paths = cachePaths();
    // The clock is used only here, before the first suspension, so the pointer is not needed once
    // the task is waiting.
    const QDateTime now = clock->now();
    QFuture<bool> checking =
        QtConcurrent::run([paths, now] { return cacheIsFresh(paths.body, now); });
    const bool fresh = co_await checking;

    if (forceRefresh || !fresh) {
        QNetworkAccessManager network;
        const QList<VendorSource> sources = vendorSources();
        // The first source whose body is stored ends the loop. With an empty list nothing is
        // requested and the old cache is read below, even on a forced refresh.
        for (const VendorSource& source : sources) {
            const bool stored = co_await storeFromSource(&network, source, paths);
            if (stored)
                break;
        }
    }

    QFuture<VendorTable> reading = QtConcurrent::run([paths] { return readCache(paths); });
    co_return co_await reading;
}

}  // namespace velmora
