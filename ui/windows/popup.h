// The document popup menu of a browser window (window, image and link
// actions carried out on the element the view remembered), and the icon of
// the browser's top-level windows.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

struct Plan;

void POPUP_Create(Plan *window);
// Shows the menu at (x, y) of the document area: link items when flags has
// 4, image items by kind "image" and the image state (1 loaded, 3 none,
// else missing).
void POPUP_Show(Plan *window, const char *kind, uint32_t flags, int imageState, int x, int y);
void POPUP_OnItem(Widget item, XtPointer window, XtPointer call);
void POPUP_CloneWindow(Plan *window);
void POPUP_SetHome(Plan *window);
// Gives a top-level shell the browser's icon (a colour icon window, else
// the black-and-white icon pixmap).
void WIN_SetWindowIcon(Widget shell);
