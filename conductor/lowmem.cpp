#include "conductor/lowmem.h"

#include <cstdint>

#include "conductor/errreport.h"
#include "conductor/plan.h"
#include "conductor/window.h"
#include "include/load_request.h"
#include "runtime/list.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/str.h"
#include "runtime/thread.h"

namespace {

// The user was told of the shortage under way.
bool g_told;

constexpr int64_t kEndingMilliseconds = 1000;

bool Loading(const Plan *window) { return window->pending && DLIST_Count(window->pending) > 0; }

// The reserve taken again when it is not held, after the heap gave back
// what it holds free (`trim`); true when there is room beside it.
bool RoomAfterTrim(bool trim) {
    if (trim) MEM_Trim();
    MEM_KeepReserve();
    return MEM_ReserveHeld() && MEM_RoomLeft();
}

// The views the windows' caches keep hidden go; true when any went.
bool DropHiddenViews() {
    int dropped = 0;
    for (Plan *window = PLAN_First(); window; window = window->next)
        dropped += PLAN_DropHiddenViews(window);
    return dropped > 0;
}

bool AnyLoading() {
    for (Plan *window = PLAN_First(); window; window = window->next)
        if (Loading(window)) return true;
    return false;
}

}  // namespace

void CD_MemoryShortageTold(void) { g_told = true; }

void CD_MemoryForNewLoad(Plan *window, int32_t kind) {
    if (RoomAfterTrim(false)) {
        g_told = false;
        return;
    }
    if (DropHiddenViews() && RoomAfterTrim(true)) return;
    // The page the load replaces may be what fills the memory: it goes
    // now, not once the new one can be shown.
    if (window && kind == TARGET_WINDOW && window->view) {
        PLAN_DetachCurrentView(window);
        DropHiddenViews();
        RoomAfterTrim(true);
    }
}

void CD_MemoryRanShort(void) {
    if (RoomAfterTrim(true)) return;
    if (DropHiddenViews() && RoomAfterTrim(true)) return;
    Plan *loading = nullptr;
    for (Plan *window = PLAN_First(); window; window = window->next) {
        if (!Loading(window)) continue;
        if (!loading) loading = window;
        PLAN_Stop(window);
    }
    // The stopped documents end and give back what they need not keep
    // before a message needs memory of its own; a request that ignores its
    // cancel is not waited for long.
    const int64_t until = STR_NowMilliseconds() + kEndingMilliseconds;
    while (AnyLoading() && STR_NowMilliseconds() < until && THR_Schedule()) {}
    MEM_Trim();
    MEM_KeepReserve();
    if (g_told) return;
    Plan *window = loading ? loading : PLAN_First();
    if (window) ERR_Report(window, MSG_NO_MEMORY, {}, {});
    g_told = true;
}
