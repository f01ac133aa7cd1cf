// The Windows menu of a browser window: one toggle per open window, rebuilt
// each time the menu drops down; choosing one raises its window. And the
// arrangement of windows: raise, iconify, move and resize, tile, cascade.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

struct Plan;

void MENU_OnWindowsCascading(Widget widget, XtPointer window, XtPointer call);
void MENU_UpdateWindowList(Plan *window);
void MENU_SetWindowEntry(Plan *window, const char *title, Plan *listed);
// Frees the entries after the last one filled, with their toggles.
void MENU_TrimWindowEntries(Plan *window);
Widget MENU_CreateWindowToggle(const char *title, Plan *window);
// Frees a window's allocated entries without touching their toggles.
void MENU_FreeWindowEntries(Plan *window);
// Command 29: raises the window listed under the toggle.
void MENU_RaiseFromToggle(Plan *window, Widget toggle);

void WIN_Raise(Plan *window);
// Places a window's frame (as the window manager draws it) at x, y with the
// size; the client gets the frame's size less the frame's decoration.
void WIN_MoveResize(Plan *window, int16_t x, int16_t y, uint16_t width, uint16_t height);
void WIN_Tile(void);
void WIN_Cascade(void);
// The number of windows whose type matches the mask (1 browser, 4 type 3,
// 8 viewer).
int WIN_CountByType(int mask);
