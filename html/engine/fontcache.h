// The font cache: turns an element's two font bytes {logical size,
// attribute bits} into a point size (through a table that the user's text
// size selects), a face (through the three font-family options) and a font
// made by the display services. Every font made is kept in one process-wide
// cache, so each combination is created once; the index of a font in the
// cache is what Text elements remember.
//
// Headless: fonts come from whatever API_System the handler installs, so the
// layout can run with a real X display or with a test font.
#pragma once

#include <cstdint>

#include "include/api_system.h"

struct HTMLDocument;
struct HTMLElement;

struct HTMLFontAttributes {
    uint8_t size;  // logical size 1-7; 8 or more stands for 14 - value
    uint8_t bits;  // HTML_STYLE_* phrase bits
};

enum { HTML_FONT_FAMILY_MAX = 63 };

// The options the cache reads (the HTML view copies them from its
// preferences; the defaults are those of a fresh installation).
struct HTMLFontOptions {
    int32_t userTextSize;                       // 0-4, row of the size table
    int32_t underlineLinks;                     // links get the underline bit
    char bodyFamily[HTML_FONT_FAMILY_MAX + 1];  // proportional text
    char headingFamily[HTML_FONT_FAMILY_MAX + 1];
    char preFamily[HTML_FONT_FAMILY_MAX + 1];  // monospace text
};
extern HTMLFontOptions HTML_FontOptions;

// Sizes in decipoints by [monospace][userTextSize][logical size - 1].
extern const int16_t HTML_FontSizeTable[2][5][7];

// The display services fonts are created through; NULL leaves every font
// request unanswered (-1).
void HTML_SetFontSystem(const API_System *system);
const API_System *HTML_GetFontSystem(void);

// Size in decipoints for the current user text size.
int32_t HTML_FontPointSize(HTMLFontAttributes attributes);
// Whole points (decipoints / 10); the third word is ignored.
int32_t HTML_FontPoints(int size, int bits, int ignored);
// Index of the font in the cache, making it on first use; -1 when the
// display services cannot make it (nothing is cached then).
int32_t HTML_GetFontIndex(HTMLFontAttributes attributes, int32_t ignored);
// The font of a cache index, or NULL.
SystemFont *HTML_FontAt(int32_t index);
// Logical size 3 without attributes, and its monospace form; NULL (after a
// line on standard output) when the font cannot be made.
SystemFont *HTML_DefaultFont(const HTMLDocument *document);
SystemFont *HTML_BaseMonoFont(const HTMLDocument *document);
// The font of a Text element (its index cached in the element); every other
// element gets the default font.
SystemFont *HTML_ElementFont(const HTMLDocument *document, HTMLElement *element);
// Frees every cached font and the cache.
void HTML_FreeFontCache(void);
// Sets *width to the width of "12345678" in the base monospace font, 20
// when that font is missing.
void HTML_DigitWidth(int32_t *width);
// Number of fonts cached (0 before the first request).
int32_t HTML_FontCacheCount(void);

// Measuring helpers of the layout. The ascent is the X font's when there
// is one, else four fifths of the height.
int32_t HTML_FontAscent(const SystemFont *font);
// Width of n bytes: the font's width table when it has one (no round trip
// to the display), else its fixed width, else the display services.
int32_t HTML_FontTextWidth(SystemFont *font, const char *text, int32_t n);
