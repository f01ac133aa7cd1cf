// PrintDevice: the drawing interface a view prints through. The print job
// hands a view this table and a device context; the view passes the context
// back as the first argument of every operation.
//
// Units are device units (1/72 inch for the PostScript device), x to the
// right and y downwards from the device origin. Every operation answers 1 on
// success and -2 when the device or another required pointer is NULL.
#pragma once

#include <cstdint>

#include "include/rect.h"

struct PS_Point {
    int32_t x;
    int32_t y;
};

// A resolution {x, y} in units per inch, or a text extent {width, height}.
struct PS_Size {
    int32_t width;
    int32_t height;
};

struct PS_Color {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// Font metrics in device units: a view spaces lines by height + leading.
struct PS_Metrics {
    int32_t ascent;
    int32_t descent;
    int32_t height;
    int32_t leading;
    // How far the font's letters may reach above and below the baseline,
    // rounded up. Ascent and descent are rounded down and accents, bars and
    // descenders reach past them: a page that must not cut a line keeps
    // this much room for it. 0 from a device that does not know.
    int32_t inkAscent = 0;
    int32_t inkDescent = 0;
};

// A device font; the device owns it until the print job ends.
struct PS_Font;

// Font style bits of GetFont. Only bold, italic and fixed choose a face.
enum PS_FontStyle : uint32_t {
    PS_FONT_BOLD = 1,
    PS_FONT_ITALIC = 2,
    PS_FONT_UNDERLINE = 4,
    PS_FONT_STRIKEOUT = 8,
    PS_FONT_FIXED = 16,
};

// DrawText flags: where the point lies on the text.
enum PS_TextFlags : uint32_t {
    PS_TEXT_BOTTOM = 1,    // y is the bottom of the text (else the top)
    PS_TEXT_BASELINE = 2,  // y is the baseline
    PS_TEXT_RIGHT = 4,     // the text ends at x
    PS_TEXT_CENTER = 8,    // the text is centred on x
};

// DrawRectangle flag: rounded corners when radii are given.
enum : uint32_t { PS_RECT_ROUNDED = 1 };

// GetCapabilities: the device draws pixel images.
enum : uint32_t { PS_CAN_DRAW_IMAGES = 4 };

// One colour-map entry, laid out as Xlib's XColor so that a display colour
// map can be handed over as it is. Only the 16-bit components are read.
struct PS_XColor {
    unsigned long pixel;
    unsigned short red;
    unsigned short green;
    unsigned short blue;
    char flags;
    char pad;
};

// The pixels of an image handed to DrawImage; the caller keeps them.
struct PS_ImageData {
    // Rows top to bottom without padding: one colour-map index a pixel at
    // depth 8, three bytes (blue, green, red) at depth 24. Depth 1 is not
    // printed.
    const uint8_t *pixels;
    int32_t depth;
    int32_t width;
    int32_t height;
    int32_t transparent;        // not read by the device
    int32_t transparentIndex;   // -1 for none; not read by the device
    int32_t colorCount;         // 0 is reported as an error; the map is read whole
    const PS_XColor *colormap;  // 256 entries at depth 8
};

struct PS_Image {
    uint32_t capabilities;  // PS_CAN_DRAW_IMAGES
    int32_t width;
    int32_t height;
    const PS_ImageData *data;
};

// The operations, in slot order.
struct PrintDevice {
    // 0: *resolution gets the device units per inch {x, y}.
    int (*GetResolution)(void *device, PS_Size *resolution);
    // 1: moves the origin of all later drawing by (dx, dy).
    int (*Translate)(void *device, int32_t dx, int32_t dy);
    // 2: restricts drawing to rect until the matching PopClipRectangle.
    int (*PushClipRectangle)(void *device, const RECT *rect);
    // 3: ends the last clip rectangle.
    int (*PopClipRectangle)(void *device);
    // 4: *font gets the device font for style (PS_FontStyle bits), face
    // (NULL for the default) and size in points; the same arguments give the
    // same font. -3 out of memory.
    int (*GetFont)(void *device, uint32_t style, const char *face, int32_t size, PS_Font **font);
    // 5: *extent gets the size of length bytes of text; {0, 0} for no text.
    int (*TextExtent)(void *device, PS_Font *font, const char *text, int32_t length,
                      PS_Size *extent);
    // 6: *metrics gets the font's ascent, descent, height, leading and the
    // reach of its letters.
    int (*GetFontMetrics)(void *device, PS_Font *font, PS_Metrics *metrics);
    // 7: draws length bytes of text at point (PS_TextFlags), clipped to clip
    // when given; nothing for an empty text. reserved is not read. -3 out of
    // memory.
    int (*DrawText)(void *device, uint32_t flags, PS_Font *font, const PS_Color *color,
                    const void *reserved, const char *text, int32_t length, const PS_Point *point,
                    const RECT *clip);
    // 8: lines of width 1 through the points; nothing for fewer than 2.
    int (*DrawPolyline)(void *device, const PS_Color *color, const PS_Point *points, int32_t count);
    // 9: the outline of rect; radii {x, y} are used only with PS_RECT_ROUNDED.
    int (*DrawRectangle)(void *device, uint32_t flags, const PS_Color *color, const RECT *rect,
                         const PS_Point *radii);
    // 10: the filled closed polygon; nothing for fewer than 3 points.
    int (*FillPolygon)(void *device, const PS_Color *color, const PS_Point *points, int32_t count);
    // 11: *capabilities gets PS_CAN_DRAW_IMAGES.
    int (*GetCapabilities)(void *device, uint32_t *capabilities);
    // 12: draws the source rectangle of the image (in image pixels) scaled
    // to the destination rectangle. -1 when the image has no pixels.
    int (*DrawImage)(void *device, const void *reserved, const RECT *source,
                     const RECT *destination, const PS_Image *image);
    // 13: the outline of the ellipse inscribed in rect; with both points, the
    // arc from the start point's angle to the end point's angle.
    int (*DrawEllipse)(void *device, const PS_Color *color, const RECT *rect, const PS_Point *start,
                       const PS_Point *end);
    // 14: the filled ellipse, or with both points the pie wedge.
    int (*FillEllipse)(void *device, const PS_Color *color, const RECT *rect, const PS_Point *start,
                       const PS_Point *end);
    // 15: does nothing; 1.
    int (*Reserved15)(void *device);
};
