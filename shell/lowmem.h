// Memory running out while the program runs. The toolkit cannot go on
// from an allocation that failed: its error handler must not return, and
// its default one ends the program with every window. The browser's own
// handler gives the address-space reserve back and returns to the nearest
// place that can carry on: the X event being dispatched, which then ends as
// if handled (so the toolkit's own bookkeeping of the dispatch is closed),
// or the main loop, from a timer, an input or the work procedure. The work
// procedure then has the conductor stop what takes memory and tell the
// user (CD_MemoryRanShort).
//
// A landing leaves the frames between it and the failure without running
// what they would on their way out: no destructor and no clean-up. What
// they allocated and had not yet handed on stays allocated (the toolkit's
// own record of the timer, input or work procedure it was calling among
// it), what they would have set back stays as it is, and a widget they
// were making or changing may stay half made. The landing puts back only
// what the loop needs: the work procedure's running mark and its place on
// the toolkit's queue, and the scheduler's step, whose thread is aborted.
// Code that may run out of memory under the toolkit must therefore keep
// nothing that only a destructor would release or undo.
#ifndef OSTREL_SHELL_LOWMEM_H
#define OSTREL_SHELL_LOWMEM_H

#include <X11/Intrinsic.h>

// Installs the error handler on the context and a dispatcher of the
// display's core events that can be returned to.
void MAIN_GuardAllocations(XtAppContext app, Display *display);
// The toolkit's loop until the context is told to exit, returned to when an
// allocation fails outside an event's dispatch. Before each event, timer,
// input or work step it gives MAIN_ExitStep its turn, so that a page that
// keeps the loop busy cannot hold off a termination signal.
void MAIN_RunGuardedLoop(XtAppContext app);
// The X connection is gone: leaves whatever ran under the main loop (an
// event's dispatch, a step) for the loop's own landing, which ends the
// program without the display (MAIN_ExitWithoutDisplay). Returns only when
// the loop is not running.
void MAIN_LeaveForLostDisplay(void);
// From the work procedure: when memory ran short since the last call, the
// conductor stops what takes memory and tells the user. 1 when it did.
int MAIN_CheckShortage(void);

#endif
