// Dialog shells and the general dialogs built on them: the shell centred
// over its window, the row of buttons under a separator, the link from a
// window to its open dialog; the message box, the per-window error dialog
// and the about box.
#pragma once

#include <X11/Intrinsic.h>

struct Plan;
struct DialogRecord;

// Frees what a dialog holds beyond its record (called once, when the
// dialog's shell is destroyed).
using DialogRelease = void (*)(DialogRecord *record);

// The bookkeeping of one dialog: each dialog allocates a record of its own
// that starts with this one and adds its widgets and state after it.
struct DialogRecord {
    Widget shell;
    Plan *window;  // the browser window it belongs to, or NULL
    Widget form;
    DialogRelease release;  // NULL: nothing beyond the record
};

// One button of an action area.
struct ActionButton {
    const char *name;
    int userData;
    Widget *widgetOut;
    int showAsDefault;
    int insensitive;
    XtCallbackProc callback;  // activate callback, or NULL
    XtPointer clientData;
};

// A dialog shell "OstrelDialog" over the parent, titled; centred over its
// window when it pops up; the window manager's close does nothing.
Widget DLG_CreateShell(const char *title, Widget parent);
void DLG_OnPopup(Widget shell, XtPointer client, XtPointer call);
void DLG_CenterShell(Widget shell, Widget over);
// Links the dialog to its window as the window's open dialog, manages the
// form and pops the shell up without a grab.
void DLG_Popup(DialogRecord *record);
// Pops the dialog down and destroys it; its record is freed with the
// shell, and the window's open-dialog link is cleared.
void DLG_Destroy(DialogRecord *record);
// A separator under `above` and a form of `count` buttons below it in the
// record's form; the action area.
Widget DLG_CreateActionArea(DialogRecord *record, Widget above, const ActionButton *buttons,
                            int count);

// Dialogs of handlers that only know a parent widget (through a pointer to
// it): a shell "Dialog" with the parent's depth, visual and colormap, or
// NULL when there is no parent or no window-manager shell above it.
Widget DLG_FindWMShell(Widget widget);
Widget DLG_CreateInheritingShell(const char *title, Widget *parent);
// The record's first word is the shell, its second the form.
int DLG_PopupInheritingShell(void *record);
int DLG_FreeInheritingShell(void *record);

// The window is closing: its dialogs go with its shell and must not reach
// back to it.
void DLG_ForgetWindow(Plan *window);

// The completion of a message box: (0, result, 0, data), result 1 for
// YES or OK.
using MessageBoxDone = void (*)(void *unused, int result, void *unused2, void *data);
// A message box over the parent: kind 1 asks YES/NO, any other kind shows
// OK. The text is wrapped at spaces after 40 characters.
void DLG_MessageBox(Widget parent, const char *text, int kind, MessageBoxDone done, void *data);
// Shows an error text in the window's error dialog (one per window,
// collecting every text) and rings the bell; a NULL window means the
// active browser window, and without one the text goes to standard error.
void DLG_ErrorMessage(Plan *window, const char *text);
// The text the window's error dialog holds (empty without one).
const char *ERRDLG_Text(Plan *window);
void ABOUT_Show(Plan *window);
