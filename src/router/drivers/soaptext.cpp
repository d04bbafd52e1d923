/*
 * Builds SOAP argument elements and picks single values out of replies. soapArgumentElements
 * passes each value through soapEscaped, so callers hand over raw text: a value that is already
 * escaped would be escaped a second time.
 */
#include "router/drivers/soaptext.h"

#include "router/drivertoolkit.h"

namespace velmora {

QString soapEscaped(QString value) {
    value.replace(u'&', QLatin1String("&amp;"));
    value.replace(u'<', QLatin1String("&lt;"));
    value.replace(u'>', QLatin1String("&gt;"));
    value.replace(u'"', QLatin1String("&quot;"));
    return value;
}

QString soapArgumentElements(const SOAPArguments& arguments) {
    QString elements;
    for (const auto& [name, value] : arguments)
        elements += u'<' + name + u'>' + soapEscaped(value) + QLatin1String("</") + name + u'>';
    return elements;
}

std::optional<QString> firstXMLValue(const QString& tag, const QString& text) {
    const QStringList values = xmlValues(tag, text);
    if (values.isEmpty())
        return std::nullopt;
    return values.first();
}

}  // namespace velmora
