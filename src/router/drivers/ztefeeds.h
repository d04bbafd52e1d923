#pragma once

#include <QList>
#include <QMap>
#include <QString>

namespace velmora::zte {

// What ZTE gateway pages and data feeds carry, read without the network. None of these fails:
// text that is not what they look for gives empty results.

// What a page, a feed or a change reply holds once the gateway has ended the session.
inline const QString sessionTimeoutText = QStringLiteral("SessionTimeout");

// One <Instance> of a data feed: each <ParaName> with its decoded <ParaValue>.
using Instance = QMap<QString, QString>;

// The instances of a data feed in document order, empty ones included. Names and values are
// paired in order up to the shorter list; a repeated name keeps its last value. Names stand as
// written; values are entity-decoded and never trimmed.
QList<Instance> parseInstances(const QString& feed);

// Numeric character references ("&#65;", "&#x42;" with a lower-case x only) become their
// characters where they name a Unicode scalar value; the rest stay as written. Then the named
// entities lt, gt, quot, apos and, last, amp.
QString decodeEntities(const QString& text);

// Whether the text is a data feed the gateway gave in full: a result document (its first element
// "ajax_response_xml_root", closed at the end of the text) whose IF_ERRORSTR is "SUCC". A login
// page, an HTTP error page, a refusal or a reply cut short is none, whatever it holds.
bool isSuccessfulFeed(const QString& text);

// The page with the session's tokens masked (the value of `_sessionTmpToken = "…"` and of a
// "sess_token"), so that pages can be kept in files.
QString withoutPageTokens(const QString& page);

}  // namespace velmora::zte
