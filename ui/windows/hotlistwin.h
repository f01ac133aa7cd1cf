// The hotlist window (one folder of the hotlist: open, edit, delete,
// export, move between folders) with its entry editor, and the history
// window (the global history, newest visit first: open, delete, export).
// At most one of each is open.
#pragma once

#include <X11/Intrinsic.h>

struct Plan;

// Opens the hotlist window, or brings it forward.
void HOTLIST_ShowWindow(void);
// Brings the list in step with the current folder: mode 1 every row, 2 the
// item added last at the top, 3 the row of the removed item `index`;
// index -1 keeps the selection on the row selected last.
void HOTLIST_Refresh(int index, int mode);
// The entry editor over `parent` for the item at index of the current
// folder.
void HOTLIST_EditEntry(Widget parent, int index);
// Adds the window's document to the current folder (message 20078 when its
// URL is already there).
void HOTLIST_AddCurrent(Plan *window);
// The open window's shell; NULL while closed.
Widget HOTLIST_Shell(void);

void WINHIST_ShowWindow(void);
// Mode 1 every row, 2 a recorded visit (item 0), 3 the row of the deleted
// item `index`; index -1 keeps the selection.
void WINHIST_Refresh(int index, int mode);
// After every recorded visit or title: follows it in an open window (the
// history file is written by the list itself).
void WINHIST_Changed(void);
// The history took in another browser's changes: every row is shown again.
void WINHIST_Merged(void);
Widget WINHIST_Shell(void);
