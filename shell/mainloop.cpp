#include "shell/mainloop.h"

#include <stdlib.h>

#include "conductor/cdutil.h"
#include "conductor/conductor.h"
#include "conductor/dialogq.h"
#include "conductor/diskcache.h"
#include "conductor/history.h"
#include "conductor/hotlist.h"
#include "conductor/mime.h"
#include "conductor/plan.h"
#include "conductor/prefs.h"
#include "conductor/sniff.h"
#include "conductor/window.h"
#include "runtime/dict.h"
#include "runtime/list.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "shell/fonts.h"
#include "shell/services.h"
#include "shell/splash.h"
#include "shell/startup.h"
#include "shell/viewers.h"
#include "ui/windows/custommenu.h"
#include "ui/windows/winlist.h"

MainLoopState MAIN_Loop = {0, 0, MAIN_IDLE_UNREAD, 0, 0, 0};

void MAIN_EventLoop(XtAppContext app) {
    MAIN_AppContext = app;
    XtAppAddWorkProc(app, MAIN_IdleWorkProc, nullptr);
    XtAppMainLoop(app);
    // The loop ends only when the context is told to exit.
    MAIN_Exit(MAIN_Loop.exitStatus);
}

Boolean MAIN_IdleWorkProc(XtPointer client) {
    MainLoopState &loop = MAIN_Loop;
    // A request that ignores its cancel must not keep the program alive.
    if (loop.exitRequested && (MAIN_BusyWindowCount() == 0 || STR_NowMilliseconds() >= loop.exitDeadline))
        MAIN_Exit(loop.exitStatus);
    if (loop.idleLimit == MAIN_IDLE_UNREAD) {
        const char *value = getenv("KVD_IDLE");
        loop.idleLimit = value != nullptr ? atoi(value) : 0;
    }
    loop.rearmed = 0;
    const int ran = MAIN_RunScheduler();
    CD_DialogQueueStep();
    if (ran) return False;
    if (++loop.idleCount <= loop.idleLimit) return False;
    XtAppAddTimeOut(MAIN_AppContext, MAIN_IDLE_TIMER_MS, MAIN_IdleTimerProc, client);
    return True;
}

void MAIN_IdleTimerProc(XtPointer client, XtIntervalId *) {
    XtAppAddWorkProc(MAIN_AppContext, MAIN_IdleWorkProc, client);
    MAIN_Loop.rearmed = 1;
    MAIN_Loop.idleCount = 0;
}

void MAIN_CancelAllRequests(void) {
    for (Plan *window = PLAN_First(); window != nullptr; window = window->next) PLAN_CancelRequests(window);
}

void MAIN_RequestExit(int status) {
    if (!MAIN_Loop.exitRequested) MAIN_Loop.exitDeadline = STR_NowMilliseconds() + MAIN_EXIT_DRAIN_MS;
    MAIN_Loop.exitRequested = 1;
    MAIN_Loop.exitStatus = status;
    MAIN_CancelAllRequests();
}

void MAIN_Quit(int status) { MAIN_RequestExit(status); }

int MAIN_BusyWindowCount(void) {
    int count = 0;
    for (Plan *window = PLAN_First(); window != nullptr; window = window->next)
        if (window->pending != nullptr && DLIST_Count(window->pending) > 0) count++;
    return count;
}

void MAIN_Shutdown(void) {
    SNIFF_Terminate();
    DCACHE_Shutdown();
    GHIST_Save();
    HOTLIST_FreeFolder(nullptr);
    GHIST_Free();
    CUSTOMMENU_Free();
    // Each window's documents: its requests cancelled and drained (for a
    // bounded time), its history, cache and views freed.
    while (Plan *window = PLAN_First()) {
        PLAN_ReleaseDocuments(window);
        WIN_ReleaseWindow(window);
        PLAN_Free(window);
    }
    CD_TerminateConductor();
    TEMP_DeleteAll();
    MIME_Terminate();
    PREFS_Terminate();
    Viewers_free();
    ATOM_FreeAll();
    MEM_Free(MAIN_VendorProduct);
    MAIN_VendorProduct = nullptr;
    VO_SYS_Shutdown();
    SPLASH_Close();
    SPLASH_FreeImage();
}

void MAIN_Exit(int status) {
    MAIN_Shutdown();
    exit(status);
}
