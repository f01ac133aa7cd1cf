/*
 * Records what the X server offers in the shared MAIN_Display, then derives from it the visual,
 * colormap, cursors, server quirks and label fonts the shell's windows use. MAIN_InitDisplay comes
 * first, because the other steps read the display and screen it stores; it runs the visual choice
 * itself. The quirk step needs the shell widget in place, and MAIN_InitSystemComponent then copies
 * the collected values into one setup record for the display services. Cursors are only announced
 * at start-up and drawn on the first request. The fallback resource tables depend on the command
 * line alone, and the trimming of Xlib's spare event entries works on whatever display it is
 * given.
 */
#include "shell/display.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <X11/Xcms.h>
#include <X11/Xlibint.h>
#include <X11/cursorfont.h>
#include <Xm/Xm.h>

#include "conductor/custom.h"
#include "runtime/messages.h"
#include "runtime/startlog.h"
#include "runtime/textbuf.h"
#include "shell/cmdline.h"
#include "shell/colors.h"
#include "shell/helpers.h"

// Static storage starts it zeroed, so until MAIN_InitDisplay runs the display is null and the two
// cursor getters answer None.
MainDisplay MAIN_Display;

namespace {

// Formats a message of the table (its text, as MSG_GetString gives it)
// into the start-up log.
void LogMessage(const char *format, ...) {
    // A message that formats to more than 1023 characters is cut there, and vsnprintf still ends
    // it with a null. The arguments a caller passes have to match the conversions in the table's
    // text, since the compiler cannot check a format fetched at run time.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    MAIN_LogAppend(text);
}

// Puts the message on standard output as it stands, without formatting, and ends the process with
// status 1. It never returns, so a failed visual search cannot run on into the colormap code with
// no visual chosen.
[[noreturn]] void Fail(MessageName number) {
    fputs(MSG_GetString(number), stdout);
    fflush(stdout);
    exit(1);
}

// Asks Xt for the name it holds for this display, so the display must already have been
// initialised through Xt. The string belongs to Xt and must not be freed. An empty string replaces
// null because the result goes straight into message formats.
const char *AppName(Display *display) {
    const char *name = nullptr;
    const char *cls = nullptr;
    XtGetApplicationNameAndClass(display, (String *)&name, (String *)&cls);
    return name != nullptr ? name : "";
}

// Looks for an exact match of depth and class, and writes the visual and depth into MAIN_Display
// only when there is one. A failed probe changes nothing, so MAIN_ChooseVisual can try one
// candidate after another.
bool FindVisual(int depth, int cls) {
    MainDisplay &d = MAIN_Display;
    XVisualInfo info;
    if (!XMatchVisualInfo(d.display, d.screenNumber, depth, cls, &info)) return false;
    d.visualInfo = info;
    d.depth = depth;
    return true;
}

// Cursor pictures, drawn at start-up into X bitmaps (LSB first, rows padded
// to bytes). Each shape comes with a mask one pixel wider all round so the
// cursor stays visible on any background.
typedef bool (*Shape)(int x, int y);

// The head is a triangle that gains one pixel a row up to eight: row 0 has x = 0 only, row 7 has x
// = 0 to 7. The tail is two pixels wide and moves right one pixel every two rows, so row 14 has x
// = 6 and 7. Coordinates just outside the picture give false, which the mask pass relies on.
bool ArrowShape(int x, int y) {
    return (y < 11 && x <= y / 1 && x < 8 && x >= 0) ||
           (y >= 8 && y < 15 && x >= 3 + (y - 8) / 2 && x <= 4 + (y - 8) / 2);
}
bool LinkShape(int x, int y) {
    // A pointing finger over a palm.
    if (y < 7) return x >= 4 && x <= 6;
    // The palm fills rows 7 to 14 from x = 2 to 12, with its two bottom corner pixels left out to
    // round it.
    return y < 15 && x >= 2 && x <= 12 && !(y == 14 && (x == 2 || x == 12));
}
// Rows 6 and 29 are full bars, and between them the width shrinks to a waist and grows again. Row
// 7 has half = 10, which gives x = 7 to 29, and the test at the top trims that to start at 8. Rows
// 17 and 18 have half = 0, which leaves x = 17 to 19.
bool HourglassShape(int x, int y) {
    if (y < 6 || y > 29 || x < 8 || x > 29) return false;
    if (y == 6 || y == 29) return true;
    int half = y < 18 ? (17 - y) : (y - 18);
    int centre = 18;
    return x >= centre - half - 1 && x <= centre + half + 1;
}
// Passing x - 2 draws the arrow two pixels further right, so its tip lands at x = 2. The picture
// is the union of both shapes, and they may overlap.
bool WaitPartialShape(int x, int y) { return ArrowShape(x - 2, y) || HourglassShape(x, y); }
bool WaitLinkShape(int x, int y) { return LinkShape(x, y) || HourglassShape(x, y); }
bool DisabledShape(int x, int y) {
    // A ring with a bar across it, centred on the hot spot's neighbourhood.
    int dx = x - 15, dy = y - 15;
    // Squared distances avoid a square root: 81 and 144 are the squares of 9 and 12, so the ring
    // covers radii 9 to 12. Inside it, the bar keeps pixels whose dx and dy differ by at most 2, a
    // diagonal from upper left to lower right.
    int r2 = dx * dx + dy * dy;
    if (r2 <= 144 && r2 >= 81) return true;
    return r2 < 81 && abs(dx - dy) <= 2;
}

// Renders a shape into bits, which must hold size rows of size / 8 bytes, rounded up. With mask
// set, a pixel that is off also turns on when one of its eight neighbours is on, which gives the
// one-pixel border. The shape is then asked about coordinates from -1 to size, so it has to cope
// with those.
void Draw(Shape shape, int size, bool mask, unsigned char *bits) {
    int stride = (size + 7) / 8;
    memset(bits, 0, (size_t)(stride * size));
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            bool on = shape(x, y);
            for (int dy = -1; mask && !on && dy <= 1; dy++)
                for (int dx = -1; !on && dx <= 1; dx++) on = shape(x + dx, y + dy);
            // The lowest bit is the leftmost pixel, the order XCreateBitmapFromData expects. In a
            // 32-pixel picture the stride is 4, so x = 10, y = 2 sets bit 2 of byte 9.
            if (on) bits[y * stride + x / 8] |= (unsigned char)(1u << (x % 8));
        }
}

// One cursor to build: its picture, its hot spot, the message printed if it cannot be made, and
// its place in pixmapCursors. A pair also fills the slot after its own, so no other entry may use
// that one.
struct PixmapCursorSpec {
    Shape shape;
    int size;
    int hotX, hotY;
    MessageName message;
    int slot;
    bool pair;
};

// Together the entries must fill every slot below CURSOR_PIXMAP_COUNT: the two pairs take 0 and 1,
// and 5 and 6, while the single cursors take 2, 3 and 4. A slot left out would stay None, and each
// request for it would build the whole set again.
const PixmapCursorSpec kPixmapCursors[] = {
    {WaitPartialShape, 32, 3, 1, MSG_NO_WAIT_PARTIAL_CURSOR, CURSOR_WAIT_PARTIAL, true},
    {WaitLinkShape, 32, 1, 2, MSG_NO_WAIT_LINK_CURSOR, CURSOR_WAIT_LINK, false},
    {LinkShape, 16, 1, 2, MSG_NO_LINK_CURSOR, CURSOR_LINK, false},
    {ArrowShape, 16, 3, 1, MSG_NO_ARROW_CURSOR, CURSOR_ARROW, false},
    {DisabledShape, 32, 7, 7, MSG_NO_DISABLED_CURSOR, CURSOR_WAIT_DISABLED, true},
};

// Glyph numbers in the X cursor font, in the order of fontCursors. A number that appears twice
// gives two separate cursors, so an index can change its glyph without affecting another.
const unsigned kFontCursorShapes[CURSOR_FONT_COUNT] = {86, 100, 20,  20, 150, 150,
                                                       92, 2,   150, 86, 20};

// Gives null for a missing or empty name as well as for a font the server cannot load, so callers
// can simply move on to their next choice.
XmFontList LoadFontList(const char *name) {
    if (name == nullptr || *name == '\0') return nullptr;
    XFontStruct *font = XLoadQueryFont(MAIN_Display.display, name);
    if (font == nullptr) return nullptr;
    return XmFontListCreate(font, (char *)XmFONTLIST_DEFAULT_TAG);
}

// The atoms the toolkit asks for one at a time while the first window is
// made (the drag windows, the key bindings, the window manager's
// properties, the text encodings), asked for here in one request: Xlib
// keeps them, and the later asks cost no round trip. WM_DELETE_WINDOW
// comes first.
const char *const kStartAtoms[] = {
    "WM_DELETE_WINDOW",
    "_MOTIF_DRAG_WINDOW",
    "_MOTIF_DRAG_PROXY_WINDOW",
    "_MOTIF_BINDINGS",
    "_MOTIF_DEFAULT_BINDINGS",
    "WM_LOCALE_NAME",
    "WM_CLIENT_LEADER",
    "_MOTIF_WM_INFO",
    "WM_PROTOCOLS",
    "STRING",
    "UTF8_STRING",
};

// Looks for the text anywhere in the server's vendor string, with case significant. A server that
// reports no vendor matches nothing.
bool VendorHas(const char *text) {
    const char *vendor = ServerVendor(MAIN_Display.display);
    return vendor != nullptr && strstr(vendor, text) != nullptr;
}

}  // namespace

namespace {

// The display the cursors were announced for.
Display *g_cursorDisplay = nullptr;

}  // namespace

void MAIN_InitDisplay(Display *display) {
    MainDisplay &d = MAIN_Display;
    d.display = display;
    d.screenNumber = DefaultScreen(display);
    d.screen = ScreenOfDisplay(display, d.screenNumber);
    d.root = RootWindow(display, d.screenNumber);
    d.defaultGC = DefaultGC(display, d.screenNumber);
    d.defaultVisual = DefaultVisual(display, d.screenNumber);
    ENV_Set("DISPLAY", DisplayString(display));
    d.whitePixel = WhitePixel(display, d.screenNumber);
    d.blackPixel = BlackPixel(display, d.screenNumber);
    d.planes = DisplayPlanes(display, d.screenNumber);
    d.height = DisplayHeight(display, d.screenNumber);
    d.width = DisplayWidth(display, d.screenNumber);
    d.cells = DisplayCells(display, d.screenNumber);
    d.byteOrder = ImageByteOrder(display);
    // The array takes its length from kStartAtoms, so a name added there needs no change here. The
    // replies come back in the order of the names, which is why the window-delete atom must stay
    // first.
    Atom atoms[sizeof kStartAtoms / sizeof kStartAtoms[0]] = {};
    XInternAtoms(display, const_cast<char **>(kStartAtoms), int(sizeof atoms / sizeof atoms[0]),
                 False, atoms);
    d.wmDeleteWindow = atoms[0];

    // The welcome names the browser's maker; the server's own comes next.
    const char *maker = CM_GetResource("CM_VendorName", 0);
    const char *vendor = ServerVendor(display);
    LogMessage(MSG_GetString(MSG_WELCOME_X), maker != nullptr ? maker : "", AppName(display));
    LogMessage(MSG_GetString(MSG_X_PROTOCOL), ProtocolVersion(display), ProtocolRevision(display));
    LogMessage(MSG_GetString(MSG_X_SERVER_VENDOR), vendor != nullptr ? vendor : "",
               VendorRelease(display));
    LogMessage(MSG_GetString(MSG_X_DISPLAY_SIZE), d.width, d.height, d.planes, d.cells);

    // This has to follow the assignments above, since it reads the screen number, root window and
    // default visual. It also settles the colormap, which the pixmap cursors later use to look up
    // their colours.
    MAIN_ChooseVisual();
    // A display started anew makes and announces cursors of its own, though
    // it may sit where a closed one was.
    for (Cursor &cursor : d.fontCursors) cursor = None;
    for (Cursor &cursor : d.pixmapCursors) cursor = None;
    g_cursorDisplay = nullptr;
    MAIN_InitCursors();
}

// Works down from 24 bits to 8 to 1 until a visual is found, then picks a colormap that fits it. A
// forced depth enters the ladder at its own step, and one that is neither 24 nor 8 goes straight
// to the 1-bit search. If the last step fails too, the program ends.
void MAIN_ChooseVisual(void) {
    MainDisplay &d = MAIN_Display;
    const char *app = AppName(d.display);
    int depth = MAIN_CmdLine.forcedDepth;
    bool automatic = depth == 0;
    if (automatic) {
        int defaultDepth = DefaultDepth(d.display, d.screenNumber);
        // Without a forced depth, the screen's default depth only decides whether to go on at all.
        // The search still begins at 24, so a screen with an 8-bit default gets a 24-bit visual if
        // the server has one.
        if (defaultDepth != 8 && defaultDepth != 24 && defaultDepth != 1) {
            MAIN_LogAppend(MSG_GetString(MSG_NO_VISUAL));
            Fail(MSG_NO_VISUAL);
        }
        depth = 24;
    }
    bool found = false;
    if (depth == 24) {
        if (FindVisual(24, TrueColor)) {
            LogMessage(MSG_GetString(MSG_USING_TRUE_COLOR_24), app);
            found = true;
        } else if (FindVisual(24, DirectColor)) {
            LogMessage(MSG_GetString(MSG_USING_DIRECT_COLOR_24), app);
            found = true;
        } else {
            depth = 8;
            MAIN_LogAppend(MSG_GetString(MSG_NO_24_BIT_TRYING_8));
            // The log gets this notice either way; standard output gets it only when the user
            // asked for a depth that could not be met.
            if (!automatic) fputs(MSG_GetString(MSG_NO_24_BIT_TRYING_8), stdout);
        }
    }
    if (!found && depth == 8) {
        // With colour turned off, PseudoColor is not even tried and the 8-bit step goes directly
        // to GrayScale. The 24-bit step does not look at this setting.
        if (MAIN_CmdLine.color && FindVisual(8, PseudoColor)) {
            LogMessage(MSG_GetString(MSG_USING_PSEUDO_COLOR_8), app);
            found = true;
        } else if (FindVisual(8, GrayScale)) {
            LogMessage(MSG_GetString(MSG_USING_GRAY_SCALE_8), app);
            found = true;
        } else {
            depth = 1;
            MAIN_LogAppend(MSG_GetString(MSG_NO_8_BIT_TRYING_1));
            if (!automatic) fputs(MSG_GetString(MSG_NO_8_BIT_TRYING_1), stdout);
        }
    }
    if (!found) {
        if (FindVisual(1, GrayScale)) {
            LogMessage(MSG_GetString(MSG_USING_GRAY_SCALE_1), app);
        } else if (FindVisual(1, StaticGray)) {
            LogMessage(MSG_GetString(MSG_USING_STATIC_GRAY_1), app);
        } else {
            MAIN_LogAppend(MSG_GetString(MSG_NO_1_BIT_VISUAL));
            Fail(MSG_NO_1_BIT_VISUAL);
        }
    }
    fflush(stdout);

    Colormap defaultColormap = DefaultColormap(d.display, d.screenNumber);
    if (MAIN_CmdLine.defaultColormap && d.depth == 8) {
        LogMessage(MSG_GetString(MSG_USING_DEFAULT_VISUAL), app);
        d.colormap = defaultColormap;
        // The default colormap only serves the default visual.
        XVisualInfo key;
        // VisualIDMask makes XGetVisualInfo compare the id alone, so the remaining fields of key
        // can stay unset. An id names one visual, so the first entry is the one wanted, and its
        // depth replaces the depth chosen above.
        key.visualid = XVisualIDFromVisual(d.defaultVisual);
        int count = 0;
        XVisualInfo *list = XGetVisualInfo(d.display, VisualIDMask, &key, &count);
        if (list != nullptr) {
            d.visualInfo = list[0];
            d.depth = list[0].depth;
            XFree(list);
        }
    } else if (d.visualInfo.visual == d.defaultVisual) {
        MAIN_LogAppend(MSG_GetString(MSG_COPIED_COLORMAP));
        // Make the screen's colour-management context first: building it
        // inside the copy takes the display lock twice in some Xlib releases.
        XcmsDefaultCCC(d.display, d.screenNumber);
        // Moves the cells this client has already allocated into a private colormap with their
        // pixel values unchanged, and releases them in the default one. The default colormap
        // itself stays.
        d.colormap = XCopyColormapAndFree(d.display, defaultColormap);
    } else {
        LogMessage(MSG_GetString(MSG_VISUALS_DIFFER), app);
        LogMessage(MSG_GetString(MSG_VISUAL_NUMBERS), (int)d.visualInfo.visualid,
                   (int)XVisualIDFromVisual(d.defaultVisual));
        // The user asked for the default colormap, but it cannot serve a different visual, so the
        // explanation goes to standard error as well as the log.
        if (MAIN_CmdLine.defaultColormap) {
            fprintf(stderr, MSG_GetString(MSG_VISUALS_DIFFER), app);
            fprintf(stderr, MSG_GetString(MSG_VISUAL_NUMBERS), (int)d.visualInfo.visualid,
                    (int)XVisualIDFromVisual(d.defaultVisual));
            fputs(MSG_GetString(MSG_PRIVATE_COLORMAP_NEEDED), stderr);
        }
        // The messages above print the server's own default visual, so this overwrite must come
        // after them. From here on defaultVisual means the chosen one. The new colormap is created
        // for that same visual, because X rejects a window whose colormap belongs to another.
        d.defaultVisual = d.visualInfo.visual;
        d.colormap = XCreateColormap(d.display, d.root, d.visualInfo.visual, AllocNone);
    }
}

namespace {

void MakeFontCursors() {
    MainDisplay &d = MAIN_Display;
    for (int i = 0; i < CURSOR_FONT_COUNT; i++)
        d.fontCursors[i] = XCreateFontCursor(d.display, kFontCursorShapes[i]);
}

// Builds the whole table of drawn cursors. The colormap must be chosen before this runs, because
// black and white are looked up in it. Any failure prints its message and ends the program, so a
// return means that every slot is filled.
void MakePixmapCursors() {
    MainDisplay &d = MAIN_Display;
    XColor black, white, exact;
    // The last argument receives the closest colour the screen can show, and that is the one the
    // cursors use. A lookup allocates no colormap cell.
    if (!XLookupColor(d.display, d.colormap, "black", &exact, &black)) {
        fputs(MSG_GetString(MSG_NO_CURSOR_FOREGROUND), stdout);
        exit(1);
    }
    if (!XLookupColor(d.display, d.colormap, "white", &exact, &white)) {
        fputs(MSG_GetString(MSG_NO_CURSOR_BACKGROUND), stdout);
        exit(1);
    }
    unsigned bestWidth = 0, bestHeight = 0;
    if (!XQueryBestCursor(d.display, d.root, 32, 32, &bestWidth, &bestHeight)) {
        fputs(MSG_GetString(MSG_NO_CURSOR_SIZE), stdout);
        exit(1);
    }
    // 32 rows of 4 bytes hold the largest picture in the table; the 16-pixel ones use only the
    // first 32 bytes. A larger size in kPixmapCursors would need larger buffers here.
    unsigned char bits[32 * 4], maskBits[32 * 4];
    for (const PixmapCursorSpec &spec : kPixmapCursors) {
        Draw(spec.shape, spec.size, false, bits);
        Draw(spec.shape, spec.size, true, maskBits);
        Pixmap source =
            XCreateBitmapFromData(d.display, d.root, (const char *)bits, spec.size, spec.size);
        Pixmap mask =
            XCreateBitmapFromData(d.display, d.root, (const char *)maskBits, spec.size, spec.size);
        Cursor cursor = None, second = None;
        if (source != None && mask != None) {
            cursor =
                XCreatePixmapCursor(d.display, source, mask, &black, &white, spec.hotX, spec.hotY);
            // The busy form of a pair shows the same picture in reverse.
            if (spec.pair)
                second = XCreatePixmapCursor(d.display, source, mask, &white, &black, spec.hotX,
                                             spec.hotY);
        }
        // The cursor does not depend on its source pixmaps once it exists, so both can go at once.
        // They are freed before the failure check and after the second cursor of a pair, which is
        // made from the same two.
        if (source != None) XFreePixmap(d.display, source);
        if (mask != None) XFreePixmap(d.display, mask);
        if (cursor == None || (spec.pair && second == None)) {
            fputs(MSG_GetString(spec.message), stdout);
            exit(1);
        }
        d.pixmapCursors[spec.slot] = cursor;
        if (spec.pair) d.pixmapCursors[spec.slot + 1] = second;
    }
}

}  // namespace

// The cursors are made when first asked for: the font cursors look through
// the cursor themes' files, and no window shows a cursor before it maps.
void MAIN_InitCursors(void) {
    // Nothing is created here. The remembered display keeps the log line to one per display, and
    // MAIN_InitDisplay clears it so that a new connection is announced even when it reuses the old
    // address.
    MainDisplay &d = MAIN_Display;
    if (g_cursorDisplay == d.display) return;
    g_cursorDisplay = d.display;
    MAIN_LogAppend(MSG_GetString(MSG_INIT_CURSORS));
}

Cursor MAIN_FontCursor(int index) {
    if (index < 0 || index >= CURSOR_FONT_COUNT || MAIN_Display.display == nullptr) return None;
    // None marks a set that has not been built yet. MAIN_InitDisplay puts None back in every slot,
    // so the first request on a new display builds cursors for that display.
    if (MAIN_Display.fontCursors[index] == None) MakeFontCursors();
    return MAIN_Display.fontCursors[index];
}

Cursor MAIN_PixmapCursor(int slot) {
    if (slot < 0 || slot >= CURSOR_PIXMAP_COUNT || MAIN_Display.display == nullptr) return None;
    if (MAIN_Display.pixmapCursors[slot] == None) MakePixmapCursors();
    return MAIN_Display.pixmapCursors[slot];
}

void MAIN_InitServerQuirks(void) {
    MainDisplay &d = MAIN_Display;
    // Only those two servers' quirks depend on the window manager: it is
    // asked about (a round trip) only there.
    auto motifWm = [] {
        return MAIN_Display.shell != nullptr && XmIsMotifWMRunning(MAIN_Display.shell);
    };
    // The quirks start from zero, so a repeated call does not keep old ones. With no shell widget
    // the window manager check answers no, which counts as no Motif window manager and lets the
    // vendor's quirk be set.
    d.quirks = 0;
    if (VendorHas("DEC") && !motifWm()) d.quirks |= QUIRK_DEC;
    if (VendorHas("Sun Micro") && !motifWm()) d.quirks |= QUIRK_SUN;
    MAIN_InitWindowGravity();
    if (DoesSaveUnders(d.screen)) d.windowFlags |= WINFLAG_SAVE_UNDERS;
    // A server may offer backing store for mapped windows only or at all times; either answer sets
    // the flag.
    if (DoesBackingStore(d.screen) != NotUseful) d.windowFlags |= WINFLAG_BACKING_STORE;
    MAIN_LoadDefaultFonts();
}

// Sets or clears the gravity flag according to a resource compared exactly, so "yes" in lower case
// counts as neither "Yes" nor anything else known and clears it. "Guess" decides by the server's
// vendor. A missing resource also clears the flag.
void MAIN_InitWindowGravity(void) {
    MainDisplay &d = MAIN_Display;
    const char *mode =
        MAIN_AppResources.useWindowGravity != nullptr ? MAIN_AppResources.useWindowGravity : "";
    if (strcmp(mode, "Guess") == 0) {
        if (VendorHas("Sun Micro")) d.windowFlags &= (unsigned char)~WINFLAG_GRAVITY;
        else d.windowFlags |= WINFLAG_GRAVITY;
    } else if (strcmp(mode, "Yes") == 0) {
        d.windowFlags |= WINFLAG_GRAVITY;
    } else if (strcmp(mode, "Env") == 0) {
        const char *value = getenv("OSTREL_WINDOW_GRAVITY");
        // An unset or empty variable leaves the flag as it was. Otherwise a value that reads as
        // the number 1 sets it, and anything else clears it, text without a leading number
        // included, since atoi gives 0 for that.
        if (value != nullptr && *value != '\0') {
            if (atoi(value) == 1) d.windowFlags |= WINFLAG_GRAVITY;
            else d.windowFlags &= (unsigned char)~WINFLAG_GRAVITY;
        }
    } else {
        d.windowFlags &= (unsigned char)~WINFLAG_GRAVITY;
    }
    if (d.windowFlags & WINFLAG_GRAVITY) MAIN_LogStep(MSG_GetString(MSG_INIT_WINDOW_GRAVITY), 0);
}

// The label font is the first that loads of the command line's, the application resource's and a
// built-in one, so a misspelt name falls through to the next. The bold and medium fonts have no
// such override. Each list can still be null if the server lacks the font.
void MAIN_LoadDefaultFonts(void) {
    MainDisplay &d = MAIN_Display;
    XmFontList label = nullptr;
    if (MAIN_CmdLine.fontName[0] != '\0') label = LoadFontList(MAIN_CmdLine.fontName);
    if (label == nullptr && MAIN_AppResources.font != nullptr)
        label = LoadFontList(MAIN_AppResources.font);
    if (label == nullptr)
        label = LoadFontList("-*-helvetica-bold-o-normal-*-14-*-*-*-*-*-iso8859-1");
    d.labelFontList = label;
    d.boldFontList = LoadFontList("-*-helvetica-bold-r-normal-*-14-*-*-*-*-*-iso8859-1");
    d.mediumFontList = LoadFontList("-*-helvetica-medium-r-normal-*-14-*-*-*-*-*-iso8859-1");
}

void MAIN_InitSystemComponent(void) {
    MainDisplay &d = MAIN_Display;
    SystemDisplaySetup setup;
    // Clearing the record first means that a field not assigned below reaches the services as zero
    // instead of stack contents.
    memset(&setup, 0, sizeof setup);
    setup.shell = d.shell;
    setup.display = d.display;
    setup.colormap = d.colormap;
    setup.visualInfo = d.visualInfo;
    setup.foreground = d.foreground;
    setup.background = d.background;
    setup.serverQuirks = d.quirks;
    setup.wmAbilities = d.windowFlags;
    VO_SYS_InitDisplayVariables(&setup);
    // Document text is measured through the same services from now on.
    TBUF_SetSystem(&VO_SYS_Api);
}

// In X font name patterns an asterisk matches any run of characters, hyphens included. That is why
// the shorter names below can cover several fields with a single asterisk.
#define HELV_BOLD_R "-*-helvetica-bold-r-normal-*-14-*-*-*-*-*-iso8859-1"
#define HELV_MEDIUM_R "-*-helvetica-medium-r-normal-*-14-*-iso8859-1"
#define HELV_BOLD_O "-*-helvetica-bold-o-normal-*-14-*-iso8859-1"
#define LUCIDA_TYPE "-*-lucidatypewriter-medium-r-normal-*-14-*-iso8859-1"

// The entries shared by the colour and black-and-white sets. The macro ends without a comma, so
// each table writes its own after it. The font names join the resource names by literal
// concatenation, and the casts are there because String is a pointer to non-const char.
#define COMMON_FALLBACKS                                                                           \
    (char *)"*XmLabel*fontList: " HELV_BOLD_R, (char *)"*XmLabelGadget*fontList: " HELV_BOLD_R,    \
        (char *)"*XmScale*fontList: " HELV_BOLD_R,                                                 \
        (char *)"*XmBulletinBoard*labelFontList: " HELV_BOLD_R,                                    \
        (char *)"*optionmenu.XmLabelGadget*fontList: " HELV_BOLD_R,                                \
        (char *)"*textFont: " HELV_BOLD_R, (char *)"*XmPushButton*fontList: " HELV_MEDIUM_R,       \
        (char *)"*XmPushButtonGadget*fontList: " HELV_MEDIUM_R,                                    \
        (char *)"*XmToggleButton*fontList: " HELV_MEDIUM_R,                                        \
        (char *)"*XmToggleButtonGadget*fontList: " HELV_MEDIUM_R,                                  \
        (char *)"*optionmenu*fontList: " HELV_MEDIUM_R,                                            \
        (char *)"*XmIconGadget*fontList: " HELV_MEDIUM_R,                                          \
        (char *)"*XmBulletinBoard*buttonFontList: " HELV_MEDIUM_R,                                 \
        (char *)"*XmList*fontList: " HELV_MEDIUM_R, (char *)"*menubar*fontList: " HELV_BOLD_O,     \
        (char *)"*XmMenuShell*XmPushButton*fontList: " HELV_BOLD_O,                                \
        (char *)"*XmMenuShell*XmLabelGadget*fontList: " HELV_BOLD_O,                               \
        (char *)"*XmMenuShell*XmPushButtonGadget*fontList: " HELV_BOLD_O,                          \
        (char *)"*XmMenuShell*XmCascadeButton*fontList: " HELV_BOLD_O,                             \
        (char *)"*XmMenuShell*XmCascadeButtonGadget*fontList: " HELV_BOLD_O,                       \
        (char *)"*XmCascadeButton*fontList: " HELV_BOLD_O,                                         \
        (char *)"*XmCascadeButtonGadget*fontList: " HELV_BOLD_O,                                   \
        (char *)"*XmMenuShell*XmToggleButton*fontList: " HELV_BOLD_O,                              \
        (char *)"*XmMenuShell*XmToggleButtonGadget*fontList: " HELV_BOLD_O,                        \
        (char *)"*pulldownmenu*fontList: " HELV_BOLD_O, (char *)"*XmText.fontList: " LUCIDA_TYPE,  \
        (char *)"*XmTextField.fontList: " LUCIDA_TYPE,                                             \
        (char *)"*font: -*-helvetica-bold-o-normal-*-14-*-*-*-*-*-iso8859-1",                      \
        (char *)"*plainFont: -*-helvetica-medium-r-normal-*-14-*-*-*-*-*-iso8859-1",               \
        (char *)"*optionmenu*marginHeight: 0", (char *)"*menubar.marginHeight: 0",                 \
        (char *)"*XmMenuShell*XmToggleButtonGadget*marginHeight: 0",                               \
        (char *)"*XmScrolledWindow*spacing: 0",                                                    \
        (char *)"*pulldownmenu*XmPushButton*marginHeight: 1",                                      \
        (char *)"*pulldownmenu*XmPushButton*marginWidth: 1", (char *)"*menubar*marginHeight: 1",   \
        (char *)"*menubar*marginLeft: 1", (char *)"*highlightThickness: 1",                        \
        (char *)"*XmMenuShell*XmToggleButtonGadget*spacing: 2",                                    \
        (char *)"*pulldownmenu*XmPushButton*marginLeft: 3",                                        \
        (char *)"*pulldownmenu*XmPushButton*marginRight: 3", (char *)"*XmList*listMarginWidth: 3", \
        (char *)"*XmMenuShell*marginLeft: 3", (char *)"*XmMenuShell*marginRight: 4",               \
        (char *)"*XmMenuShell*XmLabelGadget*marginHeight: 4",                                      \
        (char *)"*XmToggleButtonGadget*spacing: 4", (char *)"*XmText*marginHeight: 4",             \
        (char *)"*optionmenu*marginTop: 5", (char *)"*optionmenu*marginBottom: 5",                 \
        (char *)"*optionmenu*marginWidth: 5", (char *)"*menubar.spacing: 7",                       \
        (char *)"*XmMenuShell*XmToggleButtonGadget*indicatorSize: 12",                             \
        (char *)"*XmScale*scaleHeight: 20", (char *)"*fsb*XmText*width: 420",                      \
        (char *)"*fsb*XmTextField*width: 420", (char *)"*fillOnSelect: True",                      \
        (char *)"*visibleWhenOff: True", (char *)"*highlightOnEnter: true",                        \
        (char *)"*keyboardFocusPolicy: explicit",                                                  \
        (char *)"*dragInitiatorProtocolStyle: XmDRAG_NONE",                                        \
        (char *)"*dragReceiverProtocolStyle: XmDRAG_NONE"

// These three settings are also part of the shared entries, so turning drag and drop off and
// removing the scrolled window's spacing hold whichever set is chosen.
String MAIN_MinimalFallbacks[] = {
    (char *)"*dragInitiatorProtocolStyle: XmDRAG_NONE",
    (char *)"*dragReceiverProtocolStyle: XmDRAG_NONE",
    (char *)"*XmScrolledWindow*spacing: 0",
    nullptr,
};

// Colours with twelve hex digits give four to each of red, green and blue, so #00000000b0b0 has no
// red or green and a blue of b0b0. Six-digit ones give two to each.
String MAIN_ColorFallbacks[] = {
    COMMON_FALLBACKS,
    (char *)"*highlightColor: black",
    (char *)"*XmText.background: #D3B5B5",
    (char *)"*XmTextField.background: #D3B5B5",
    (char *)"*XmList.background: #D3B5B5",
    (char *)"*XmText.foreground: Black",
    (char *)"*XmTextField.foreground: Black",
    (char *)"*XmList.foreground: Black",
    (char *)"*Foreground: #000000000000",
    (char *)"*XmLabel*Foreground: #1d1d15155b5b",
    (char *)"*XmPushButton*Foreground: #5b5b00000000",
    (char *)"*visitedAnchorColor: #272705055b5b",
    (char *)"*anchorColor: #00000000b0b0",
    (char *)"*activeAnchorColor: #ffff00000000",
    (char *)"*SelectColor: #ffffffff0000",
    (char *)"*Background: #bfbfbfbfbfbf",
    (char *)"*windowBackgroundColor: #bfbfbfbfbfbf",
    (char *)"*XmMessageBox*Background: #bfbfbfbfbfbf",
    (char *)"*XmSelectionBox*Background: #9c9c9c9c9c9c",
    nullptr,
};

// Every colour here is black or white, so links, shadows and selections need no other shade from
// the screen.
String MAIN_MonoFallbacks[] = {
    COMMON_FALLBACKS,
    (char *)"*XmToggleButton*spacing: 4",
    (char *)"*Foreground: black",
    (char *)"*visitedAnchorColor: black",
    (char *)"*anchorColor: black",
    (char *)"*SelectColor: black",
    (char *)"*TopShadowColor: black",
    (char *)"*BottomShadowColor: black",
    (char *)"*activeAnchorFG: black",
    (char *)"*TroughColor: black",
    (char *)"*Background: white",
    (char *)"*activeAnchorBG: white",
    nullptr,
};

// The request for minimal resources wins over the colour setting. The result is one of the static
// tables, so the caller must not free it.
String *MAIN_FallbackResources(void) {
    if (MAIN_CmdLine.minimalResources) return MAIN_MinimalFallbacks;
    return MAIN_CmdLine.color ? MAIN_ColorFallbacks : MAIN_MonoFallbacks;
}

// Walks past the first keep entries of Xlib's free list, cuts the list there and frees the rest.
// With five spare entries and keep = 2, three are freed and the result is 3. With no more than
// keep entries nothing is freed, and a keep of zero or less frees them all.
int MAIN_DropSpareEvents(Display *display, int keep) {
    if (!display) return 0;
    int dropped = 0;
    // The free list is internal to Xlib, which takes and returns entries as events pass through,
    // so the display stays locked until the shortened list is ended properly again.
    LockDisplay(display);
    // Holding the address of the link, not the entry, lets one assignment end the list in every
    // case: at the head when nothing is kept, or in the last kept entry.
    _XQEvent **link = &display->qfree;
    for (int i = 0; *link && i < keep; i++) link = &(*link)->next;
    for (_XQEvent *spare = *link; spare;) {
        // The next pointer has to be read before its entry is freed.
        _XQEvent *next = spare->next;
        Xfree(spare);
        spare = next;
        dropped++;
    }
    *link = nullptr;
    UnlockDisplay(display);
    return dropped;
}
