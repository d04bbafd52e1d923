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

    bool sessionPage = true;
    try {
        HuaweiRouter::checkSessionPage(page);
    } catch (const RouterError&) {
        // A login or waiting page: what the driver expects.
        sessionPage = false;
    }
    // A page read with the same page: answered 200 it is judged as above; answered with a server
    // error it ends the session only by showing the login form or the waiting page.
    for (const int status : {200, 500}) {
        std::optional<RouterError> error;
        try {
            HuaweiRouter::checkDataPage(status, page);
        } catch (const RouterError& thrown) {
            error = thrown;
        }
        if (status == 200)
            VELMORA_FUZZ_CHECK(error.has_value() == !sessionPage, page);
        const bool signInShown = page.contains(QLatin1String("txt_Password")) ||
                                 page.contains(QLatin1String("<title>Waiting...</title>"));
        if (status == 500)
            VELMORA_FUZZ_CHECK(error && (error->kind() == RouterError::Kind::sessionExpired) ==
                                            signInShown,
                               page);
    }
    return 0;
}
