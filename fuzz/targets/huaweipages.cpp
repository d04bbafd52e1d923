// The JavaScript a Huawei gateway's ASP pages carry their data in, and the session check every
// page read passes through.

#include "fuzztarget.h"

#include "router/drivers/huaweirouter.h"
#include "router/routererror.h"

// Fields: the constructor or variable name, the page.
VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QList<QByteArray> parts = fuzz::fields(data, size, 2);
    const QString name = QString::fromUtf8(parts[0]);
    const QString page = QString::fromUtf8(parts[1]);

    HuaweiRouter::constructorArguments(name, page);

    if (const std::optional<QString> value = HuaweiRouter::jsVariable(name, page))
        VELMORA_FUZZ_CHECK(!value->contains(u'\''), *value);

    const QString unescaped = HuaweiRouter::unescapeJSString(page);
    if (!page.contains(u'\\'))
        VELMORA_FUZZ_CHECK(unescaped == page, unescaped);

    try {
        HuaweiRouter::checkSessionPage(page);
    } catch (const RouterError&) {
        // A login or waiting page: what the driver expects.
    }
    return 0;
}
