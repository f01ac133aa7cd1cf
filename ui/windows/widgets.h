// The widget tree of a browser window: the main form, the status bar with
// the status line and progress bar, the document area, the URL bar with the
// arrows, the URL field and the globe, and the menu bar with its menus. The
// URL field's callbacks, the two cancel-key actions and the menu items'
// status help live here too.
#pragma once

#include <X11/Intrinsic.h>

struct Plan;
struct PlanWidgets;

// The main form "ostrel" under the window's shell, and everything in it.
void WIN_CreateMainForm(PlanWidgets *widgets);
void WIN_CreateWidgetTree(PlanWidgets *widgets, Widget parent, const char *name, ArgList args,
                          Cardinal count);
void MENU_CreateMenuBar(PlanWidgets *widgets);

void URL_Activate(Widget widget, XtPointer window, XtPointer call);
void URL_LosingFocus(Widget widget, XtPointer window, XtPointer call);
void URL_TextChanged(Widget widget, XtPointer window, XtPointer call);
// The URL field insensitive while the window is busy, or sensitive again.
// Had it the keyboard focus, the keys typed meanwhile are kept, not given
// to the widget the toolkit moved the focus to; once sensitive it takes
// the focus back (unless the user put it elsewhere) and the keys kept.
void URL_SetSensitive(Plan *window, bool on);
// The actions "URL_CancelKey" and "HTML_CancelKey" (the shell registers
// them with WIN_Actions).
void URL_CancelKey(Widget widget, XEvent *event, String *params, Cardinal *count);
void HTML_CancelKey(Widget widget, XEvent *event, String *params, Cardinal *count);
extern XtActionsRec WIN_Actions[2];

void MENU_ArmHelp(Widget widget, XtPointer window, XtPointer call);
void MENU_DisarmHelp(Widget widget, XtPointer window, XtPointer call);
// Passes the document area's geometry to the view; nothing registers it.
void Client_resize_callback(Widget widget);
