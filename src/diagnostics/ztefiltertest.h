#pragma once

#include "router/drivers/zterouter.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// What the ZTE MAC-filter test modes share.

// "<name> <src> <type> id=<instID>" of each rule, in the router's order.
QStringList macRuleTexts(const QList<ZTERouter::MacRule>& rules);

// Puts the MAC filter's switch back after a test that may have switched it on. A filter read as
// off before the test (`readBefore`) goes off again with those settings, whatever rules other
// devices have, which the test's switch-on would otherwise leave blocking. Otherwise the switch
// goes off only when no rule is left, with the settings read before the test or, when none were
// read, those the router has now. Throws the first failure.
QCoro::Task<> putFilterSwitchBack(ZTERouter& router,
                                  std::optional<ZTERouter::FilterGlobals> readBefore);

}  // namespace velmora
