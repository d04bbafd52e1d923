#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace velmora {

// The pieces the SOAP families (Netgear, FRITZ!Box) build their envelopes from and read their
// replies with.

// The arguments of one SOAP action, names and values, in the order the action declares them.
using SOAPArguments = QList<QPair<QString, QString>>;

// `value` made safe as element text: "&", "<", ">" and the double quote replaced by their
// entities, the ampersand first (so "&lt;" goes out as "&amp;lt;"); apostrophes stay.
QString soapEscaped(QString value);

// "<name>value</name>" per argument, in order, values escaped and names written as they are.
QString soapArgumentElements(const SOAPArguments& arguments);

// The text of the first element named `tag` in a reply (xmlValues()), or none.
std::optional<QString> firstXMLValue(const QString& tag, const QString& text);

}  // namespace velmora
