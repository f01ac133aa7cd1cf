// API_System (0x2010): display services the shell gives every component:
// the display record, the dither cube, fonts and cursors.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>
#include <X11/Xutil.h>

// The display record (one instance; components read it by field).
struct SystemDisplayInfo {
    XtAppContext app_context;
    Widget shell;
    Screen *screen;
    int32_t screen_number;
    int32_t queried_count;  // colour-table entries read from the server
    int32_t reserved;
    int32_t byte_order;  // 0 LSB first, 1 MSB first
    int32_t depth;
    int32_t cell_count;  // above 0 once the record is valid
    Window root;
    Display *display;
    Colormap colormap;
    XVisualInfo *visual_info;
    XColor colors[256];  // entry i describes pixel i
    unsigned long white_pixel;
    unsigned long black_pixel;
    int32_t setup_reserved;
    unsigned long foreground;
    unsigned long background;
    int32_t red_index;  // byte of each channel in a 32-bit pixel
    int32_t green_index;
    int32_t blue_index;
    uint32_t server_quirks;
    uint32_t wm_abilities;  // bit 0 window gravity, 1 save-unders, 2 backing store
};

// The dither colour cube (one instance); entry e = (r * G + g) * B + b.
struct SystemDitherCube {
    int32_t red_levels;
    int32_t green_levels;
    int32_t blue_levels;
    uint8_t reserved[768];
    int32_t use_counts[256];  // by pixel value
    int32_t pixels[256];      // by entry; -1 when not obtained
    XColor colors[256];       // by entry
    uint8_t allocated[256];   // by entry: 1 holds a colormap cell
    int32_t entry_count;      // above 0 once the cube is valid
    int32_t allocated_count;
};

// Font style flags of SystemFontRequest and SystemFont.
enum SystemFontFlags : uint32_t {
    FONT_BOLD = 0x01,
    FONT_ITALIC = 0x02,
    FONT_UNDERLINE = 0x04,
    FONT_FIXED = 0x08,
    FONT_STRIKE = 0x10,
    FONT_HEADING = 0x20,  // fall back to the sans-serif family
};

struct SystemFontRequest {
    const char *family;
    uint32_t flags;
    int32_t size;  // tenths of a point (read as 16-bit)
};

// Made by CreateFont, owned by the caller; its X font belongs to the shell's
// font cache.
struct SystemFont {
    int16_t family;
    int16_t flags;
    int16_t size;
    int16_t height;       // ascent + descent
    int16_t *widths;      // 256 advance widths, or NULL
    int16_t fixed_width;  // used without a width table
    XFontStruct *xfont;
};

struct TextExtent {
    int32_t width;
    int32_t height;
};

enum ColorInfoKind : int32_t {
    COLORINFO_DITHER_CUBE = 1,
    COLORINFO_DISPLAY = 2,
};

struct API_System {
    // *out gets the dither cube (kind 1) or the display record (kind 2);
    // 1, -1 not set up yet (or unknown kind), -2 without out.
    int (*GetColorInfo)(int kind, void **out);
    // *out gets a new font for the request; 1, -1 none, -2 bad argument.
    int (*CreateFont)(const SystemFontRequest *request, SystemFont **out);
    // Gives a font back (fonts stay cached until exit); 1, -2 for NULL.
    int (*ReleaseFont)(SystemFont *font);
    // Measures `length` bytes of text in pixels; 1, -2 bad argument.
    int (*TextExtents)(SystemFont *font, const char *text, int length, TextExtent *out);
    // Cursors: types 0 plain, 1 link (busy form for states 2, 3, 5),
    // 2 xterm, 3 vertical arrows, 4 horizontal arrows, 5 cross; 1, -1
    // unknown type, -2 without out.
    int (*GetCursor)(int type, int state, Cursor *out);
    // *out gets the display record; 1, -1 not valid yet, -2 without out.
    int (*GetDisplayInfo)(SystemDisplayInfo **out);
};
