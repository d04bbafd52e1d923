#pragma once

#include "model/networkhistory.h"

namespace velmora {

// Two programs keep the same network's history: the application, and a command-line mode run
// beside it. Each changes its own copy of what it loaded (`base`); when one finds that the other
// saved meanwhile (`theirs`), its own changes (`ours`) are laid over that, so neither replaces
// what the other saved:
// - a value only one side changed takes that side's value; a device or block record only one
//   side added is kept;
// - a device one side forgot stays forgotten, unless the other gave it a name or a kind since:
//   what the user wrote is never dropped unseen; a block record one side removed stays removed,
//   unless the other recorded a block anew (a lost record would be a block nothing lifts);
// - where both changed the same thing: the user's name and kind of ours, what was observed of
//   the device from the side that saw it last, the earliest first and the latest last sighting,
//   and of two block records the one placed last;
// - connected periods are joined by their start: an end one side changed wins, a period that is
//   still open beats a closed one, a period one side dropped stays dropped (its device was
//   forgotten there), periods that overlap become one, and the oldest are dropped beyond the
//   bound on their number.
NetworkHistory mergeHistories(const NetworkHistory& base, const NetworkHistory& ours,
                              const NetworkHistory& theirs);

}  // namespace velmora
