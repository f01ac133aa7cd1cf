// Printer fonts: the built-in metrics, metrics loaded from a directory,
// font choice by face and style, and text measurement.
#pragma once

#include <cstdint>

#include "include/print_device.h"
#include "print/afm.h"

// Size of the font name buffers of PRINT_FindFont and PRINT_BuiltinFont.
enum { PRINT_FONT_NAME_SIZE = 100 };

// Parses the five built-in metrics (Times-Roman, Times-Italic, Times-Bold,
// Times-BoldItalic, Courier) once; later calls answer 1 at once. 1, or the
// first failure: -3 out of memory, -1 a text that does not parse.
int PRINT_LoadBuiltinFonts();
// Reads one metrics file: 1 with *info set, -3 out of memory, -1 for any
// other failure (a file that cannot be opened or does not parse).
int PRINT_LoadAfmFile(const char *path, AFM_FontInfo **info);
// Adds every "*.afm" file of a directory to the loaded fonts, which
// PRINT_FindFont searches; files that fail to load are skipped. 1, -2 for
// NULL, -1 when the directory cannot be opened, -3 out of memory.
int PRINT_LoadAfmDirectory(const char *directory);
// The PostScript name of the index'th font loaded from a directory (from
// 0), NULL beyond the last.
const char *PRINT_LoadedFontName(int index);
// Frees the built-in and loaded fonts (at exit; records handed out before
// become invalid).
void PRINT_UnloadFonts();

// Looks for a loaded font named face, face-Bold, face-Italic or
// face-BoldItalic by the style bits (PS_FONT_BOLD, PS_FONT_ITALIC). 1 with
// the name in buffer (PRINT_FONT_NAME_SIZE bytes) and *info set; 0 with the
// buffer emptied when none matches or face is NULL.
int PRINT_FindFont(uint32_t style, const char *face, char *buffer, AFM_FontInfo **info);
// The built-in font for a style: bold, italic, bold italic or, for fixed
// pitch alone, Courier; every other style gives Times-Roman. Its name goes
// to buffer (PRINT_FONT_NAME_SIZE bytes). The built-in fonts are loaded
// first when they are not; NULL info when they cannot be.
void PRINT_BuiltinFont(uint32_t style, char *buffer, AFM_FontInfo **info);
// The gap between the ink of stacked lines, in device units.
enum { PRINT_LEADING = 1 };
// Ascent, descent, height (their sum) and the leading at a point size. The
// ascent and descent are how far the letters reach above and below the
// baseline: the font's bounding box, rounded up, and no less than its
// nominal ascender and descender; inkAscent and inkDescent are the same.
void PRINT_FontMetrics(const AFM_FontInfo *info, int32_t size, PS_Metrics *metrics);
// The width of length bytes of text as the printed page shows it (each
// letter's own width, no pair kerning), rounded up, and the height of a
// stacked line of it (ascent, descent and leading), at
// a point size; {0, 0} for no text. 1. Bytes from 0xA0 on measure as the
// ISO Latin-1 letters the printed page shows for them.
int PRINT_TextExtent(const AFM_FontInfo *info, int32_t size, const char *text, int32_t length,
                     PS_Size *extent);
// The PostScript name of a font, NULL for NULL.
const char *PRINT_FontName(const AFM_FontInfo *info);
