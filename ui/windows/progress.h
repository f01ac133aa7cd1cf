// What a browser window shows of its work: a stack of progress entries
// (one per request level) that drives the progress bar, the status line,
// the stop button and the activity globe, and an override text for menu
// help and link texts in the same status line.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/shown.h"

struct Plan;

// One progress entry; the stack owns it and its text.
struct WaitEntry {
    WaitEntry *next;  // the entry beneath (the parent)
    int start;        // this entry's share of the bar, in percent
    int end;
    int scale;    // units the share is divided into; never 0
    int current;  // units done
    int level;    // busy level: above 2 counts as busy
    char *text;
};

enum { WAIT_GLOBE_FRAMES = 16, WAIT_GLOBE_SIZE = 32, WAIT_GLOBE_MILLISECONDS = 100 };

// The entry's percentage at `units`: units x (end - start) / scale + start,
// in 64-bit arithmetic so that byte counts of any size stay in range; 0
// without an entry.
int64_t WAIT_MapProgress(const WaitEntry *entry, int64_t units);

// Readies the globe: its frames are built as they are first shown.
void WAIT_Init(Widget applicationShell);

// Pushes an entry: a NULL text takes the parent's text (empty without a
// parent); level -1 takes the parent's level (1 without one) and a level
// below the parent's is raised to it. The range starts as 0..100, scale 1.
void WAIT_Push(Plan *window, int level, const ShownText *text);
inline void WAIT_Push(Plan *window, int level, const ShownText &text) {
    WAIT_Push(window, level, &text);
}
void WAIT_Pop(Plan *window);
// Sets the top entry's share (start kept within 0..99 and mapped into the
// parent's, end within start..100, scale 0 taken as 1) and draws the bar
// at its start.
void WAIT_SetRange(Plan *window, int start, int end, int scale);
// Moves the top entry to `units`; only a larger percentage is drawn and
// kept.
void WAIT_Advance(Plan *window, int units);
// Replaces the top entry's text (copied) and, unless -1, its level.
void WAIT_SetText(Plan *window, int level, const ShownText &text);
void WAIT_SetLevel(Plan *window, int level, int count);
// The top entry's level; 0 without a window or entry.
int WAIT_GetLevel(Plan *window);
// The window is busy: its top entry's level is above 2 (a document loads).
bool WAIT_IsBusy(Plan *window);
// Shows the top entry (bar, text, stop button, globe), or the idle state.
void WAIT_Redraw(Plan *window);
void WAIT_SetStopSensitive(Plan *window, int sensitive);

// The status line's override text: a non-empty text is shown (cut to 255
// characters) instead of the top entry's; an empty one clears it; the same
// text again changes nothing. Only a ShownText reaches the status line: a
// URL in it shows no password.
void STATUS_SetText(Plan *window, const ShownText &text);
void STATUS_ShowText(Plan *window, const ShownText &text);
// As STATUS_SetText, for the hint of what lies under the pointer (a tool
// bar button, a menu row): it stays on one line, so that moving the
// pointer never moves the page.
void STATUS_ShowHint(Plan *window, const ShownText &text);
// Shows the override text, else the top entry's text, else nothing.
void STATUS_Refresh(Plan *window);
// 1 while a load's text waits for its turn to be shown on the status lines.
int STATUS_RefreshPending(void);
// The text the status line shows now.
const char *STATUS_CurrentText(Plan *window);

// The lines the status line shows `text` on in `width` pixels, `measure`
// giving a line's width. A pointer's text (one word, as an address, after
// an optional "Label: ") stays on one line, cut in its middle with "..."
// when too wide, so that moving over links never moves the window's
// layout; its label is kept whole while the word's both ends still show
// after it. Any other text wraps at blanks onto the lines it needs (a word
// wider than the line is broken within), at most `maxLines` (at least 1),
// the last one then ending in "...".
std::vector<std::string> STATUS_Lines(const std::string &text, int width, int maxLines,
                                      const std::function<int(const std::string &)> &measure);
// The main form's structure handler: a window of another size lays its
// status line out again.
void STATUS_FormResized(Widget form, XtPointer window, XEvent *event, Boolean *more);

// The progress bar at a percentage (-1: empty).
void WAIT_DrawProgress(Plan *window, int percent);
void WAIT_ExposeProgress(Widget widget, XtPointer window, XtPointer call);
void WAIT_ExposeGlobe(Widget widget, XtPointer window, XtPointer call);
void WAIT_AnimateGlobe(Plan *window, int on);
void WAIT_GlobeTick(XtPointer window, XtIntervalId *id);
void WAIT_SuspendGlobe(Plan *window, int flag);
// Frees every entry of the window's stack (window close).
void WAIT_FreeStack(Plan *window);
