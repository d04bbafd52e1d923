#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace velmora {

// The head of a router's reply as text: its lines read one by one, its fields merged, the cookies
// it sets. Kept apart from the transport so what the router wrote is read the same way wherever
// it is read, and can be tried on any bytes.

// Header fields in the order received, names spelt as received.
using ReplyHeadFields = QList<QPair<QByteArray, QByteArray>>;

// A line break would end a header field and start one of the sender's choosing on the wire; a NUL
// would cut it short.
bool breaksAHeaderLine(QByteArrayView text);

// Takes one line of a reply's head as the transport hands it over (line end included): a status
// line starts the fields afresh (an interim reply such as 100 Continue came before, and only the
// final reply's fields count); a line starting with a space or tab continues the last field's
// value; "Name: value" adds a field; anything else is passed over. Returns false, adding nothing,
// when the line would be a field beyond `maximumFields`: such a reply is not read on.
bool readHeadLine(ReplyHeadFields& fields, QByteArrayView line, int maximumFields);

// One entry per field name, compared without regard to case, as the platform's network access
// gave them: the first spelling of a name is kept, and repeated values are joined in the order
// received, Set-Cookie values by line feeds, others by ", ". Names and values are Latin-1.
QMap<QString, QString> mergeReplyFields(const ReplyHeadFields& fields);

// The cookies a reply sets, by name, from its merged Set-Cookie field (a later cookie of a name
// replaces an earlier one). A Set-Cookie value holding a carriage return or NUL is passed over
// whole, and so is a cookie whose name or value would hold one: sent back, it would forge header
// lines or be cut short.
QMap<QString, QString> replyCookies(const QString& setCookie);

}  // namespace velmora
