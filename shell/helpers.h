// Small services of the shell: XPM pictures, the process environment, path
// and text utilities, the bell, widget-to-window lookups and the window
// manager's frame measures.
#ifndef OSTREL_SHELL_HELPERS_H
#define OSTREL_SHELL_HELPERS_H

#include <stddef.h>

#include <X11/Intrinsic.h>
#include <X11/xpm.h>
#include <Xm/Xm.h>

struct Plan;
class ShownText;

// The pixmap that stands for "no picture".
enum { XPM_UNSPECIFIED_PIXMAP = 2 };

// A pixmap from XPM data (a NULL-ended list of lines as libXpm reads them);
// XPM_UNSPECIFIED_PIXMAP on failure, with a toolkit warning.
Pixmap XPM_CreateFromData(Widget widget, char **data);
// The same from a picture XPM_ReadImage read.
Pixmap XPM_CreateFromImage(Widget widget, const XpmImage *picture);
// A pixmap of the picture's size now, its pixels drawn (with the "None"
// colour of now) by the next XPM_DrawReserved: pictures a window shows only
// once it is mapped reach the server after its map. The data must live
// until then.
Pixmap XPM_ReserveFromData(Widget widget, char **data);
void XPM_DrawReserved(void);
// Draws the transparent colour ("None") with this pixel from now on;
// answers the previous pixel.
Pixel XPM_SetNoneColor(Pixel pixel);
// Reads an XPM file into *data (free it with XpmFree): 1, or 0 with the
// reason in the start-up log.
int XPM_ReadFile(const char *path, char ***data);
// Reads an XPM file into *picture (free it with XpmFreeXpmImage) without
// making its lines again: 1, or 0 as XPM_ReadFile.
int XPM_ReadImage(const char *path, XpmImage *picture);
// A pixmap from the installation's pixmaps directory, or
// XPM_UNSPECIFIED_PIXMAP.
Pixmap XPM_LoadPixmapFile(Widget widget, const char *name);
// Root_Directory (or the working directory) + "/pixmaps/" + name.
void XPM_PixmapPath(char *out, size_t size, const char *name);

// Sets or adds name=value in the process environment.
void ENV_Set(const char *name, const char *value);

// Turns blanks into line ends so that lines stay within the width.
void STR_WrapAtSpaces(char *text, int width);
// The text of the first segment of a compound string (XtFree it), or NULL.
char *XMS_ToString(XmString string);

// Kind 1 rings at 20 percent, kind 3 at 50 percent; others are silent.
void UI_Bell(int kind);
Widget UI_FindWMShell(Widget widget);
Plan *UI_WindowFromWidget(Widget widget);
int UI_GetMapState(Window window);

// The frame the window manager puts around top-level windows.
struct WMFrameMeasures {
    int extraWidth;
    int extraHeight;
    int clientX;
    int clientY;
    Window virtualRoot;
};
extern WMFrameMeasures WM_Frame;
void WM_MeasureFrame(Widget shell);

// What the browser window code offers these helpers: its windows and their
// shells, and the status line. Installed by the window code at start-up.
struct ShellWindowHooks {
    Plan *(*FirstWindow)(void);
    Plan *(*NextWindow)(Plan *window);
    Widget (*ShellOf)(Plan *window);
    void (*ShowStatus)(Plan *window, const ShownText &text);
};
void UI_SetWindowHooks(const ShellWindowHooks *hooks);
const ShellWindowHooks *UI_GetWindowHooks(void);

#endif
