// A stored network history: whatever a load accepts, a save must write so that the next load
// gives the same record and the same bytes again. The reader beneath takes exactly the documents
// the platform's JSON parser takes.

#include "fuzztarget.h"

#include "model/jsonreader.h"
#include "model/networkhistory.h"

#include <QJsonDocument>

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QByteArray input = fuzz::bytes(data, size);
    QJsonParseError platform;
    QJsonDocument::fromJson(input, &platform);
    const bool platformTakes = platform.error == QJsonParseError::NoError;
    VELMORA_FUZZ_CHECK(JsonReader(input).skipDocument() == platformTakes, platform.errorString());

    const auto history = decodeHistory(input);
    if (!history)
        return 0;
    const auto saved = encodeHistory(*history);
    if (!saved)
        return 0;  // a rate too large for a double: the save keeps the previous file
    QString error;
    const auto reloaded = decodeHistory(*saved, &error);
    VELMORA_FUZZ_CHECK(reloaded, error + u'\n' + QString::fromUtf8(*saved));
    VELMORA_FUZZ_CHECK(*reloaded == *history, QString::fromUtf8(*saved));
    VELMORA_FUZZ_CHECK(encodeHistory(*reloaded) == saved, QString::fromUtf8(*saved));
    return 0;
}
