// The helper-application dialogs: the Helpers list of every configured MIME
// type (Add, Edit, Delete, Close) and the Configure File Type dialog that
// edits one viewer record. Every change is written to the viewers file.
#ifndef OSTREL_SHELL_HELPERDLG_H
#define OSTREL_SHELL_HELPERDLG_H

#include <X11/Intrinsic.h>

struct Plan;
struct ViewerRecord;

// The completion of a configuration dialog: (0, result, 0, data), result 1
// when it was applied with a viewer in use (built-in, external or smart).
using HelperDone = void (*)(void *unused, int result, void *unused2, void *data);

void HELPERS_ShowList(Plan *window);
// Edits the record (NULL: a new one), for the type atom when given (0:
// none); over the window's shell, or `parent` without a window.
void HELPERS_ShowConfig(Plan *window, Widget parent, ViewerRecord *record, int typeAtom,
                        HelperDone done, void *data);

#endif
