// The frame the hotlist and history windows share: a top-level shell
// centred on the screen with a list, an information line ("link") and a
// row of buttons, all dispatched to one handler by their user data.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include "runtime/message_names.h"

struct Plan;

enum { LISTWIN_BUTTONS_MAX = 5 };

struct ListButton {
    const char *name;
    MessageName label;
    int code;         // user data
    int left, right;  // positions in the button row
};

struct ListWindow {
    Widget shell, form, buttonForm, separator, link, scrolledWindow, list;
    Widget buttons[LISTWIN_BUTTONS_MAX];
    int buttonCount;
    char *selectedKey;  // owned; NULL for none
    int selectedKind;   // 4 a folder, 5 an entry
};

// Builds and pops up the window: the shell `shellName` titled by message
// `title`, the form `formName`, the list `listName` (user data 1) and the
// buttons in a row of `fractionBase` parts. Every button's activate and the
// list's browse-selection and default-action callbacks go to `handler` with
// `client`; the window manager's close goes to `onClose`.
void LISTWIN_Build(ListWindow *window, const char *shellName, const char *formName,
                   const char *listName, MessageName title, const ListButton *buttons, int count,
                   int fractionBase, XtCallbackProc handler, XtCallbackProc onClose,
                   XtPointer client);
// Brings an open window forward with the keyboard focus in its list.
void LISTWIN_Raise(ListWindow *window);
// Takes an open window down and frees its record, leaving *window NULL; a
// closed one (NULL) is left alone.
void LISTWIN_Close(ListWindow **window);
// The button with the user data `code`; NULL for none or a closed window.
Widget LISTWIN_Button(ListWindow *window, int code);
// Rings the bell, as a button that needs a selected row does without one.
void LISTWIN_Bell(void);
// The list's callback: a browse selection selects the row, a double click
// opens it; any other reason is let be.
void LISTWIN_ListEvent(XtPointer call, void (*select)(int row), void (*open)(void));
// Asks where to export, proposing `fileName`, with the window insensitive
// until `done` is called.
void LISTWIN_StartExport(ListWindow *window, const char *fileName, MessageName title,
                         void (*done)(Plan *, int format, const char *path, void *data));
// Ends an export on a window that may have closed meanwhile: the window
// takes input again and, when a path was chosen, `write` writes the file
// (0 when it did); a failure is reported over the window.
void LISTWIN_FinishExport(ListWindow *window, int format, const char *path,
                          int (*write)(const char *path));
// The 1-based row selected in the list, 0 for none.
int LISTWIN_SelectedRow(ListWindow *window);
void LISTWIN_SetLink(ListWindow *window, const char *text);
void LISTWIN_SetSelectedKey(ListWindow *window, const char *key);
// Tells the user over the window that an export to the path failed.
void LISTWIN_ReportExportFailure(ListWindow *window, const char *path, int errnum);
// A row's text as a compound string (free it).
XmString LISTWIN_Row(const char *text);
