// The PostScript print device: the PrintDevice operations writing page
// descriptions that the prolog's procedures draw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "include/print_device.h"
#include "print/afm.h"

// A device font; kept in its device's font list until PS_FreeFonts.
struct PS_Font {
    PS_Font *next;
    uint32_t style;  // PS_FontStyle bits; only bold, italic and fixed choose a face
    int32_t size;    // points
    int32_t reserved;
    char face[100];  // the face asked for
    char name[100];  // the PostScript font chosen
    PS_Metrics metrics;
    AFM_FontInfo *afm;  // shared metrics, never freed here
};

// The device context handed to views with PS_DeviceTable.
struct PS_Device {
    FILE *out;        // where the page description goes
    int32_t originX;  // added to every x written
    int32_t originY;  // added to every y written
    PS_Font *fonts;   // fonts made by GetFont, newest first
};

extern const PrintDevice PS_DeviceTable;

// A device writing to out, origin (0, 0), no fonts.
void PS_InitDevice(PS_Device *device, FILE *out);
// Frees the device's fonts.
void PS_FreeFonts(PS_Device *device);

// The procedures every page description relies on, ending with the
// built-in fonts re-encoded to ISO Latin-1.
extern const char PS_PrologText[];
// Writes PS_PrologText to out, and re-encodes the fonts loaded from metrics
// files; 1, -1 on a write error.
int PS_WriteProlog(FILE *out);

int PS_GetResolution(void *device, PS_Size *resolution);
int PS_Translate(void *device, int32_t dx, int32_t dy);
int PS_PushClipRectangle(void *device, const RECT *rect);
int PS_PopClipRectangle(void *device);
int PS_GetFont(void *device, uint32_t style, const char *face, int32_t size, PS_Font **font);
int PS_TextExtent(void *device, PS_Font *font, const char *text, int32_t length, PS_Size *extent);
int PS_GetFontMetrics(void *device, PS_Font *font, PS_Metrics *metrics);
int PS_DrawText(void *device, uint32_t flags, PS_Font *font, const PS_Color *color,
                const void *reserved, const char *text, int32_t length, const PS_Point *point,
                const RECT *clip);
int PS_DrawPolyline(void *device, const PS_Color *color, const PS_Point *points, int32_t count);
int PS_DrawRectangle(void *device, uint32_t flags, const PS_Color *color, const RECT *rect,
                     const PS_Point *radii);
int PS_FillPolygon(void *device, const PS_Color *color, const PS_Point *points, int32_t count);
int PS_GetCapabilities(void *device, uint32_t *capabilities);
int PS_DrawImage(void *device, const void *reserved, const RECT *source, const RECT *destination,
                 const PS_Image *image);
int PS_DrawEllipse(void *device, const PS_Color *color, const RECT *rect, const PS_Point *start,
                   const PS_Point *end);
int PS_FillEllipse(void *device, const PS_Color *color, const RECT *rect, const PS_Point *start,
                   const PS_Point *end);
int PS_Reserved15(void *device);

// Escapes length bytes for a PostScript string: backspace, tab, newline,
// form feed and carriage return as \b \t \n \f \r, and a backslash before
// "(", ")" and "\". A new NUL-terminated string, NULL when out of memory.
char *PRINT_EscapeString(const char *text, size_t length);
// Run-length codes one row: a count byte below 128 repeats the next byte
// count + 1 times; one of 128 or more is followed by count - 127 literal
// bytes. out must hold 2 x length bytes; returns the bytes written.
size_t PRINT_RunLengthEncode(const uint8_t *row, size_t length, uint8_t *out);
