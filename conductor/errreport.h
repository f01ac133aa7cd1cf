// User errors reported by message number: shown at once in the window's
// error message dialog, or queued while a batch is open; and the text of a
// failed save.
#pragma once

#include <cstddef>

#include "runtime/message_names.h"
#include "runtime/shown.h"

struct Plan;

// Reports a user error by message number with up to two texts: shown at
// once, or queued while a batch is open. The texts are shown ones: an
// address gets into them only without its password.
void ERR_Report(Plan *window, MessageName number, const ShownText &first, const ShownText &second);
// Formats the message with the two texts (empty ones as "") and shows it in
// the window's error message dialog.
void ERR_Show(Plan *window, MessageName number, const ShownText &first, const ShownText &second);
void ERR_ShowNow(Plan *window, MessageName number, const ShownText &first, const ShownText &second);
// Errors reported before there is any window go to standard error only:
// while held (non-zero), they are also kept, and ERR_ShowHeld shows them
// once the first window is up, so that nothing said at start-up is lost to
// a user who does not watch the terminal.
void ERR_HoldForWindow(int flag);
// Shows what was kept in the active window and forgets it.
void ERR_ShowHeld(void);
// Opens (non-zero) or closes (zero) a batch; closing flushes the queue.
void ERR_SetBatch(Plan *window, int flag);
// Shows the queued errors and a summary of the ones that did not fit.
void ERR_Flush(Plan *window);

// A save or export to the path failed with the system's error number
// (errno; 0 when no reason is known): the text names the reason ("Unable to
// save '/x/y'.  Permission denied."), or without one says, as message 20074
// does, that the disk may be full. The text is cut to the size.
void ERR_SaveFailureText(char *out, size_t size, const char *path, int errnum);
// Reports that text as a user error.
void ERR_ReportSaveFailure(Plan *window, const char *path, int errnum);
