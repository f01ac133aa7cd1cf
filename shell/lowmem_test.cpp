#include <gtest/gtest.h>

#include "shell/lowmem.h"

#include <stdlib.h>

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>

#include "runtime/thread.h"
#include "shell/display.h"
#include "shell/mainloop.h"
#include "shell/startup.h"
#include "testing/xserver.h"
#include "testing/xt_app.h"

namespace {

// What happened, in the order the test drives it: an event whose dispatch
// runs out of memory, then one that goes through, then a timer that runs
// out, then a step of the work procedure's that does.
struct Trace {
    XtAppContext app = nullptr;
    Widget shell = nullptr;
    int events = 0;
    int timers = 0;
    int steps = 0;            // first calls of the step that runs out
    int stepsAborted = 0;     // its calls with -1 after the landing
    int pastTheFailure = 0;   // code after a failed allocation: must not run
    int workProcRunning = 0;  // MAIN_InWorkProc when the aborted step was told
    bool timedOut = false;
};
Trace g;

// The toolkit's own report of an allocation that failed (XtMalloc and the
// rest make it), which does not return.
void RunOutOfMemory() {
    XtAppErrorMsg(g.app, "allocError", "malloc", "XtToolkitError", "Cannot perform malloc", nullptr,
                  nullptr);
    g.pastTheFailure++;
}

void SendMessage(long which) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = XtWindow(g.shell);
    event.xclient.format = 32;
    event.xclient.message_type = None;
    event.xclient.data.l[0] = which;
    XSendEvent(XtDisplay(g.shell), XtWindow(g.shell), False, NoEventMask, &event);
    XFlush(XtDisplay(g.shell));
}

// The loop looks at its exit flag when the toolkit returns from an event,
// a timer or an input, not from the work procedure.
void Finish(XtPointer, XtIntervalId *) { XtAppSetExitFlag(g.app); }

int StepRunsShort(int state, void **) {
    if (state == -1) {
        g.stepsAborted++;
        g.workProcRunning = MAIN_InWorkProc();
        XtAppAddTimeOut(g.app, 1, Finish, nullptr);
        return THR_FINISHED;
    }
    g.steps++;
    RunOutOfMemory();
    return THR_FINISHED;
}

void TimerRunsShort(XtPointer, XtIntervalId *) {
    g.timers++;
    // The step waits for the work procedure, which the new thread wakes.
    if (!THR_Create(StepRunsShort, nullptr)) {
        XtAppSetExitFlag(g.app);
        return;
    }
    RunOutOfMemory();
}

void OnMessage(Widget, XtPointer, XEvent *event, Boolean *) {
    if (event->type != ClientMessage) return;
    g.events++;
    if (event->xclient.data.l[0] == 1) {
        SendMessage(2);
        RunOutOfMemory();
    } else {
        XtAppAddTimeOut(g.app, 1, TimerRunsShort, nullptr);
    }
}

void TimeOut(XtPointer, XtIntervalId *) {
    g.timedOut = true;
    XtAppSetExitFlag(g.app);
}

// An allocation that fails under an event's dispatch lands back in that
// dispatch, one under a timer or the work procedure lands in the main loop,
// and in each case the loop goes on: the next event is dispatched, the
// next timer runs, the work procedure is back on the toolkit's queue, and
// the step that ran short is aborted as any thread is.
TEST(LowMemory, AFailedAllocationLandsWhereTheProgramCanGoOn) {
    testsupport::XServer server({});
    ASSERT_TRUE(server.ok());
    testsupport::XtApp xt;
    Display *display = xt.Open(server.name(), "lowmem", "Lowmem");
    ASSERT_NE(display, nullptr);
    g = Trace{};
    g.app = xt.app;
    THR_Init();
    MAIN_AppContext = xt.app;
    MAIN_Loop = MainLoopState{0, 0, MAIN_IDLE_UNREAD, 0, 0, 0};
    unsetenv("KVD_IDLE");
    // The work procedure looks at the program's display, which is not this
    // one (an earlier test in this process may have closed its own).
    Display *const programDisplay = MAIN_Display.display;
    MAIN_Display.display = nullptr;

    MAIN_GuardAllocations(xt.app, display);
    g.shell = XtVaAppCreateShell("lowmem", "Lowmem", applicationShellWidgetClass, display, XtNwidth,
                                 10, XtNheight, 10, nullptr);
    XtAddRawEventHandler(g.shell, NoEventMask, True, OnMessage, nullptr);
    XtRealizeWidget(g.shell);
    XtAppAddWorkProc(xt.app, MAIN_IdleWorkProc, nullptr);
    // A bound on the whole: a landing gone wrong would stop the chain.
    const XtIntervalId bound = XtAppAddTimeOut(xt.app, 30000, TimeOut, nullptr);
    SendMessage(1);
    MAIN_RunGuardedLoop(xt.app);
    if (!g.timedOut) XtRemoveTimeOut(bound);

    EXPECT_FALSE(g.timedOut);
    EXPECT_EQ(g.events, 2);
    EXPECT_EQ(g.timers, 1);
    EXPECT_EQ(g.steps, 1);
    EXPECT_EQ(g.stepsAborted, 1);
    EXPECT_EQ(g.pastTheFailure, 0);
    // The work procedure that was left ran again, and knew it ran.
    EXPECT_EQ(g.workProcRunning, 1);
    EXPECT_EQ(THR_Current(), nullptr);
    EXPECT_FALSE(THR_Any());

    MAIN_WakeIdle();
    THR_SetWakeHook(nullptr);
    THR_Init();
    XtDestroyWidget(g.shell);
    MAIN_AppContext = nullptr;
    MAIN_Display.display = programDisplay;
}

}  // namespace
