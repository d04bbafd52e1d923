#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

namespace velmora::test {

// The text as a history file or a router reply gives it: decoded from JSON into a string of its
// own on the heap. A literal's string is static and never freed, so code that drops a reference
// too many goes unseen with literals; with these the sanitizers catch the use after free.
inline QString jsonText(const char* text) {
    const QByteArray json = QJsonDocument(QJsonArray{QString::fromUtf8(text)}).toJson();
    return QJsonDocument::fromJson(json).array().at(0).toString();
}

}  // namespace velmora::test
