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
// The menu bar with its cascade buttons and their empty panes.
void MENU_CreateMenuBar(PlanWidgets *widgets);
// The items of the menu bar's panes. A new window's map goes to the server
// before them: the panes are not shown until opened.
void MENU_FillMenuBar(PlanWidgets *widgets);

void URL_Activate(Widget widget, XtPointer window, XtPointer call);
void URL_TextChanged(Widget widget, XtPointer window, XtPointer call);
// The field stays sensitive while the window loads (the label and the Stop
// button show the load) and keeps its keys: while it shows the address of
// a load the user has not typed over, what is typed replaces that address
// (URL_ModifyVerify), and the address is drawn as selected (URL_ShowState,
// whenever the window's busy level or the user's claim on the field
// changes).
void URL_ModifyVerify(Widget widget, XtPointer window, XtPointer call);
void URL_MotionVerify(Widget widget, XtPointer window, XtPointer call);
void URL_ShowState(Plan *window);
// The action "URL_PageKey" ("up" or "down"): the page keys in the field
// scroll the page while the field is not being edited.
void URL_PageKey(Widget widget, XEvent *event, String *params, Cardinal *count);
// The actions "URL_CancelKey", "URL_PageKey" and "HTML_CancelKey" (the
// shell registers them with WIN_Actions).
void URL_CancelKey(Widget widget, XEvent *event, String *params, Cardinal *count);
void HTML_CancelKey(Widget widget, XEvent *event, String *params, Cardinal *count);
extern XtActionsRec WIN_Actions[3];

void MENU_ArmHelp(Widget widget, XtPointer window, XtPointer call);
void MENU_DisarmHelp(Widget widget, XtPointer window, XtPointer call);
// Passes the document area's geometry to the view; nothing registers it.
void Client_resize_callback(Widget widget);
