// The main loop: one X Toolkit work procedure drives the cooperative
// threads and the dialog queue. While nothing can run it parks itself and
// the loop sleeps on the X connection, on the descriptors the threads wait
// for and on the next deadline; a queued dialog or a requested exit is
// looked at every 50 ms. It also notices a requested exit and ends the
// program in its fixed order once no window has a request in flight.
#ifndef OSTREL_SHELL_MAINLOOP_H
#define OSTREL_SHELL_MAINLOOP_H

#include <stdint.h>

#include <X11/Intrinsic.h>

enum {
    MAIN_IDLE_TIMER_MS = 50,
    MAIN_PASS_BATCH_MS = 2,  // scheduler passes run back to back for up to this
    MAIN_IDLE_UNREAD = -2,
    // How long a requested exit waits for the cancelled requests to leave
    // their windows before it goes ahead without them.
    MAIN_EXIT_DRAIN_MS = 3000,
    // The display's spare queue entries kept when the loop parks: the
    // events of an ordinary moment, a few pages of the heap.
    MAIN_SPARE_EVENTS_KEPT = 256,
    // The display's queue holding this many events, or a resize notice
    // first, is taken out whole and dispatched from the loop's own batch
    // (shell/eventbatch.h), with whatever comes while it lasts.
    MAIN_BATCH_EVENTS = 64,
    // While events keep coming, page work gets a turn (MAIN_PASS_BATCH_MS
    // of passes) once this long has gone without one.
    MAIN_PAGE_WORK_TURN_MS = 50,
};

struct MainLoopState {
    int exitRequested;
    int exitStatus;
    int idleLimit;         // KVD_IDLE; MAIN_IDLE_UNREAD until read
    int idleCount;         // empty calls since the procedure was last put back
    int rearmed;           // set when put back, cleared by the next call
    int64_t exitDeadline;  // STR_NowMilliseconds
};
extern MainLoopState MAIN_Loop;

// Installs the work procedure and runs the X Toolkit main loop; does not
// return (the program ends through MAIN_Exit).
[[noreturn]] void MAIN_EventLoop(XtAppContext app);
// One call: exit check, one scheduler pass, one dialog-queue step; true
// removes the procedure, which is put back by a waited descriptor turning
// ready, the next deadline's timer, or MAIN_WakeIdle.
Boolean MAIN_IdleWorkProc(XtPointer client);
void MAIN_IdleTimerProc(XtPointer client, XtIntervalId *id);
// One turn of the loop. What the user does and a termination signal come
// before timers and page work: the toolkit serves every timer that is due
// before it reads an event, and a page that keeps timers due (thousands of
// frames on a busy machine) would otherwise hold Stop, a typed URL and a
// window's close off for minutes. Many events queued at once (a window
// of thousands of frames resized), or a resize notice, are taken out of the
// display's queue and dispatched from a batch of the loop's own, each
// window's exposures as one, a window's resize notices as one where nothing
// but exposures and other windows' notices came between, the user's input
// before the exposures just before it. While events keep coming (the
// relayouts of a resize storm), page work gets a turn at least every
// MAIN_PAGE_WORK_TURN_MS, so that a typed URL loads and Stop stops.
void MAIN_ProcessNext(XtAppContext app);
// Puts the parked procedure back at once (the scheduler's wake hook).
void MAIN_WakeIdle(void);
// 1 while the work procedure runs.
int MAIN_InWorkProc(void);
// The running work procedure was left without returning (memory ran out
// under it): it goes back on the toolkit's queue.
void MAIN_WorkProcLeft(void);
// 1 while the procedure is parked.
int MAIN_IdleParked(void);

// Asks for the program's exit with the status and cancels every window's
// requests; the work procedure ends the program at its next call once the
// windows' pending lists are empty (or their time is up).
void MAIN_RequestExit(int status);
// The window close and exit commands' name for the same.
void MAIN_Quit(int status);
void MAIN_CancelAllRequests(void);
// The orderly exit; does not return.
[[noreturn]] void MAIN_Exit(int status);

// The same as MAIN_Exit without the process exit: everything the program
// made is freed and saved in the exit's order.
void MAIN_Shutdown(void);

// A session's logout, a kill or the terminal's interrupt and quit keys
// (SIGTERM, SIGHUP, SIGINT, SIGQUIT) end the program as File > Exit does,
// with status 0: the handler only sets a flag and writes to a pipe that the
// main loop watches. A signal ignored at start (nohup, a background job)
// stays ignored. MAIN_EventLoop calls it; the first call is the one that
// counts.
void MAIN_WatchTermination(XtAppContext app);
// The main loop's turn before each event, timer, input or work step: a
// termination signal noticed asks for the exit; once it is asked, one pass
// of the scheduler drains the cancelled requests, and the program ends
// when they have left (or their time is up).
void MAIN_ExitStep(void);
// The exit once the display is gone: no request's step runs again (each
// may lay out or draw), what the exit saves is saved without the display
// (MAIN_SaveWithoutDisplay) and the process ends with status 0; does not
// return.
[[noreturn]] void MAIN_ExitWithoutDisplay(void);
// Installs the X connection's fatal error handler (MAIN_LostDisplay) and
// the termination signals' handlers (MAIN_WatchTermination), and for an
// open `display` (may be null) the exit Xlib takes after that handler: the
// start-up does before it opens the display and again once it is open, so
// that losing it or a signal at any moment takes the orderly exit too;
// MAIN_EventLoop again.
void MAIN_WatchDisplay(XtAppContext app, Display *display);
// 1 once the X connection is lost.
int MAIN_DisplayLost(void);
// The X connection's fatal error handler that MAIN_WatchDisplay installs: says
// so on standard error and, from the main loop, leaves what ran for the
// loop's landing, which ends the program without the display
// (MAIN_LeaveForLostDisplay, MAIN_ExitWithoutDisplay); before the loop runs
// or during the exit, saves what the exit saves without touching the
// display (MAIN_SaveWithoutDisplay) and ends the process with status 0.
// Later calls (the exit still reaching the dead display) return.
int MAIN_LostDisplay(Display *display);
// What the exit writes and removes, done without the display: the global
// history, the disk cache index (and the cache's unfinished files), the
// cookie jar, the temporary files and the windows' view-source files. What
// the orderly exit has already saved is not written again.
void MAIN_SaveWithoutDisplay(void);

#endif
