// What the browser windows use of the shell above them: the display values
// read once the display is up, and the shell's operations on pixmaps, the
// window manager's frame, paths, the splash window, program exit and the
// dialogs that live in the shell. The shell installs the table at start-up
// (WIN_Install); until then every slot counts as missing and the windows
// do without.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

struct Plan;

// The display the windows are drawn on. Filled by the shell after the
// application resources are read.
struct WinDisplay {
    Display *display;
    XtAppContext app;
    Widget applicationShell;
    Visual *visual;
    Colormap colormap;
    int depth;
    int width;  // the screen, in pixels
    int height;
    Atom wmDeleteWindow;
    Pixel foreground;  // the application's colour resources
    Pixel background;
    XmFontList labelFontList;  // the user's font, else helvetica bold oblique 14
    XmFontList boldFontList;   // helvetica bold roman 14
    XmFontList textFontList;   // helvetica medium roman 14
    unsigned quirks;           // window-manager quirk flags (bit 2: raise sets normal state)
};

// Where the window manager puts a client inside its frame, and how much
// larger the frame is; -1 while unmeasured.
struct WinFrame {
    int left;
    int top;
    int extraWidth;
    int extraHeight;
};

struct WinShellServices {
    // The display values; must stay valid while the table is installed.
    const WinDisplay *display;
    // A pixmap from in-memory XPM data (with a widget: the application's
    // depth, colormap and visual; NULL: the screen's defaults), or
    // XmUNSPECIFIED_PIXMAP.
    Pixmap (*PixmapFromData)(Widget widget, char **xpm);
    // A pixmap from an XPM file of the installation's pixmaps directory, or
    // XmUNSPECIFIED_PIXMAP (the failure is logged).
    Pixmap (*PixmapFromFile)(Widget widget, const char *name);
    // A pixmap of the XPM data's size at once, its pixels drawn (with the
    // "None" colour of now) by the next DrawReservedPixmaps; the data must
    // live until then. XmUNSPECIFIED_PIXMAP when none can be made.
    Pixmap (*ReservePixmapFromData)(Widget widget, char **xpm);
    void (*DrawReservedPixmaps)(void);
    // Sets the pixel the XPM colour "None" is drawn with; the previous one.
    Pixel (*SetNoneColor)(Pixel pixel);
    // Measures the window manager's frame around the shell's window into
    // *frame (fields it cannot measure are left as they are).
    void (*MeasureFrame)(Widget shell, WinFrame *frame);
    // Requests the program's exit with the status and cancels every
    // window's requests; the idle work ends the program.
    void (*Quit)(int status);
    // 1 while any cooperative thread exists.
    int (*TasksRunning)(void);
    // Pops down and frees the splash window when it is shown.
    void (*CloseSplash)(void);
    // The splash picture and its size (for the about box); the pixmap stays
    // the shell's. XmUNSPECIFIED_PIXMAP when there is none.
    Pixmap (*SplashPicture)(int *width, int *height);
    // The home and initial URLs made absolute into a buffer of 1024 bytes
    // (empty for none); the help file's path ("" when there is no
    // directory); a path relative to the home directory (NULL when it
    // cannot be made; a shared buffer).
    char *(*HomeURL)(char *buffer);
    char *(*InitialURL)(char *buffer);
    char *(*HelpFile)(char *buffer, const char *name);
    const char *(*FromHome)(const char *path);
    // A pixel for the colour's red, green and blue at the depth (the
    // closest the colormap allows).
    unsigned long (*AllocColor)(XColor *colour, int depth);
    // Turns blanks into line breaks: the first blank more than `width`
    // characters after the start or the last break, in place.
    void (*WrapAtSpaces)(char *text, int width);
    // The dialogs of the shell and of the preferences: helper applications,
    // support information, preferences.
    void (*ShowHelpers)(Plan *window);
    void (*ShowSupport)(Plan *window);
    void (*ShowPreferences)(Plan *window);
    // 1 once the X connection is lost: nothing may be drawn any more.
    int (*DisplayLost)(void);
};

// Installs the shell's table and fills the conductor's window, plan,
// progress and view-host tables with the windows' operations. NULL takes
// the windows out again (the conductor falls back to its own).
void WIN_Install(const WinShellServices *services);
// The installed table (never NULL: an empty one before WIN_Install).
const WinShellServices *WIN_Shell(void);
// The display values; NULL before the shell has installed them.
const WinDisplay *WIN_Display(void);
// The frame measures (every field -1 until measured).
WinFrame *WIN_Frame(void);
