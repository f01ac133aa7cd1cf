// The splash window: a borderless window in the middle of the screen that
// shows the splash picture while the browser starts, until the first
// browser window is exposed.
#ifndef OSTREL_SHELL_SPLASH_H
#define OSTREL_SHELL_SPLASH_H

#include <stddef.h>

#include <X11/Intrinsic.h>

// Builds and shows the splash over the application shell and waits until
// it is on the screen.
void SPLASH_Show(void);
// Removes the splash when one is shown; otherwise nothing.
void SPLASH_Close(void);
// 1 while a splash is shown.
int SPLASH_IsShown(void);
// The picture's size in pixels (the picture is read on first use).
int SPLASH_GetWidth(void);
int SPLASH_GetHeight(void);
// The XPM data: "_splash.xpm" of the installation's pixmaps directory, or
// the built-in picture. The data belongs to this module.
char **SPLASH_GetImageData(void);
// A pixmap of the picture for the widget's screen.
Pixmap SPLASH_CreatePixmap(Widget widget);
// Reads the picture once (later calls do nothing).
void SPLASH_EnsureImage(void);
// Reads "_splash.xpm": 1 read, 0 not (the reason is in the start-up log).
int SPLASH_LoadImage(void);
// Frees a picture read from the file (the built-in one stays); the next use
// reads it again.
void SPLASH_FreeImage(void);

// Dispatches the application's events until the widget's shell is
// viewable (or the top-level shell cannot become so), then brings the
// top-level shell's display up to date.
void UI_WaitUntilMapped(Widget widget);

// The window's geometry "WxH+X+Y" for a picture of w x h on a screen of
// W x H: the picture with a 5-pixel margin, centred.
void SPLASH_Geometry(char *out, size_t size, int screenWidth, int screenHeight, int width,
                     int height);

#endif
