#include "shell/mainloop.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "conductor/conductor.h"
#include "conductor/dialogq.h"
#include "conductor/diskcache.h"
#include "conductor/history.h"
#include "conductor/hotlist.h"
#include "conductor/mime.h"
#include "conductor/plan.h"
#include "conductor/prefs.h"
#include "conductor/reqservices.h"
#include "conductor/sniff.h"
#include "conductor/tempfiles.h"
#include "conductor/window.h"
#include "protocols/cookies.h"
#include "runtime/dict.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/str.h"
#include "runtime/thread.h"
#include "shell/config.h"
#include "shell/display.h"
#include "shell/eventbatch.h"
#include "shell/fonts.h"
#include "shell/lowmem.h"
#include "shell/services.h"
#include "shell/splash.h"
#include "shell/startup.h"
#include "shell/viewers.h"
#include "ui/windows/custommenu.h"
#include "ui/windows/winlist.h"

MainLoopState MAIN_Loop = {0, 0, MAIN_IDLE_UNREAD, 0, 0, 0};

namespace {

// While parked the work procedure is out of the loop and comes back through
// one of these: an input source on each descriptor a thread waits on, a
// timer for the next deadline (none when nothing has one), or the
// scheduler's wake hook (a thread made or unblocked by an X callback).
struct IdleSources {
    bool parked = false;
    XtAppContext app = nullptr;  // where the sources below were added
    XtPointer client = nullptr;
    XtIntervalId timer = 0;
    XtInputId inputs[64];
    int inputCount = 0;
    bool inputsOverflowed = false;
};
IdleSources g_idle;
// While the work procedure runs: the toolkit has it off its queue.
bool g_inWorkProc;
// The events taken out of the display's queue, waiting for their turn.
EventBatch g_batch;
// When page work last had its turn (STR_NowMilliseconds).
int64_t g_pageWorkAt;

// Takes the `queued` events of the display's queue into the batch. One
// that cannot be kept is dispatched at once.
void TakeQueued(Display *display, int queued) {
    for (int i = 0; i < queued && XEventsQueued(display, QueuedAlready) > 0; i++) {
        XEvent event;
        XNextEvent(display, &event);
        if (!g_batch.Add(event)) XtDispatchEvent(&event);
    }
}

// Whether the next event of the display's queue is a resize notice.
bool ResizeNext(Display *display) {
    XEvent next;
    XPeekEvent(display, &next);
    return next.type == ConfigureNotify;
}

// Page work's turn while events keep coming: the passes a call of the work
// procedure makes, which the toolkit gives it only once no event waits. A
// thread that this made ready brings the parked procedure back for after
// the events.
void PageWorkTurn() {
    g_pageWorkAt = STR_NowMilliseconds();
    MAIN_CheckShortage();
    const int64_t until = g_pageWorkAt + MAIN_PASS_BATCH_MS;
    while (MAIN_RunScheduler() && STR_NowMilliseconds() < until) {}
    if (THR_AnyRunnable()) MAIN_WakeIdle();
}

void DropSources() {
    // Sources of a context that is gone went with it.
    if (g_idle.app == MAIN_AppContext) {
        if (g_idle.timer) XtRemoveTimeOut(g_idle.timer);
        for (int i = 0; i < g_idle.inputCount; i++) XtRemoveInput(g_idle.inputs[i]);
    }
    g_idle.timer = 0;
    g_idle.inputCount = 0;
}

void Unpark() {
    if (!g_idle.parked) return;
    g_idle.parked = false;
    DropSources();
    XtAppAddWorkProc(MAIN_AppContext, MAIN_IdleWorkProc, g_idle.client);
    MAIN_Loop.rearmed = 1;
    MAIN_Loop.idleCount = 0;
}

void InputReady(XtPointer, int *, XtInputId *) { Unpark(); }

void WatchSocket(int fd, int flags, void *) {
    static const long kMasks[2] = {XtInputReadMask, XtInputWriteMask};
    for (int i = 0; i < 2; i++) {
        if (!(flags & (i == 0 ? THR_SOCKET_READ : THR_SOCKET_WRITE))) continue;
        if (g_idle.inputCount == int(sizeof g_idle.inputs / sizeof g_idle.inputs[0])) {
            g_idle.inputsOverflowed = true;
            return;
        }
        g_idle.inputs[g_idle.inputCount++] = XtAppAddInput(
            MAIN_AppContext, fd, reinterpret_cast<XtPointer>(kMasks[i]), InputReady, nullptr);
    }
}

void Park(XtPointer client) {
    THR_SetWakeHook(MAIN_WakeIdle);
    DropSources();
    g_idle.parked = true;
    g_idle.app = MAIN_AppContext;
    g_idle.client = client;
    g_idle.inputsOverflowed = false;
    THR_ForEachWaitedSocket(WatchSocket, nullptr);
    int64_t wait = THR_NextDeadline();
    auto atMost = [&wait](int64_t ms) {
        if (wait < 0 || ms < wait) wait = ms;
    };
    // Open dialogs and a pending exit are checked at the old pace; so are
    // sockets beyond what the sources hold.
    if (CD_DialogQueueCount() > 0 || MAIN_Loop.exitRequested || g_idle.inputsOverflowed)
        atMost(MAIN_IDLE_TIMER_MS);
    // A history change waits to be written.
    if (const int64_t history = GHIST_SaveDeadline(); history >= 0) atMost(history);
    if (wait >= 0)
        g_idle.timer =
            XtAppAddTimeOut(MAIN_AppContext, (unsigned long)wait, MAIN_IdleTimerProc, client);
}

// The pipe a termination signal writes its number into; -1 until watched.
int g_termination[2] = {-1, -1};
// The first termination signal's number, set by the handler itself: the
// loop looks at it between any two events, timers, inputs or work steps,
// which the pipe's input source alone would wait behind.
volatile sig_atomic_t g_signalled = 0;
// The orderly exit has written the history and the cache index and goes on
// to free them: written again then, both files would be emptied.
bool g_listsSaved = false;
// The orderly exit has begun freeing what the program made.
bool g_shuttingDown = false;
// The X connection is gone: nothing may be drawn any more.
bool g_displayLost = false;

void OnTerminationSignal(int number) {
    const int saved = errno;
    if (!g_signalled) g_signalled = number;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (write(g_termination[1], &byte, 1) < 0) {}  // a full pipe has one already
    errno = saved;
}

// A signal noticed asks for the exit, once.
void NoticeTermination() {
    const int number = g_signalled;
    if (!number || MAIN_Loop.exitRequested) return;
    fprintf(stderr, MSG_GetString(MSG_SIGNALLED_EXIT), MAIN_AppName, strsignal(number));
    MAIN_RequestExit(0);
}

void TerminationReady(XtPointer, int *fd, XtInputId *) {
    unsigned char numbers[16];
    while (read(*fd, numbers, sizeof numbers) > 0) {}
    NoticeTermination();
}

// Once the windows' requests have left them (or their time is up), the
// program ends.
void ExitIfDrained() {
    MainLoopState &loop = MAIN_Loop;
    // A request that ignores its cancel must not keep the program alive.
    if (loop.exitRequested && (!PLAN_AnyLoading() || STR_NowMilliseconds() >= loop.exitDeadline))
        MAIN_Exit(loop.exitStatus);
}

// Xlib calls this once the lost display's handler has returned; returning
// here too leaves the display marked dead, so that what the exit still asks
// of it answers at once instead of ending the process.
void KeepRunning(Display *, void *) {}

}  // namespace

void MAIN_ExitStep(void) {
    NoticeTermination();
    if (!MAIN_Loop.exitRequested) return;
    ExitIfDrained();
    // The cancelled requests drain even while events and timers keep the
    // work procedure from its turn.
    MAIN_RunScheduler();
    ExitIfDrained();
}

void MAIN_ExitWithoutDisplay(void) {
    // No step of any request runs again: a page's step lays out, moves
    // widgets and draws, and every one of those calls would go to the dead
    // connection. The loads are left where they stand; what they leave on
    // disk (a cache file or a save under way) goes with the save.
    MAIN_SaveWithoutDisplay();
    fflush(nullptr);
    _exit(0);
}

void MAIN_WatchTermination(XtAppContext app) {
    // A write to an X server that has just gone would end the program by
    // SIGPIPE, before anything is saved; ignored, the write fails and the
    // lost display is handled as such. A viewer gets the default back.
    signal(SIGPIPE, SIG_IGN);
    if (g_termination[0] >= 0) return;
    if (pipe2(g_termination, O_CLOEXEC | O_NONBLOCK) != 0) {
        fprintf(stderr, MSG_GetString(MSG_CANNOT_WATCH_SIGNALS), MAIN_AppName, strerror(errno));
        return;
    }
    XtAppAddInput(app, g_termination[0], reinterpret_cast<XtPointer>(XtInputReadMask),
                  TerminationReady, nullptr);
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // A logout may send more than one: each only asks again. The orderly
    // exit waits a bounded time for the requests it cancels.
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        struct sigaction before = {};
        // A signal ignored when the program started (nohup) stays ignored.
        if (sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(number, &action, nullptr);
    }
}

void MAIN_SaveWithoutDisplay(void) {
    if (!g_listsSaved) {
        g_listsSaved = true;
        DCACHE_Shutdown();
        GHIST_Save();
    }
    // The handler writes its jar as it ends, once: ended already, it says so.
    COOKIE_HandlerEntry.TerminateHandler(0, 0);
    for (Plan *window = PLAN_First(); window != nullptr; window = window->next)
        if (window->viewSourceFile) unlink(window->viewSourceFile);
    TEMP_DeleteAll();
    CD_RemoveViewerFiles();
    CONFIG_RemovePrivateFolder();
}

int MAIN_LostDisplay(Display *display) {
    // What the exit still asks of the dead display comes back here: it has
    // been said, and the exit goes on.
    if (g_displayLost) return 0;
    g_displayLost = true;
    fprintf(stderr, MSG_GetString(MSG_LOST_X_SERVER), MAIN_AppName,
            display ? DisplayString(display) : "");
    // From the main loop: back to its landing, which saves and ends without
    // running anything more of the pages.
    if (!g_shuttingDown) MAIN_LeaveForLostDisplay();
    // Before the loop runs or once the exit is under way, only what the exit
    // saves, without the display.
    MAIN_SaveWithoutDisplay();
    fflush(nullptr);
    _exit(0);
}

int MAIN_DisplayLost(void) { return g_displayLost ? 1 : 0; }

void MAIN_WatchDisplay(XtAppContext app, Display *display) {
    XSetIOErrorHandler(MAIN_LostDisplay);
    if (display) XSetIOErrorExitHandler(display, KeepRunning, nullptr);
    MAIN_WatchTermination(app);
}

void MAIN_EventLoop(XtAppContext app) {
    MAIN_AppContext = app;
    MAIN_WatchDisplay(app, MAIN_Display.display);
    XtAppAddWorkProc(app, MAIN_IdleWorkProc, nullptr);
    MAIN_RunGuardedLoop(app);
    // The loop ends only when the context is told to exit.
    MAIN_Exit(MAIN_Loop.exitStatus);
}

void MAIN_ProcessNext(XtAppContext app) {
    // A signal written to the pipe: read at once, not after the timers.
    if (g_termination[0] >= 0) {
        struct pollfd ready = {g_termination[0], POLLIN, 0};
        if (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN)) {
            int fd = g_termination[0];
            TerminationReady(nullptr, &fd, nullptr);
            return;
        }
    }
    Display *display = MAIN_Display.display;
    const int queued = display ? XEventsQueued(display, QueuedAfterReading) : 0;
    // A burst, and what comes while it is dispatched, go through the batch:
    // the toolkit then finds the display's queue all but empty each time
    // it looks through it for more exposures of a window. So does a resize
    // notice, and with it the notices that follow it: a storm of them, as
    // when a window's edge is dragged, is laid out once, at the last size.
    if (queued > 0 && (queued >= MAIN_BATCH_EVENTS || !g_batch.Empty() || ResizeNext(display)))
        TakeQueued(display, queued);
    // Events that keep coming (relayouts of thousands of frames on a busy
    // machine, and the notices they bring) would hold page work off until
    // they stop: it gets its turn between them.
    if ((queued > 0 || !g_batch.Empty()) &&
        STR_NowMilliseconds() - g_pageWorkAt >= MAIN_PAGE_WORK_TURN_MS) {
        PageWorkTurn();
        return;
    }
    XEvent event;
    if (g_batch.Next(&event)) {
        XtDispatchEvent(&event);
        return;
    }
    if (queued > 0) {
        XtAppProcessEvent(app, XtIMXEvent);
        return;
    }
    XtAppProcessEvent(app, XtIMAll);
}

int MAIN_InWorkProc(void) { return g_inWorkProc ? 1 : 0; }

void MAIN_WorkProcLeft(void) {
    if (!g_inWorkProc) return;
    // The toolkit took the procedure off its queue to call it.
    g_inWorkProc = false;
    XtAppAddWorkProc(MAIN_AppContext, MAIN_IdleWorkProc, g_idle.client);
}

Boolean MAIN_IdleWorkProc(XtPointer client) {
    struct Running {
        Running() { g_inWorkProc = true; }
        ~Running() { g_inWorkProc = false; }
    } running;
    MainLoopState &loop = MAIN_Loop;
    // A signal is looked at before any page work.
    NoticeTermination();
    ExitIfDrained();
    if (loop.idleLimit == MAIN_IDLE_UNREAD) {
        const char *value = getenv("KVD_IDLE");
        loop.idleLimit = value != nullptr ? atoi(value) : 0;
    }
    loop.rearmed = 0;
    g_pageWorkAt = STR_NowMilliseconds();
    // Memory ran short in the last step or event: what takes it stops.
    MAIN_CheckShortage();
    // A page that went left the heap's memory free: it goes back.
    MEM_TrimIfDue();
    // Each return to the toolkit costs a look at the display and at every
    // input source, as much as a short step itself: passes follow one
    // another for up to a millisecond or two before events are looked at.
    const int ran = MAIN_RunScheduler();
    const int64_t until = STR_NowMilliseconds() + MAIN_PASS_BATCH_MS;
    while (ran && STR_NowMilliseconds() < until && MAIN_RunScheduler()) {}
    CD_DialogQueueStep();
    GHIST_SaveIfDue();
    if (ran || THR_AnyRunnable()) return False;
    if (++loop.idleCount <= loop.idleLimit) return False;
    // What a burst of events left the display's queue goes back with the
    // rest of the heap's free memory.
    if (MAIN_DropSpareEvents(MAIN_Display.display, MAIN_SPARE_EVENTS_KEPT) > 0) MEM_Trim();
    else MEM_TrimIfDue();
    Park(client);
    return True;
}

void MAIN_IdleTimerProc(XtPointer client, XtIntervalId *) {
    g_idle.timer = 0;
    g_idle.client = client;
    Unpark();
}

void MAIN_WakeIdle(void) {
    if (g_idle.parked && MAIN_AppContext) Unpark();
}

int MAIN_IdleParked(void) { return g_idle.parked ? 1 : 0; }

void MAIN_CancelAllRequests(void) {
    for (Plan *window = PLAN_First(); window != nullptr; window = window->next)
        PLAN_CancelRequests(window);
}

void MAIN_RequestExit(int status) {
    if (!MAIN_Loop.exitRequested)
        MAIN_Loop.exitDeadline = STR_NowMilliseconds() + MAIN_EXIT_DRAIN_MS;
    MAIN_Loop.exitRequested = 1;
    MAIN_Loop.exitStatus = status;
    MAIN_CancelAllRequests();
    MAIN_WakeIdle();
}

void MAIN_Quit(int status) { MAIN_RequestExit(status); }

void MAIN_Shutdown(void) {
    g_shuttingDown = true;
    SNIFF_Terminate();
    DCACHE_Shutdown();
    GHIST_Save();
    g_listsSaved = true;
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
