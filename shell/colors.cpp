/*
 * Keeps the one record of the display, its visual and its dither cube, and turns colours into
 * pixels. VO_SYS_InitDisplayVariables fills the record and, on an 8-bit display, builds the cube;
 * after that a request is answered by depth, as black or white, as a pixel composed from masks, or
 * as a colormap cell with the closest colour as fallback. The functions at the end carry Xlib's
 * own names: they answer for colormaps whose results can be computed and pass other calls on.
 * VO_SYS_ResetDisplay drops all state tied to one display before another takes its place.
 */
#include "shell/colors.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include <X11/cursorfont.h>

#include "include/api_ids.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/startlog.h"
#include "shell/display.h"
#include "shell/fonts.h"

namespace {

// Callers receive the address of this record and of the cube, so both are refilled in place and
// stay at one address for the life of the process.
SystemDisplayInfo g_info;
XVisualInfo g_visual;
SystemDitherCube g_cube;
bool g_initialised = false;
// The largest difference allowed in any one channel when a near colour is taken for the wanted
// one: 65535 accepts everything, 0 only an exact match.
int g_closeness = 65535;
int16_t g_intensity[256];

enum { kTableMax = 256, kCubeMax = 256 };

// The colour table and the cube hold 256 cells: a larger colormap is
// read only as far as they reach.
int TableSize() { return std::min<int>(g_info.cell_count, kTableMax); }

void Trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char *format, ...) {
    // Output is flushed line by line below, so what was traced is still seen if the program ends
    // abruptly.
    if (!MAIN_IsVerbose()) return;
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

// Entry i describes pixel i. VO_SYS_AllocClosestColor counts uses by table index, and that index
// is the pixel because of this layout.
void ReadColorTable() {
    int n = TableSize();
    for (int i = 0; i < n; i++) {
        g_info.colors[i].pixel = (unsigned long)i;
        g_info.colors[i].flags = DoRed | DoGreen | DoBlue;
    }
    if (n > 0) XQueryColors(g_info.display, g_info.colormap, g_info.colors, n);
}

// Callers that keep no counts pass null. A pixel of 256 or more has no slot and is left uncounted.
void Count(int32_t *useCounts, unsigned long pixel) {
    if (useCounts != nullptr && pixel < kTableMax) useCounts[pixel]++;
}

// Position of the lowest set bit: 8 for 0xff00. The check for zero is needed because the loop
// would not end without a set bit.
int LowestBit(unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        shift++;
    }
    return shift;
}

// Which byte of a 32-bit pixel in memory holds the channel. For mask 0xff0000 the shift is 16,
// giving byte 2 in LSBFirst order and (32 - 16) / 8 - 1 = 1 in the other.
int ByteIndex(unsigned long mask) {
    int shift = LowestBit(mask);
    return g_info.byte_order == LSBFirst ? shift / 8 : ((32 - shift) / 8) - 1;
}

// A channel's 16-bit value scaled into its mask.
unsigned long Compose(unsigned short value, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = LowestBit(mask);
    // For mask 0xf800 the shift is 11 and the width 31, so value 32768 scales to 16 and lands as
    // 0x8000. Adding 32767 rounds to the nearest step, and the 64-bit product cannot overflow.
    unsigned long width = mask >> shift;
    return ((unsigned long)(((uint64_t)value * width + 32767) / 65535) << shift) & mask;
}

int Abs(int v) { return v < 0 ? -v : v; }

// Environment levels: every channel gets at least 2 levels and the cube
// never more than 256 entries.
void ClampLevels(int32_t *levels) {
    for (int i = 0; i < 3; i++) levels[i] = std::max(2, std::min(levels[i], 128));
    // Takes one level at a time from the largest channel, the first one on a tie: 8, 8, 8 shrinks
    // through 7, 7, 7 to 6, 6, 7, which is 252 entries. The lower bound of 2 holds, because the
    // loop ends long before 2, 2, 2.
    while (levels[0] * levels[1] * levels[2] > kCubeMax) {
        int *largest = std::max_element(levels, levels + 3);
        (*largest)--;
    }
}

// Presence alone counts. The value is read later with atoi, and ClampLevels raises a non-number's
// 0 to 2.
bool EnvSet(const char *name) {
    const char *value = getenv(name);
    return value != nullptr;
}

}  // namespace

// The pointer is stored even when the result is RC_FAIL, so callers must go by the result: a cube
// without entries or a display without cells is not ready for use.
int VO_SYS_GetColorInfo(int kind, void **out) {
    if (out == nullptr) return RC_BAD_ARGUMENT;
    if (kind == COLORINFO_DITHER_CUBE) {
        *out = &g_cube;
        return g_cube.entry_count > 0 ? 1 : RC_FAIL;
    }
    if (kind == COLORINFO_DISPLAY) {
        *out = &g_info;
        return g_info.cell_count > 0 ? 1 : RC_FAIL;
    }
    return RC_FAIL;
}

int VO_SYS_GetDisplayInfo(SystemDisplayInfo **out) {
    if (out == nullptr) return RC_BAD_ARGUMENT;
    *out = &g_info;
    return g_info.cell_count > 0 ? 1 : RC_FAIL;
}

int VO_SYS_GetCursor(int type, int kind, Cursor *out) {
    if (out == nullptr) return RC_BAD_ARGUMENT;
    if (type < 0 || type > 5) return RC_FAIL;
    // The busy kinds change the picture for types 0 and 1 only; the shapes of the other types
    // ignore kind.
    bool busy = kind == 2 || kind == 3 || kind == 5;
    switch (type) {
    case 0:
        *out = MAIN_PixmapCursor(busy ? CURSOR_WAIT_PARTIAL : CURSOR_ARROW);
        break;
    case 1:
        *out = MAIN_PixmapCursor(busy ? CURSOR_WAIT_LINK : CURSOR_LINK);
        break;
    default: {
        // Types 2 to 5 pick entries 0 to 3. The range check at the top keeps the index inside the
        // array. Without a display the cursor is None, and the call still succeeds.
        static const unsigned kShapes[] = {XC_xterm, XC_sb_v_double_arrow, XC_sb_h_double_arrow,
                                           XC_cross};
        *out =
            g_info.display != nullptr ? XCreateFontCursor(g_info.display, kShapes[type - 2]) : None;
        break;
    }
    }
    return 1;
}

// Returns 0 and leaves the state untouched when there is no display to work with.
int VO_SYS_InitDisplayVariables(const SystemDisplaySetup *setup) {
    if (setup == nullptr || setup->display == nullptr) return 0;
    Display *display = setup->display;
    // The visual's description is copied, and the record points at the copy, so it does not depend
    // on the setup structure staying alive.
    g_visual = setup->visualInfo;
    g_info.shell = setup->shell;
    g_info.app_context =
        setup->shell != nullptr ? XtWidgetToApplicationContext(setup->shell) : nullptr;
    g_info.display = display;
    g_info.colormap = setup->colormap;
    g_info.visual_info = &g_visual;
    g_info.byte_order = ImageByteOrder(display);
    g_info.screen_number = DefaultScreen(display);
    g_info.screen = ScreenOfDisplay(display, g_info.screen_number);
    g_info.white_pixel = WhitePixel(display, g_info.screen_number);
    g_info.black_pixel = BlackPixel(display, g_info.screen_number);
    g_info.root = RootWindow(display, g_info.screen_number);
    g_info.cell_count = DisplayCells(display, g_info.screen_number);
    g_info.depth = g_visual.depth;
    // Zero makes the next VO_SYS_AllocCountedColor read the colormap into the table again.
    g_info.queried_count = 0;
    g_info.reserved = 0;
    g_info.setup_reserved = (int32_t)setup->reserved;
    g_info.foreground = setup->foreground;
    g_info.background = setup->background;
    g_info.server_quirks = setup->serverQuirks;
    g_info.wm_abilities = setup->wmAbilities;
    g_info.red_index = ByteIndex(g_visual.red_mask);
    g_info.green_index = ByteIndex(g_visual.green_mask);
    g_info.blue_index = ByteIndex(g_visual.blue_mask);
    // Must be set before the colormap is prepared: building the cube allocates through
    // VO_SYS_AllocCountedColor, which refuses everything until then.
    g_initialised = true;
    VO_SYS_InitColormap();
    return 1;
}

namespace {

// The requested components of a TrueColor colour and the display and map
// they were asked of, and the server's answer.
using SharedColorKey =
    std::tuple<Display *, Colormap, unsigned short, unsigned short, unsigned short>;
std::map<SharedColorKey, XColor> g_sharedColors;

// The last visual whose depth was looked up, forgotten with the display:
// another display's visual may come at the same address.
const Visual *g_lastVisual = nullptr;
int g_lastDepth = 0;

// The depth of a visual, from what the display told at connection.
int VisualDepth(Display *display, const Visual *visual) {
    const Visual *&lastVisual = g_lastVisual;
    int &lastDepth = g_lastDepth;
    // Remembering one visual is enough to skip the search when many colours in a row are asked of
    // the same one.
    if (visual == lastVisual) return lastDepth;
    for (int s = 0; s < ScreenCount(display); s++) {
        // A Visual does not record its own depth, so it is looked for by address in the depth
        // lists of each screen. A visual that is not found gives 0 and is not remembered.
        const Screen *screen = ScreenOfDisplay(display, s);
        for (int d = 0; d < screen->ndepths; d++)
            for (int v = 0; v < screen->depths[d].nvisuals; v++)
                if (&screen->depths[d].visuals[v] == visual) {
                    lastVisual = visual;
                    lastDepth = screen->depths[d].depth;
                    return lastDepth;
                }
    }
    return 0;
}

// A 24-bit TrueColor visual with a byte a channel: every colour is there
// already, and the server's answers are known without asking it. It gives
// a colour the top byte of each channel, placed in its mask, and reports
// that byte scaled back to 16 bits.
bool BytesPerChannel(Display *display, const Visual *visual) {
    // The mask must be eight adjoining bits: 0xff0000 shifts down to 0xff and passes, 0xf800
    // shifts down to 0x1f and fails.
    auto byteMask = [](unsigned long mask) {
        return mask != 0 && (mask >> LowestBit(mask)) == 0xff;
    };
    // The three masks together must fill the low 24 bits, so no channel overlaps another. The
    // depth comes last, as it may need a search.
    return visual->c_class == TrueColor && visual->bits_per_rgb == 8 &&
           byteMask(visual->red_mask) && byteMask(visual->green_mask) &&
           byteMask(visual->blue_mask) &&
           (visual->red_mask | visual->green_mask | visual->blue_mask) == 0xffffff &&
           VisualDepth(display, visual) == 24;
}

unsigned long PlaceByte(unsigned short *value, unsigned long mask) {
    // With value 0xabcd and mask 0xff0000 the byte is 0xab, the pixel part 0xab0000 and the value
    // handed back 0xabab. Multiplying by 257 repeats the byte, so 0xff becomes exactly 65535.
    const unsigned long byte = *value >> 8;
    *value = static_cast<unsigned short>(byte * 257);
    return byte << LowestBit(mask);
}

// The reverse of PlaceByte: a pixel it composed gives back the same 16-bit values it reported.
unsigned short TakeByte(unsigned long pixel, unsigned long mask) {
    return static_cast<unsigned short>(((pixel & mask) >> LowestBit(mask)) * 257);
}

}  // namespace

int VO_SYS_QuerySharedColor(Display *display, Colormap colormap, Visual *visual, XColor *color) {
    if (!display || !color) return 0;
    // This reaches the XQueryColor defined below. There is no endless loop, since that one calls
    // back here just for visuals that pass BytesPerChannel.
    if (!visual || !BytesPerChannel(display, visual)) return XQueryColor(display, colormap, color);
    color->red = TakeByte(color->pixel, visual->red_mask);
    color->green = TakeByte(color->pixel, visual->green_mask);
    color->blue = TakeByte(color->pixel, visual->blue_mask);
    color->flags = DoRed | DoGreen | DoBlue;
    return 1;
}

int VO_SYS_AllocSharedColor(Display *display, Colormap colormap, Visual *visual, XColor *color) {
    if (!display || !color) return 0;
    // On other visual classes cells can change or run out, so no answer is remembered and every
    // request goes on to XAllocColor.
    if (!visual || visual->c_class != TrueColor) return XAllocColor(display, colormap, color);
    if (BytesPerChannel(display, visual)) {
        color->pixel = PlaceByte(&color->red, visual->red_mask) |
                       PlaceByte(&color->green, visual->green_mask) |
                       PlaceByte(&color->blue, visual->blue_mask);
        return 1;
    }
    // The key is made before the allocation, because XAllocColor overwrites the components with
    // those it granted.
    const SharedColorKey key{display, colormap, color->red, color->green, color->blue};
    auto found = g_sharedColors.find(key);
    if (found != g_sharedColors.end()) {
        *color = found->second;
        return 1;
    }
    // A refusal is not stored, so the same colour is tried again on the next request.
    if (!XAllocColor(display, colormap, color)) return 0;
    g_sharedColors.emplace(key, *color);
    return 1;
}

// Colours stop being served first; then the remembered answers go, as their keys hold the old
// display. With g_initialised false, the allocation calls fail until VO_SYS_InitDisplayVariables
// runs again.
void VO_SYS_ResetDisplay(void) {
    MAIN_ServeColors(nullptr, None, nullptr);
    g_sharedColors.clear();
    g_lastVisual = nullptr;
    g_lastDepth = 0;
    memset(&g_info, 0, sizeof g_info);
    memset(&g_cube, 0, sizeof g_cube);
    memset(&g_visual, 0, sizeof g_visual);
    g_initialised = false;
    g_closeness = 65535;
}

void VO_SYS_InitColormap(void) {
    Trace("In VO_SYS_InitColormap %d %d.\n", g_info.depth, g_info.cell_count);
    if (g_info.depth != 8) return;
    // Called for its side effect: the count is ignored, but the free cells are painted black on
    // the way.
    VO_SYS_CountColormapFree(g_info.colormap);
    MAIN_LogStep(MSG_GetString(MSG_INIT_DISPLAY_COLORS), 1);
    const char *closeness = getenv("DITHER_CLOSENESS");
    // While the cube is built the closeness is 0 unless the environment says otherwise. A colour
    // that cannot be had exactly then counts as missing, which lets VO_SYS_InitDitherPalette see
    // that the cube is too large. Afterwards any near colour is welcome again.
    VO_SYS_SetCloseness(closeness != nullptr ? atoi(closeness) : 0);
    VO_SYS_InitDitherPalette(256);
    VO_SYS_SetCloseness(65535);
    if (g_cube.entry_count < 8) exit(1);
    // The cube's allocations have changed the colormap, so the table used for closest matches is
    // read afresh.
    ReadColorTable();
}

int VO_SYS_CountColormapFree(Colormap colormap) {
    Trace("In VO_SYS_CountColormapFree.\n");
    if (g_info.depth != 8 || colormap == None) return g_info.cell_count;
    // Only dynamic visuals have cells to hand out; asking a static colormap
    // for read-write cells is refused anyway.
    int cls = g_visual.c_class;
    if (cls != PseudoColor && cls != GrayScale && cls != DirectColor) return 0;
    unsigned long pixels[kTableMax];
    int n = TableSize();
    // Asks for all cells at once and for one fewer after each refusal, so the first grant is the
    // number free: with 216 of 256 free there are 40 refusals first. The whole grant is released
    // again below.
    while (n > 0 &&
           !XAllocColorCells(g_info.display, colormap, False, nullptr, 0, pixels, (unsigned)n))
        n--;
    if (n > 0) {
        XColor black[kTableMax];
        for (int i = 0; i < n; i++) {
            black[i].pixel = pixels[i];
            black[i].red = black[i].green = black[i].blue = 0;
            black[i].flags = DoRed | DoGreen | DoBlue;
        }
        XStoreColors(g_info.display, colormap, black, n);
        XFreeColors(g_info.display, colormap, pixels, n, 0);
    }
    return n;
}

// Returns the old value so that a caller can put it back.
int VO_SYS_SetCloseness(int value) {
    int previous = g_closeness;
    g_closeness = value;
    return previous;
}

unsigned long VO_SYS_AllocColor(XColor *color, int depth) {
    if (!g_initialised || color == nullptr) return 0;
    if (depth == 1) {
        // The weights add up to 32, and the threshold lies just above half of the largest sum. A
        // grey of 32768 reaches exactly 1048576 and turns white; pure green reaches 1048560 and
        // turns black.
        long luminance = 11L * color->red + 16L * color->green + 5L * color->blue;
        return luminance >= (1L << 20) ? g_info.white_pixel : g_info.black_pixel;
    }
    if (depth == 24) return VO_SYS_DirectPixel(*color);
    // VO_SYS_AllocCountedColor returns 0 for success, the opposite sense of Xlib's status.
    if (VO_SYS_AllocCountedColor(color, nullptr) == 0) return color->pixel;
    return 0;
}

unsigned long VO_SYS_PixelForColor(XColor *color) { return VO_SYS_AllocColor(color, g_info.depth); }

// The colour is passed by value, so the components the server grants do not reach the caller's
// copy.
unsigned long VO_SYS_DirectPixel(XColor color) {
    if (!g_initialised || g_info.display == nullptr) return 0;
    color.flags = DoRed | DoGreen | DoBlue;
    if (VO_SYS_AllocSharedColor(g_info.display, g_info.colormap, g_visual.visual, &color))
        return color.pixel;
    // A refused colour still gets its pixel, composed from the visual's masks.
    return Compose(color.red, g_visual.red_mask) | Compose(color.green, g_visual.green_mask) |
           Compose(color.blue, g_visual.blue_mask);
}

int VO_SYS_AllocCountedColor(XColor *color, int32_t *useCounts) {
    if (!g_initialised || color == nullptr || g_info.display == nullptr) return 1;
    // The first call after set-up reads the colormap; later ones reuse the table.
    if (g_info.queried_count == 0) {
        ReadColorTable();
        g_info.queried_count = g_info.cell_count;
    }
    color->flags = DoRed | DoGreen | DoBlue;
    // An exact or shared cell is tried first. The table matters only when the server refuses.
    if (XAllocColor(g_info.display, g_info.colormap, color)) {
        Count(useCounts, color->pixel);
        return 0;
    }
    return VO_SYS_AllocClosestColor(color, g_info.colors, useCounts, TableSize());
}

// Ranks the table by distance from the wanted colour and tries to share each cell in turn. On
// success it returns 0 and changes the caller's colour to the one actually obtained; on failure it
// returns 1. It makes up to three passes, and a pass is repeated only when the walk stopped
// partway.
int VO_SYS_AllocClosestColor(XColor *color, XColor *table, int32_t *useCounts, int count) {
    if (!g_initialised || color == nullptr || table == nullptr || count <= 0) return 1;
    struct Candidate {
        long score;
        int index;
    };
    const int sum = color->red + color->green + color->blue;
    for (int pass = 0; pass < 3; pass++) {
        Candidate *list = static_cast<Candidate *>(MEM_Alloc(sizeof(Candidate) * (size_t)count));
        if (list == nullptr) return 1;
        for (int i = 0; i < count; i++) {
            const XColor &e = table[i];
            int dr = Abs((int)color->red - e.red), dg = Abs((int)color->green - e.green),
                db = Abs((int)color->blue - e.blue);
            // Three times the channel differences plus the difference in overall brightness.
            // Against 100, 100, 100 the entry 110, 90, 100 scores 60 and 110, 110, 100 scores 80:
            // both are 20 away in all, but the first keeps the brightness.
            list[i].score = 3L * (dr + dg + db) + Abs(sum - (e.red + e.green + e.blue));
            list[i].index = i;
        }
        std::sort(list, list + count,
                  [](const Candidate &a, const Candidate &b) { return a.score < b.score; });

        // The third pass holds the server so no one changes the colormap
        // between our reading it and allocating from it.
        if (pass == 2) XGrabServer(g_info.display);
        int walked = 0;
        bool found = false;
        for (; walked < count; walked++) {
            // The walk ends at the first candidate with a channel farther off than g_closeness.
            // With 65535 that cannot happen, and every entry is tried.
            const XColor &e = table[list[walked].index];
            if (Abs((int)color->red - e.red) > g_closeness ||
                Abs((int)color->green - e.green) > g_closeness ||
                Abs((int)color->blue - e.blue) > g_closeness)
                break;
            // Works on a copy, since XAllocColor writes into its argument and the table must keep
            // its values for later searches.
            XColor share = e;
            share.flags = DoRed | DoGreen | DoBlue;
            // This can be refused although the colour is in the table, for example when another
            // client holds that cell read-write and the map is full.
            if (XAllocColor(g_info.display, g_info.colormap, &share)) {
                color->pixel = share.pixel;
                color->red = e.red;
                color->green = e.green;
                color->blue = e.blue;
                Count(useCounts, (unsigned long)list[walked].index);
                found = true;
                break;
            }
        }
        if (pass == 2) {
            XUngrabServer(g_info.display);
            XFlush(g_info.display);
        }
        // Released before the results are looked at, so every return below leaves nothing
        // allocated.
        MEM_Free(list);
        if (found) return 0;
        // With walked 0 even the nearest entry was too far; with walked equal to count every entry
        // was refused. Another pass over the same table would end the same way.
        if (walked == 0 || walked == count) return 1;
        XColor again = *color;
        again.flags = DoRed | DoGreen | DoBlue;
        // Between passes the exact colour is asked for once more, in case another client has freed
        // a cell meanwhile.
        if (XAllocColor(g_info.display, g_info.colormap, &again)) {
            *color = again;
            Count(useCounts, again.pixel);
            return 0;
        }
    }
    return 1;
}

// Each entry comes out equal to its index, so the table leaves the cube's levels unchanged.
void VO_SYS_BuildIntensityTable(void) {
    for (int i = 0; i < 256; i++) g_intensity[i] = (int16_t)((double)i / 255.0 * 255.0 + 0.5);
}

// Each limit is one less than its row's product: 6 x 6 x 6 is 216 and needs m above 215. So m =
// 255 gives 6, 6, 6 while m = 215 falls to 5, 6, 6. Anything up to 11 gets the smallest cube, 2,
// 2, 2.
void VO_SYS_ChooseCubeSize(int m) {
    static const struct {
        int above, r, g, b;
    } kRows[] = {
        {215, 6, 6, 6}, {179, 5, 6, 6}, {149, 5, 5, 6}, {124, 5, 5, 5},
        {99, 4, 5, 5},  {79, 4, 4, 5},  {63, 4, 4, 4},  {47, 3, 4, 4},
        {35, 3, 3, 4},  {26, 3, 3, 3},  {17, 2, 3, 3},  {11, 2, 2, 3},
    };
    for (const auto &row : kRows) {
        if (m > row.above) {
            g_cube.red_levels = row.r;
            g_cube.green_levels = row.g;
            g_cube.blue_levels = row.b;
            return;
        }
    }
    g_cube.red_levels = g_cube.green_levels = g_cube.blue_levels = 2;
}

int VO_SYS_CreateDitherPalette(void) {
    Trace("VO_SYS_CreateDitherPalette.\n");
    const int levels[3] = {g_cube.red_levels, g_cube.green_levels, g_cube.blue_levels};
    int step[3];
    // The distance between levels, rounded up: six levels give 65535 / 5 + 1 = 13108.
    for (int c = 0; c < 3; c++) step[c] = levels[c] > 1 ? 65535 / (levels[c] - 1) + 1 : 65536;
    if (g_info.depth != 8) return 0;
    int allocated = 0;
    int R = levels[0], G = levels[1], B = levels[2];
    for (int r = 0; r < R; r++)
        for (int g = 0; g < G; g++)
            for (int b = 0; b < B; b++) {
                // Blue varies fastest: in a 6 x 6 x 6 cube, levels 1, 2, 3 are entry (1 * 6 + 2) *
                // 6 + 3 = 51.
                int e = (r * G + g) * B + b;
                if (e >= kCubeMax) continue;
                g_cube.allocated[e] = 1;
                allocated++;
                const int index[3] = {r, g, b};
                unsigned short value[3];
                for (int c = 0; c < 3; c++) {
                    // The level is rounded to a byte and widened again, so with step 13108 index 1
                    // becomes 51 and then 13107.
                    long x = (long)index[c] * step[c];
                    int level = (int)((double)x / 257.0 + 0.5);
                    if (level > 255) level = 255;
                    long v = (long)g_intensity[level] * 257;
                    // Fixes the top of the range. With six levels, index 4 is set to 65536 - 13108
                    // = 52428, one step below the end, and index 5 comes out at 65535, full
                    // intensity.
                    if (v + step[c] > 65535 && v <= 65534) v = 65536 - step[c];
                    else if (v > 64512) v = 65535;
                    value[c] = (unsigned short)v;
                }
                XColor color;
                memset(&color, 0, sizeof color);
                color.red = value[0];
                color.green = value[1];
                color.blue = value[2];
                color.flags = DoRed | DoGreen | DoBlue;
                long pixel;
                if (VO_SYS_AllocCountedColor(&color, g_cube.use_counts) == 0) {
                    pixel = (long)color.pixel;
                } else {
                    // The entry was counted as allocated in advance, so a refusal takes that back.
                    // The pixel of -1 marks the gap, and the flag cleared below keeps
                    // VO_SYS_InitDitherPaletteRoot from freeing it.
                    allocated--;
                    pixel = -1;
                    color.pixel = (unsigned long)-1;
                    g_cube.allocated[e] = 0;
                }
                g_cube.colors[e] = color;
                g_cube.pixels[e] = (int32_t)pixel;
            }
    g_cube.entry_count = R * G * B;
    return allocated;
}

int VO_SYS_InitDitherPaletteRoot(int budget) {
    Trace("VO_SYS_InitDitherPaletteRoot Trying %d.\n", budget);
    bool freed = false;
    // Cells of the previous attempt are given back first, so that the smaller cube can use them.
    // Only entries flagged as allocated are freed; the others hold no pixel.
    if (g_cube.allocated_count > 0) {
        unsigned long pixels[kCubeMax];
        int n = 0;
        for (int e = 0; e < g_cube.entry_count && e < kCubeMax; e++)
            if (g_cube.allocated[e]) pixels[n++] = (unsigned long)g_cube.pixels[e];
        if (n > 0) XFreeColors(g_info.display, g_info.colormap, pixels, n, 0);
        freed = true;
    }
    memset(&g_cube, 0, sizeof g_cube);
    // Levels from the environment need all three variables. They are passed over once an earlier
    // cube had cells to free, as the same levels would just fail again and the budget must decide.
    if (!freed && EnvSet("DITHER_COLOR_R") && EnvSet("DITHER_COLOR_G") &&
        EnvSet("DITHER_COLOR_B")) {
        int32_t levels[3] = {atoi(getenv("DITHER_COLOR_R")), atoi(getenv("DITHER_COLOR_G")),
                             atoi(getenv("DITHER_COLOR_B"))};
        ClampLevels(levels);
        g_cube.red_levels = levels[0];
        g_cube.green_levels = levels[1];
        g_cube.blue_levels = levels[2];
    } else {
        VO_SYS_ChooseCubeSize(budget);
    }
    g_cube.allocated_count = VO_SYS_CreateDitherPalette();
    return g_cube.allocated_count;
}

int VO_SYS_InitDitherPalette(int budget) {
    Trace("VO_SYS_InitDitherPalette %d.\n", budget);
    memset(&g_cube, 0, sizeof g_cube);
    const char *root = getenv("DITHER_COLOR_ROOT");
    // The environment's figure replaces the caller's budget.
    if (root != nullptr) budget = atoi(root);
    VO_SYS_BuildIntensityTable();
    g_cube.entry_count = budget;
    for (;;) {
        // VO_SYS_ChooseCubeSize needs a number above each limit, so passing budget - 1 makes a
        // cube of exactly budget entries fit only below the top row's limit: 216 becomes 215 and
        // gives 5, 6, 6.
        VO_SYS_InitDitherPaletteRoot(budget - 1);
        int R = g_cube.red_levels, G = g_cube.green_levels, B = g_cube.blue_levels;
        int missing = g_cube.entry_count - g_cube.allocated_count;
        // Up to one run of blue levels may be missing. A 6 x 6 x 6 cube with 200 of its 216
        // entries lacks 16, more than 6, so the next try has budget 216 and builds 180 entries.
        if (missing <= B) {
            Trace("Good cube @ %d %d %d with %d/%d allocated.\n", R, G, B, g_cube.allocated_count,
                  g_cube.entry_count);
            break;
        }
        Trace("Failed cube @ %d %d %d with %d/%d allocated.\n", R, G, B, g_cube.allocated_count,
              g_cube.entry_count);
        // Each retry must ask for a smaller cube; when none is left (the
        // smallest cube, or the same cube again) the last one stays in use.
        int next = R * G * B;
        if (next <= 8 || next >= budget) break;
        budget = next;
    }
    return g_cube.entry_count;
}

namespace {

// Takes 16-bit channels and chooses the method by the display's own depth.
uint32_t PixelFromChannels(uint16_t red, uint16_t green, uint16_t blue) {
    XColor color;
    memset(&color, 0, sizeof color);
    color.red = red;
    color.green = green;
    color.blue = blue;
    color.flags = DoRed | DoGreen | DoBlue;
    return (uint32_t)VO_SYS_PixelForColor(&color);
}

}  // namespace

const DisplayServices VO_SYS_DisplayServices = {PixelFromChannels};

const API_System VO_SYS_Api = {
    VO_SYS_GetColorInfo, VO_SYS_CreateFont, VO_SYS_ReleaseFont,
    VO_SYS_TextExtents,  VO_SYS_GetCursor,  VO_SYS_GetDisplayInfo,
};

// ---- colours answered without the server ----
//
// On a 24-bit TrueColor visual of a byte a channel every colour is there
// already, and what the server would answer to an allocation or a query is
// known: the toolkit's colour conversions and default colours need no
// round trip each. The allocations made here are counted, so that freeing
// one asks nothing of the server either, and freeing any other pixel goes
// to the server as before (with its error for a pixel never allocated).

namespace {

struct ServedColormap {
    Colormap colormap;
    Visual *visual;
};

struct {
    Display *display = nullptr;
    // One slot for the browser's colormap and one for the screen's default, which the toolkit may
    // use. An empty slot has colormap None.
    ServedColormap maps[2] = {};
    std::map<std::pair<Colormap, unsigned long>, unsigned long> held;  // allocations here
} g_served;

const ServedColormap *Served(Display *display, Colormap colormap) {
    // None is refused up front because it would match an empty slot.
    if (display == nullptr || display != g_served.display || colormap == None) return nullptr;
    for (const ServedColormap &map : g_served.maps)
        if (map.colormap == colormap) return &map;
    return nullptr;
}

// Xlib's own function of that name, the one this file stands in front of.
template <typename Function>
Function Real(const char *name) {
    // RTLD_NEXT looks past this program's definition to the next one in load order. A plain call
    // by name would come straight back to the function here. The result is null when no other
    // definition is found.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// A pixel with bits above the low 24 lies outside the visual, and the server has to answer for it.
bool InVisual(unsigned long pixel) { return (pixel & ~0xfffffful) == 0; }

}  // namespace

// Starts from nothing on every call, so counts held for one display cannot be applied to another.
// A null display just switches serving off.
void MAIN_ServeColors(Display *display, Colormap colormap, Visual *visual) {
    g_served.display = nullptr;
    g_served.held.clear();
    for (ServedColormap &map : g_served.maps) map = {};
    if (display == nullptr) return;
    size_t n = 0;
    if (visual != nullptr && colormap != None && BytesPerChannel(display, visual))
        g_served.maps[n++] = {colormap, visual};
    const int screen = DefaultScreen(display);
    Visual *defaultVisual = DefaultVisual(display, screen);
    // When the browser already uses the default colormap it is listed once, under the first slot.
    if (DefaultColormap(display, screen) != colormap && BytesPerChannel(display, defaultVisual))
        g_served.maps[n++] = {DefaultColormap(display, screen), defaultVisual};
    if (n > 0) g_served.display = display;
}

// For a served colormap the pixel is computed by VO_SYS_AllocSharedColor, which does not call
// XAllocColor for such visuals and so cannot come back here. The count lets XFreeColors recognise
// the pixel later.
extern "C" Status XAllocColor(Display *display, Colormap colormap, XColor *color) {
    if (const ServedColormap *map = Served(display, colormap); map != nullptr && color != nullptr) {
        VO_SYS_AllocSharedColor(display, colormap, map->visual, color);
        g_served.held[{colormap, color->pixel}]++;
        return 1;
    }
    // Looked up on the first call that is not served and kept from then on. If the lookup fails
    // the call returns 0, Xlib's status for a refusal.
    static auto real = Real<Status (*)(Display *, Colormap, XColor *)>("XAllocColor");
    return real != nullptr ? real(display, colormap, color) : 0;
}

extern "C" int XQueryColor(Display *display, Colormap colormap, XColor *color) {
    if (const ServedColormap *map = Served(display, colormap);
        map != nullptr && color != nullptr && InVisual(color->pixel))
        return VO_SYS_QuerySharedColor(display, colormap, map->visual, color);
    static auto real = Real<int (*)(Display *, Colormap, XColor *)>("XQueryColor");
    return real != nullptr ? real(display, colormap, color) : 0;
}

extern "C" int XQueryColors(Display *display, Colormap colormap, XColor *colors, int count) {
    const ServedColormap *map = Served(display, colormap);
    // One pixel outside the visual sends the whole array to the server, so a single request is
    // never answered partly here and partly there.
    for (int i = 0; map != nullptr && colors != nullptr && i < count; i++)
        if (!InVisual(colors[i].pixel)) map = nullptr;
    if (map != nullptr && colors != nullptr) {
        for (int i = 0; i < count; i++)
            VO_SYS_QuerySharedColor(display, colormap, map->visual, &colors[i]);
        return 1;
    }
    static auto real = Real<int (*)(Display *, Colormap, XColor *, int)>("XQueryColors");
    return real != nullptr ? real(display, colormap, colors, count) : 0;
}

extern "C" int XFreeColors(Display *display, Colormap colormap, unsigned long *pixels, int count,
                           unsigned long planes) {
    static auto real =
        Real<int (*)(Display *, Colormap, unsigned long *, int, unsigned long)>("XFreeColors");
    if (real == nullptr) return 0;
    // Plane masks stand for combinations of pixels, which the counts do not follow, so such a call
    // goes on unchanged.
    if (Served(display, colormap) == nullptr || planes != 0 || pixels == nullptr || count <= 0)
        return real(display, colormap, pixels, count, planes);
    // The pixels allocated here are let go here; the others are the server's.
    std::vector<unsigned long> rest;
    for (int i = 0; i < count; i++) {
        // Each free lowers the count by one and the entry goes at zero: a pixel allocated twice
        // here takes two frees, and a third is passed to the server.
        auto found = g_served.held.find({colormap, pixels[i]});
        if (found == g_served.held.end()) rest.push_back(pixels[i]);
        else if (--found->second == 0) g_served.held.erase(found);
    }
    // The server is asked only if pixels remain that were not counted here.
    return rest.empty() ? 1 : real(display, colormap, rest.data(), int(rest.size()), planes);
}
