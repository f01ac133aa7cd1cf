// The display services' colour side: the display record, colour allocation
// with its closest-colour fallback, the free-cell count, the dither cube and
// the cursors, and the API_System table that components receive.
#ifndef OSTREL_SHELL_COLORS_H
#define OSTREL_SHELL_COLORS_H

#include <stdint.h>

#include <X11/Intrinsic.h>
#include <X11/Xutil.h>

#include "include/api_system.h"
#include "include/window_services.h"

// What the display start-up hands over once (read, never kept).
struct SystemDisplaySetup {
    Widget shell;
    Display *display;
    Colormap colormap;
    XVisualInfo visualInfo;
    long reserved;
    unsigned long foreground;
    unsigned long background;
    uint32_t serverQuirks;
    uint32_t wmAbilities;
};

// The API_System table: slots 0 to 5.
extern const API_System VO_SYS_Api;
// The colour entry the conductor uses for colour texts.
extern const DisplayServices VO_SYS_DisplayServices;

int VO_SYS_GetColorInfo(int kind, void **out);
int VO_SYS_GetCursor(int type, int kind, Cursor *out);
int VO_SYS_GetDisplayInfo(SystemDisplayInfo **out);

// 1, or 0 when the setup or its display is missing.
int VO_SYS_InitDisplayVariables(const SystemDisplaySetup *setup);

unsigned long VO_SYS_AllocColor(XColor *color, int depth);
unsigned long VO_SYS_PixelForColor(XColor *color);
unsigned long VO_SYS_DirectPixel(XColor color);
// XAllocColor that asks the server once per colour of a TrueColor visual
// (whose read-only cells are the same pixel every time) and remembers the
// answer, and never on a 24-bit TrueColor visual of a byte a channel,
// whose answer is known; any other visual asks every time. Nonzero when
// allocated.
int VO_SYS_AllocSharedColor(Display *display, Colormap colormap, Visual *visual, XColor *color);
// XQueryColor, answered without the server where the visual makes the
// answer known (see VO_SYS_AllocSharedColor).
int VO_SYS_QuerySharedColor(Display *display, Colormap colormap, Visual *visual, XColor *color);
// 0 success (the entry then carries the pixel and the colour obtained), 1.
int VO_SYS_AllocCountedColor(XColor *color, int32_t *useCounts);
int VO_SYS_AllocClosestColor(XColor *color, XColor *table, int32_t *useCounts, int count);
int VO_SYS_CountColormapFree(Colormap colormap);
int VO_SYS_SetCloseness(int value);

void VO_SYS_InitColormap(void);
int VO_SYS_InitDitherPalette(int budget);
int VO_SYS_InitDitherPaletteRoot(int budget);
void VO_SYS_ChooseCubeSize(int budget);
int VO_SYS_CreateDitherPalette(void);
void VO_SYS_BuildIntensityTable(void);

// From now on, Xlib's XAllocColor, XQueryColor(s) and XFreeColors on
// `colormap` of `display` (and on the screen's default colormap) are
// answered without the server where the visual is 24-bit TrueColor of a
// byte a channel; any other display, colormap or visual goes to Xlib. A
// null display ends it.
void MAIN_ServeColors(Display *display, Colormap colormap, Visual *visual);

// Forgets the display (for a new connection in the same process).
void VO_SYS_ResetDisplay(void);

#endif
