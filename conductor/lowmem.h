// Memory running short while pages load: the program's answer once the
// step that ran short has ended (the shell's work procedure calls it).
#pragma once

#include <cstdint>

struct Plan;

// Memory ran short since the last call. The heap gives back what it can and
// the address-space reserve is taken again; when there is room enough
// beside it the allocation that failed asked for more than there is, and
// its owner told the user. Otherwise every window's loads stop as Stop
// stops them, and the user is told, in the first window that was loading
// (else the newest), unless a message told of this shortage already.
void CD_MemoryRanShort(void);
// A message about memory running short was shown: until memory is to be had
// again, no other is.
void CD_MemoryShortageTold(void);
// A load begins, into the window with the target kind: the reserve is taken
// again when it is not held, and once there is room beside it a new
// shortage is told anew. While memory is short the windows' caches give up
// the views they keep hidden, and then a load into a window itself
// (TARGET_WINDOW) takes the view it replaces away at once.
void CD_MemoryForNewLoad(Plan *window, int32_t kind);
