// Display start-up: what the X server offers, the visual and colormap every
// window is drawn in, cursors, server and window-manager quirks, the default
// label fonts, and the fallback resource sets.
#ifndef OSTREL_SHELL_DISPLAY_H
#define OSTREL_SHELL_DISPLAY_H

#include <X11/Intrinsic.h>
#include <X11/Xutil.h>
#include <Xm/Xm.h>

// Quirk flags: servers that need help when no Motif window manager runs.
enum {
    QUIRK_DEC = 0x07,  // bits 0, 1 and 2
    QUIRK_SUN = 0x08,
};

// Window flags.
enum {
    WINFLAG_GRAVITY = 0x01,
    WINFLAG_SAVE_UNDERS = 0x02,
    WINFLAG_BACKING_STORE = 0x04,
};

// The cursors made at start-up, in the order the windows ask for them.
enum {
    CURSOR_FONT_COUNT = 11,
    CURSOR_WAIT_PARTIAL = 0,  // and CURSOR_WAIT_PARTIAL + 1
    CURSOR_WAIT_LINK = 2,
    CURSOR_LINK = 3,
    CURSOR_ARROW = 4,
    CURSOR_WAIT_DISABLED = 5,  // and CURSOR_WAIT_DISABLED + 1
    CURSOR_PIXMAP_COUNT = 7,
};

struct MainDisplay {
    Display *display;
    int screenNumber;
    Screen *screen;
    Window root;
    GC defaultGC;
    Visual *defaultVisual;
    unsigned long whitePixel;
    unsigned long blackPixel;
    int planes;
    int width;
    int height;
    int cells;
    int byteOrder;
    Atom wmDeleteWindow;
    XVisualInfo visualInfo;  // the chosen visual
    int depth;               // the chosen depth
    Colormap colormap;
    Widget shell;
    Pixel foreground;
    Pixel background;
    unsigned char quirks;
    unsigned char windowFlags;
    Cursor fontCursors[CURSOR_FONT_COUNT];
    Cursor pixmapCursors[CURSOR_PIXMAP_COUNT];
    XmFontList labelFontList;
    XmFontList boldFontList;
    XmFontList mediumFontList;
};
extern MainDisplay MAIN_Display;

// Called once the display connection is open: reads the screen, logs the
// server's identity, chooses visual and colormap and creates the cursors.
void MAIN_InitDisplay(Display *display);
void MAIN_ChooseVisual(void);
void MAIN_InitCursors(void);
// A cursor of the start-up's sets (fontCursors by index, pixmapCursors by
// slot), its whole set made on the first call; None out of range or with no
// display.
Cursor MAIN_FontCursor(int index);
Cursor MAIN_PixmapCursor(int slot);

// Start-up step 1: quirks, window gravity, save-unders and backing store,
// default label fonts. Needs MAIN_Display.shell and the app resources.
void MAIN_InitServerQuirks(void);
void MAIN_InitWindowGravity(void);
void MAIN_LoadDefaultFonts(void);

// Start-up step 9: hands the display record to the display services, and
// the services to the text source that documents measure through.
void MAIN_InitSystemComponent(void);

// The display's queue keeps an entry for every event it ever held at once,
// to take the next ones: after a burst of thousands (the windows of a
// large frameset destroyed while the machine is loaded, their events read
// in one go) those entries lie scattered over the heap, each keeping a page
// of it resident. Frees the spare entries past the first `keep`; how many
// it freed.
int MAIN_DropSpareEvents(Display *display, int keep);

// The fallback resource sets, each ended by NULL: minimal ("-noresources"),
// colour and black-and-white.
extern String MAIN_MinimalFallbacks[];
extern String MAIN_ColorFallbacks[];
extern String MAIN_MonoFallbacks[];
// The set the command line asks for.
String *MAIN_FallbackResources(void);

#endif
