// The display services' font side: the server's fonts listed by family, a
// cache of resolved requests, and text measured from local width tables.
#ifndef OSTREL_SHELL_FONTS_H
#define OSTREL_SHELL_FONTS_H

#include <stdint.h>

#include <X11/Xlib.h>

#include "include/api_system.h"

enum {
    FONT_FAMILY_NAME_MAX = 63,
    FONT_NAME_MAX = 255,
    FONT_LIST_MAX = 1500,  // listed names kept
    FONT_LIST_PER_PATTERN = 200,
    FONT_CACHE_MAX = 500,
    FONT_PATTERN_COUNT = 8,
};

struct FontNameEntry {
    char family[FONT_FAMILY_NAME_MAX + 1];
    int16_t flags;       // 1 bold or demi, 2 oblique or italic, 8 mono or cell spacing
    int16_t pointSize;   // 0 for a scalable name
    int16_t resolution;  // vertical; 0 for any
    int16_t nameIndex;
};

struct FontFamilyEntry {
    int16_t count;
    uint16_t *members;  // indices of FontNameEntry
};

struct FontCacheEntry {
    int16_t family;
    int16_t keyFlags;
    int16_t size;
    int16_t entry;
    char *name;
    XFontStruct *font;
};

// API_System slots 1 to 3.
int VO_SYS_CreateFont(const SystemFontRequest *request, SystemFont **out);
int VO_SYS_ReleaseFont(SystemFont *font);
int VO_SYS_TextExtents(SystemFont *font, const char *text, int length, TextExtent *out);
// The same, for the plain-text viewer and the text source.
int VO_SYS_OpenFont(const SystemFontRequest *request, SystemFont **out);
int VO_SYS_MeasureText(SystemFont *font, const char *text, int length, TextExtent *out);

// Families, for the preferences dialog's font menus.
int VO_SYS_CountFontFamilies(void);
// Copies at most 63 characters and a terminator into buffer (64 bytes).
void VO_SYS_GetFontFamilyName(int index, char *buffer);
int VO_SYS_FindFontFamily(const char *name);

void VO_SYS_InitFonts(void);
void VO_SYS_ListFontFamilies(void);
// Parses an XLFD name; 1, or 0 when it has too few fields.
int VO_SYS_ParseFontName(const char *name, FontNameEntry *entry);
// Copies the text up to the next '-' (at most size - 1 bytes) and answers
// the position after it, or NULL at the end of the name.
const char *VO_SYS_NextFontField(const char *cursor, char *field, int size);
XFontStruct *VO_SYS_ResolveFont(int family, int flags, int size);
// A new name (MEM_Alloc) for the listed entry at the given size, or NULL.
char *VO_SYS_ScaledFontName(int entry, int size);
void VO_SYS_FreeFonts(void);
void VO_SYS_Shutdown(void);

// Read-only views for the Support window and the tests.
int VO_SYS_FontNameCount(void);
const char *VO_SYS_FontName(int index);
const FontNameEntry *VO_SYS_FontEntry(int index);
int VO_SYS_FontCacheCount(void);
const FontCacheEntry *VO_SYS_FontCacheEntry(int index);

#endif
