// Dialog shells and the general dialogs built on them: the shell centred
// over its window, the row of buttons under a separator, the link from a
// window to its open dialog; the message box, the per-window error dialog
// and the about box.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include <cstddef>

#include "runtime/shown.h"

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

// The code a button, field or list carries as its user data.
int DLG_Code(Widget widget);
// A label's text as a compound string; the caller frees it.
XmString DLG_Compound(const char *text);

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
// OK. The text is wrapped at spaces after 40 characters; an address gets
// into it only in its shown form.
void DLG_MessageBox(Widget parent, const ShownText &text, int kind, MessageBoxDone done,
                    void *data);
// Shows an error text in the window's error dialog (one per window,
// collecting every text) and rings the bell; a NULL window means the
// active browser window, and without one the text goes to standard error.
void DLG_ErrorMessage(Plan *window, const ShownText &text);
// The text the window's error dialog holds (empty without one).
const char *ERRDLG_Text(Plan *window);
void ABOUT_Show(Plan *window);

// Open URL: a field preset with the URL typed last in the window; OK or
// Return loads the field (or, empty, the URL typed before) into the window.
void OPENURL_Show(Plan *window);
// Find: a text and the match-case and start-from-top options of the
// window; OK or Return searches the window's document.
void FIND_Show(Plan *window);

// Completion of a Save As dialog, after the dialog is gone: the chosen
// format index and the path (valid during the call), or -1 and NULL.
using SaveAsDone = void (*)(Plan *window, int format, const char *path, void *data);
// A file selection over the window's shell (or `parent` without a window)
// proposing the initial path's directory and base name; the formats come
// from the window's view, else a fixed list. An existing file is replaced
// only after a question.
void SAVEAS_Show(Plan *window, Widget parent, const char *initialPath, const char *title,
                 SaveAsDone done, void *data);
// Completion of an Open Local dialog: ok 1 and the path, or 0 and "".
using SelectFileDone = void (*)(Plan *window, int ok, const char *path, void *data);
// A file selection of an existing file over the window's shell, with the
// file-type menu when asked, starting with the pattern ("*" for NULL).
void SELFILE_Show(Plan *window, int showTypeMenu, const char *pattern, const char *title,
                  SelectFileDone done, void *data);
// The base name Save As proposes for a URL: the safe name of its path's
// last segment (SAVENAME_FromURL), nothing when it has none.
void SAVEAS_BaseName(const char *url, char *out, size_t size);

// Edits an X colour record in place with three sliders; the swatch (may be
// NULL) shows the result when the picker ends.
void COLORPICK_Show(Widget parent, Widget swatch, XColor *colour, const char *name);
