#include "diagnostics/ztefiltertest.h"

namespace velmora {

QStringList macRuleTexts(const QList<ZTERouter::MacRule>& rules) {
    QStringList texts;
    for (const ZTERouter::MacRule& rule : rules)
        texts.append(rule.name + u' ' + rule.src + u' ' + rule.type + QStringLiteral(" id=") +
                     rule.instID);
    return texts;
}

QCoro::Task<> putFilterSwitchBack(ZTERouter& router,
                                  std::optional<ZTERouter::FilterGlobals> readBefore) {
    if (readBefore && !readBefore->macEnabled) {
        co_await router.setMacFilter(false, *readBefore);
        co_return;
    }
    const QList<ZTERouter::MacRule> left = co_await router.readMacRules();
    if (!left.isEmpty())
        co_return;
    // Without a reading from before the test, the router's own instance and URL-filter settings
    // are written back, never assumed ones.
    ZTERouter::FilterGlobals settings;
    if (readBefore)
        settings = *readBefore;
    else
        settings = co_await router.readFilterGlobals();
    co_await router.setMacFilter(false, settings);
}

}  // namespace velmora
