// The tool bar of picture buttons, the pictures made once at start-up, the
// status help of the buttons and arrows, and the bars of every window shown
// or hidden by the preferences.
#pragma once

#include <X11/Intrinsic.h>

struct Plan;
struct PlanWidgets;

void TBAR_LoadPixmaps(Widget applicationShell);
// Draws the pictures' pixels: called once a window's map is requested, so
// that they reach the server after it and before the window's first paint.
void TBAR_DrawPixmaps(void);
void TBAR_Create(PlanWidgets *widgets);
Widget TBAR_CreateButton(PlanWidgets *widgets, Widget row, const char *name, int code, Pixmap label,
                         Pixmap armed, Pixmap insensitive);
// Enter and leave of the tool buttons and the URL bar's arrows.
void TBAR_CrossingHelp(Widget widget, XtPointer window, XEvent *event, Boolean *go_on);
// n < 0 clears the status help; otherwise message n + 34 is shown.
void STATUS_ShowCommandHelp(Plan *window, int n);
// Applies Show_Tool_Bar, Show_URL_Bar and Show_Status_Bar to every window.
void TBAR_UpdateBars(void);
// A pixmap from bitmap data at the widget's depth (the display's without
// one), or XmUNSPECIFIED_PIXMAP.
Pixmap UI_PixmapFromBitmap(Widget widget, int width, int height, const unsigned char *bits);
