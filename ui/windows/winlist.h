// Browser windows: the current window, creating a window with its shell,
// widgets, icon and window-manager protocol, loading a URL or a local file
// into it, its title, and closing it in a fixed order; closing the last
// browser window ends the program.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

struct Plan;

// The current window while it is still in the list; NULL otherwise.
Plan *WIN_GetCurrent(void);
// The current window when it is a browser window, else the newest browser
// window; NULL when there is none.
Plan *WIN_GetActive(void);
// Makes a browser window current; anything else is ignored.
void WIN_SetCurrent(Plan *window);
// The window whose top-level shell is the widget's nearest shell; NULL
// when none.
Plan *WIN_FromWidget(Widget widget);
// The window's top-level shell, or NULL.
Widget WIN_GetShell(Plan *window);

// A new browser window with its widgets, made current; NULL when it could
// not be made (a half-built window is closed again).
Plan *WIN_New(void);
// WIN_New, reporting message 20055 when it fails.
Plan *WIN_NewOrReport(void);
// Builds the window's shell and widgets; 1, 0 when memory runs out.
int WIN_CreateWidgets(Plan *window);
// Waits at most `milliseconds` for the server to map a popped-up shell,
// dispatching nothing and leaving every event queued in its order; 1 when
// it was mapped, 0 when not in time or when the shell starts iconic.
int WIN_WaitForMap(Widget shell, int milliseconds);

// Loads a URL with GET into the window (NULL: a new window); the load
// entry's result.
int WIN_LoadURL(Plan *window, const char *url, const char *referer);
// Loads a local file (its path escaped into a "file://" URL) into the
// window (NULL: a new window); the load's result, -2 when the path does not
// fit.
int WIN_LoadFile(Plan *window, const char *path);
// Loads what the user typed as an address (the URL field, Open URL): a
// text that begins with '/' is a local file's path (WIN_LoadFile), any
// other goes to the load entry with the flags. The load's result.
int WIN_LoadTyped(Plan *window, const char *text, uint32_t flags);
// Sets the shell's title and icon name when the window has a shell; 0.
int WIN_SetTitle(Plan *window, const char *text);

// Closes a window (its widgets, its documents and requests, its record);
// closing the last browser window requests the program's exit with 0.
void WIN_Close(Plan *window);
// Frees the window code's record of a window whose documents are released
// (the widgets are left to the display connection); the program's exit
// calls it for each window before the window record is freed.
void WIN_ReleaseWindow(Plan *window);
// 1 while a browser window is in the list.
int WIN_AnyBrowserWindow(void);
// The window manager's close of a window's shell: closes without asking.
void WIN_DeleteWindowCallback(Widget widget, XtPointer window, XtPointer call);
// The shell's structure and focus handler: a new size goes to the view.
void WIN_ShellEvent(Widget widget, XtPointer window, XEvent *event, Boolean *go_on);
// Tells the window's view the document area's size.
void WIN_TellViewGeometry(Plan *window);
// The first expose of the first window: measures the window manager's
// frame once and closes the splash window.
void WIN_OnFirstExpose(Widget widget, XtPointer window, XtPointer call);

// Copies a file through a temporary file beside the destination; every
// write is checked and only a whole copy replaces the destination. 0, -1
// when the source cannot be read or the copy cannot be written.
int FILE_Copy(const char *destination, const char *source);
