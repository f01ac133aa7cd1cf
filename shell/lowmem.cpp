#include "shell/lowmem.h"

#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include "conductor/lowmem.h"
#include "runtime/mem.h"
#include "runtime/thread.h"
#include "shell/mainloop.h"

namespace {

// A place to return to when an allocation fails under it: the dispatch of
// an event, or the main loop. Innermost first.
struct Landing {
    sigjmp_buf at;
    Landing *outer;
    Thread *step;    // the scheduler's thread whose step ran when it was made
    int inWorkProc;  // the work procedure ran when it was made
    int loop;        // the main loop's own
};
Landing *g_landing;

// The dispatchers the toolkit had for the core events.
XtEventDispatchProc g_dispatchers[LASTEvent];
XtErrorMsgHandler g_toolkitHandler;
unsigned g_shortagesSeen;

// The toolkit found no memory. Anything else it reports ends the program as
// it always did. (The GNU form of noreturn: the toolkit's handler type
// carries it, and clang matches the two.)
__attribute__((noreturn)) void ToolkitError(String name, String type, String className, String text,
                                            String *params, Cardinal *count) {
    if (g_landing && name && strcmp(name, "allocError") == 0) {
        MEM_ReleaseReserve();
        siglongjmp(g_landing->at, 1);
    }
    g_toolkitHandler(name, type, className, text, params, count);
    // The toolkit's handlers do not return.
    abort();
}

// Back at a landing: a step of the scheduler's that ran under it was left
// half done and is aborted; the work procedure looks at the shortage.
void Landed(const Landing &landing) {
    g_landing = landing.outer;
    if (THR_Current() != landing.step) THR_LeaveStep();
    if (!landing.inWorkProc) MAIN_WorkProcLeft();
    MAIN_WakeIdle();
}

// The event is dispatched from a place an allocation failure returns to,
// inside the toolkit's own dispatch, which then ends as for any event.
Boolean GuardedDispatch(XEvent *event) {
    Landing here;
    here.outer = g_landing;
    here.step = THR_Current();
    here.inWorkProc = MAIN_InWorkProc();
    here.loop = 0;
    if (sigsetjmp(here.at, 0)) {
        Landed(here);
        return True;
    }
    g_landing = &here;
    const unsigned shortages = MEM_ShortageCount();
    const Boolean dispatched = g_dispatchers[event->type](event);
    g_landing = here.outer;
    // The reserve saved an allocation: the work procedure, parked while
    // nothing loads, looks at it.
    if (MEM_ShortageCount() != shortages) MAIN_WakeIdle();
    return dispatched;
}

}  // namespace

void MAIN_GuardAllocations(XtAppContext app, Display *display) {
    g_toolkitHandler = XtAppSetErrorMsgHandler(app, ToolkitError);
    for (int type = KeyPress; type < LASTEvent; type++) {
        g_dispatchers[type] = XtSetEventDispatcher(display, type, GuardedDispatch);
        // None known to hand the event on to: the toolkit's own stays.
        if (!g_dispatchers[type]) XtSetEventDispatcher(display, type, nullptr);
    }
}

enum { LANDED_SHORT = 1, LANDED_DISPLAY_LOST = 2 };

void MAIN_RunGuardedLoop(XtAppContext app) {
    Landing loop;
    loop.outer = nullptr;
    loop.step = nullptr;
    loop.inWorkProc = 0;
    loop.loop = 1;
    // Back here from a timer, an input or the work procedure that ran
    // short: the loop goes on. Back from a lost display: the program ends,
    // with nothing of the loop's put back, since none of it runs again.
    const int landed = sigsetjmp(loop.at, 0);
    if (landed == LANDED_DISPLAY_LOST) MAIN_ExitWithoutDisplay();
    if (landed) Landed(loop);
    g_landing = &loop;
    while (!XtAppGetExitFlag(app)) {
        MAIN_ExitStep();
        MAIN_ProcessNext(app);
    }
    g_landing = nullptr;
}

void MAIN_LeaveForLostDisplay(void) {
    Landing *loop = g_landing;
    if (!loop) return;
    while (loop->outer) loop = loop->outer;
    // An event dispatched before the loop runs (during the start-up) would
    // take the jump for a shortage and go on with a dead display.
    if (!loop->loop) return;
    // The landings in between are left with it.
    g_landing = loop;
    siglongjmp(loop->at, LANDED_DISPLAY_LOST);
}

int MAIN_CheckShortage(void) {
    const unsigned shortages = MEM_ShortageCount();
    if (shortages == g_shortagesSeen) return 0;
    g_shortagesSeen = shortages;
    CD_MemoryRanShort();
    // What it did (a message, a stop) may have run short again: that is
    // this shortage still.
    g_shortagesSeen = MEM_ShortageCount();
    return 1;
}
