// What the hotlist and history windows share: a top-level shell centred on
// the screen with a list, an information line ("link") and a row of
// buttons, whose commands (Go To, Delete, Edit, Export, Close) are carried
// out here through what the window's kind does with its rows.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include <cstdint>

#include "runtime/message_names.h"

enum { LISTWIN_BUTTONS_MAX = 5 };

// The user data of the list and of the buttons.
enum {
    LISTWIN_LIST = 1,
    LISTWIN_DELETE = 3,
    LISTWIN_EDIT = 4,
    LISTWIN_EXPORT = 5,
    LISTWIN_GO_TO = 6,
    LISTWIN_CLOSE = 7,
};

struct ListButton {
    const char *name;
    MessageName label;
    int code;         // user data
    int left, right;  // positions in the button row
};

// One kind of list window: its widget names and buttons, and what it does
// with its rows (rows are 1-based positions in the list). It lives as long
// as the program.
struct ListWindowKind {
    const char *shellName, *formName, *listName;
    MessageName title;
    const ListButton *buttons;
    int buttonCount;
    int fractionBase;         // parts of the button row
    void (*select)(int row);  // a row was selected
    void (*goTo)(void);       // Go To, or a double click: the selected row
    void (*remove)(int row);  // Delete
    void (*edit)(int row);    // Edit; NULL for a kind without it
    const char *exportName;   // the file name Export proposes
    MessageName exportTitle;
    int (*write)(const char *path);  // writes the export: 0 when it did
};

struct ListWindow {
    const ListWindowKind *kind;
    Widget shell, form, buttonForm, separator, link, scrolledWindow, list;
    Widget buttons[LISTWIN_BUTTONS_MAX];
    int buttonCount;
    char *selectedKey;  // owned; NULL for none
    int selectedKind;   // 4 a folder, 5 an entry
};

// Opens the one window of the kind into *slot, which is NULL while it is
// closed: true when it was built, for the caller to fill its list. An open
// one is brought forward with the keyboard focus in its list instead, and
// none is made without a display or memory: both false.
bool LISTWIN_Show(ListWindow **slot, const ListWindowKind *kind);
// After the rows changed, with `count` items: every button but Close is
// sensitive while there is one, and the row (brought within 1..count) is
// selected, through the kind's select; without any, the link is blank and
// nothing is selected.
void LISTWIN_ShowRows(ListWindow *window, int count, int row);
// Loads the URL as the user's own load into the current window, brought
// forward first, or into a new window when there is none.
void LISTWIN_Load(const char *url, uint32_t flags);
// The button with the user data `code`; NULL for none or a closed window.
Widget LISTWIN_Button(ListWindow *window, int code);
// Rings the bell, as a button that needs a selected row does without one.
void LISTWIN_Bell(void);
void LISTWIN_SetLink(ListWindow *window, const char *text);
void LISTWIN_SetSelectedKey(ListWindow *window, const char *key);
// A row's text as a compound string (free it).
XmString LISTWIN_Row(const char *text);
