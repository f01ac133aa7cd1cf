// The command dispatcher of a browser window: every menu item, tool button,
// arrow and the globe carry a command code in their userData; one callback
// runs the command for the window that owns the widget. Also the sensitivity
// rules, the close and exit confirmations and the small commands that live
// with them.
#pragma once

#include <X11/Intrinsic.h>

struct Plan;

// Codes come from the widgets' userData as ints: the fixed type holds any
// of them, also one that names no command.
enum WinCommand : int {
    CMD_NEW_WINDOW = 1,
    CMD_OPEN_URL = 2,
    CMD_OPEN_LOCAL = 3,
    CMD_CLOSE = 4,
    CMD_CLOSE_ALL = 5,
    CMD_SAVE_AS = 6,
    CMD_PRINT = 7,
    CMD_PAGE_SETUP = 8,
    CMD_PRINTER_SETUP = 9,
    CMD_EXIT = 10,
    CMD_SELECT_ALL = 14,
    CMD_FIND = 15,
    CMD_FIND_AGAIN = 16,
    CMD_VIEW_SOURCE = 17,
    CMD_PREFERENCES = 18,
    CMD_BACK = 19,
    CMD_FORWARD = 20,
    CMD_HOME = 21,
    CMD_HISTORY = 22,
    CMD_HOTLIST = 23,
    CMD_ADD_TO_HOTLIST = 24,
    CMD_LOAD_MISSING_IMAGES = 25,
    CMD_RELOAD = 26,
    CMD_TILE = 27,
    CMD_CASCADE = 28,
    CMD_RAISE_WINDOW = 29,
    CMD_ABOUT = 30,
    CMD_HELP_PAGE = 31,
    CMD_SECURITY = 32,
    CMD_HELPERS = 33,
    CMD_STOP = 34,
};

// Activate callback of menu items, tool buttons and arrows, value-changed
// callback of the Windows-menu entries, input callback of the globe.
void MENU_Dispatch(Widget widget, XtPointer client, XtPointer call);
// Runs command `code` for the window (the widget is the one that issued it,
// or NULL; the event is the callback's, or NULL).
void MENU_RunCommand(Plan *window, int code, Widget widget, XEvent *event);
void MENU_UpdateSensitivity(Plan *window);
void MENU_NavigateCascading(Widget widget, XtPointer window, XtPointer call);
// Puts the current URL into the URL field.
void WIN_ShowURL(Plan *window);
// WIN_ShowURL and the sensitivity rules; the conductor calls it after
// navigation and the progress stack when the busy level changes.
void WIN_RefreshControls(Plan *window);

void MENU_ConfirmClose(Plan *window);
void MENU_ConfirmExit(Plan *window);
// Completions of the confirmations: (0, answer, 0, window), answer 1 YES.
void MENU_CloseAnswered(void *unused, int answer, void *unused2, void *window);
void MENU_ExitAnswered(void *unused, int answer, void *unused2, void *window);

void WIN_GoHome(Plan *window);
void WIN_ShowHelpPage(Plan *window);
void WIN_FindAgain(Plan *window, int fromTop);
void WIN_LoadMissingImages(Plan *window);
void WIN_OpenLocal(Plan *window);
void WIN_OpenLocalDone(Plan *window, int ok, const char *path, void *data);
void MENU_SaveAsDone(Plan *window, int format, const char *path, void *data);
// The name Save As proposes for the window's document.
void MENU_ProposedName(Plan *window, char *out, int size);
