/*
 * Orders a reading's links by plain string comparison, so "port10" lands before "port2".
 */
#include "router/routersnapshot.h"

#include <algorithm>

namespace velmora {

void sortLinksByID(QList<RouterLink>& links) {
    std::stable_sort(links.begin(), links.end(),
                     [](const RouterLink& a, const RouterLink& b) { return a.id < b.id; });
}

}  // namespace velmora
