/*
 * Turns a request for a family, flags and size into a loaded X font, and measures text in it. The
 * first use with a display lists the server's fonts for a fixed set of patterns, parses and sorts
 * the names and groups them into families. A request then passes from family lookup through member
 * choice, optional scaling and the font cache to a record with its own width table. The lists, the
 * cache and the switches are file-level state without locks; VO_SYS_FreeFonts puts them back to
 * their defaults, after which the next request reads the environment and lists again.
 */
#include "shell/fonts.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "include/api_ids.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/startlog.h"
#include "runtime/str.h"
#include "shell/colors.h"

namespace {

// Patterns are listed in this order, so when the name table fills up it is the later ones that
// lose names.
const char *const kPatterns[FONT_PATTERN_COUNT] = {
    "-adobe-itc*",        "-adobe-palatino-*", "-adobe-utopia-*",
    "-adobe-times-*",     "-adobe-courier-*",  "-adobe-new century schoolbook-*",
    "-adobe-helvetica-*", "-b&h-lucida*",
};

// Set before the listing runs and cleared only by VO_SYS_FreeFonts, so a listing that found
// nothing is not repeated with each request.
bool g_fontsReady = false;
bool g_localWidths = true;
bool g_scaling = true;
bool g_forceDpi = false;
bool g_displayDpi = false;
int g_resolution = 75;

// Owned copies in the order the server listed them. The entries get sorted and these do not, so an
// entry finds its name through nameIndex.
char *g_names[FONT_LIST_MAX];
int g_nameCount = 0;
// Sorted by family without regard to case. Family members and cache entries hold indices into this
// array, so it must not be reordered once they exist.
FontNameEntry *g_entries = nullptr;
FontFamilyEntry *g_families = nullptr;
int g_familyCount = 0;
// Entries are only appended until the whole cache is freed, so the last one in use is the newest
// font loaded.
FontCacheEntry g_cache[FONT_CACHE_MAX];
int g_cacheCount = 0;

Display *TheDisplay(int *screen) {
    SystemDisplayInfo *info = nullptr;
    VO_SYS_GetDisplayInfo(&info);
    if (info == nullptr) return nullptr;
    if (screen != nullptr) *screen = info->screen_number;
    return info->display;
}

// An environment switch counts only when set and not empty.
bool EnvInt(const char *name, int *value) {
    // On false *value is untouched and the caller keeps its default. Text that does not begin with
    // a number becomes 0 in atoi, which turns a switch off.
    const char *text = getenv(name);
    if (text == nullptr || *text == '\0') return false;
    *value = atoi(text);
    return true;
}

[[noreturn]] void OutOfMemory() { exit(0); }

int Abs(int v) { return v < 0 ? -v : v; }

// Both results start at g_resolution and are replaced, axis by axis, only where the display
// reports a size in millimetres; that check also avoids dividing by zero. The cast drops the
// fraction: 1024 pixels over 347 mm come to 74.96 and give 74.
void DisplayResolution(int *horizontal, int *vertical) {
    int screen = 0;
    Display *display = TheDisplay(&screen);
    *horizontal = *vertical = g_resolution;
    if (display == nullptr) return;
    int mmW = DisplayWidthMM(display, screen), mmH = DisplayHeightMM(display, screen);
    if (mmW > 0) *horizontal = (int)(DisplayWidth(display, screen) / (mmW / 25.4));
    if (mmH > 0) *vertical = (int)(DisplayHeight(display, screen) / (mmH / 25.4));
}

// With g_resolution at 75, entries of 75 and of 0 pass and those of 100 do not.
bool Fits(const FontNameEntry &e) { return e.resolution == 0 || e.resolution == g_resolution; }

// Member selection over one family for the style flags K and the size S:
// FlagsK takes members of exactly K, FlagsEither also those that differ
// from it only in the spacing flag (8).
struct Choice {
    const FontFamilyEntry &family;
    int K, S;

    bool FlagsK(const FontNameEntry &e) const { return e.flags == K; }
    // For K 1 this accepts 1 and 9, and for K 9 the same two, so bold stays bold whichever spacing
    // is found.
    bool FlagsEither(const FontNameEntry &e) const {
        return e.flags == (K & ~8) || e.flags == (K | 8);
    }

    // Answers an index into g_entries, not a position within the family, or -1. Among several
    // matches the one the server listed first wins, since the sort keeps that order inside a
    // family.
    template <typename Pred>
    int First(Pred pred) const {
        for (int i = 0; i < family.count; i++)
            if (pred(g_entries[family.members[i]])) return family.members[i];
        return -1;
    }

    // The member nearest to S among those strictly closer than S itself;
    // a scalable member, when allowed, is taken at once.
    template <typename Pred>
    int Nearest(Pred pred, bool takeScalable) const {
        int best = -1, bestDistance = 0;
        for (int i = 0; i < family.count; i++) {
            const FontNameEntry &e = g_entries[family.members[i]];
            if (!pred(e)) continue;
            // Scalable members have to be handled before the distance test, because size 0 lies
            // exactly S away and would be dropped there. One that is allowed wins even over a
            // sized member already recorded.
            if (e.pointSize == 0) {
                if (takeScalable) return family.members[i];
                continue;
            }
            int distance = Abs(e.pointSize - S);
            // For S 40 a member of 80 is 40 away and is passed over. For S 130, members of 120 and
            // 140 tie at 10, and the strict comparison below keeps the first one met.
            if (distance >= S) continue;
            if (best < 0 || distance < bestDistance) {
                best = family.members[i];
                bestDistance = distance;
            }
        }
        return best;
    }
};

// Newest by loading, not by use: a cache hit does not move its entry. Null while nothing has been
// loaded.
XFontStruct *MostRecentFont() {
    return g_cacheCount > 0 ? g_cache[g_cacheCount - 1].font : nullptr;
}

// Zero in both byte1 bounds means one byte selects a character, so a table of 256 widths can cover
// the font.
bool SingleByte(const XFontStruct *font) { return font->min_byte1 == 0 && font->max_byte1 == 0; }

}  // namespace

// Text that does not fit is cut but still consumed, so the fields after it keep their places:
// "times-medium" with size 4 stores "tim" and answers "medium". Two hyphens in a row yield an
// empty field, which differs from the null at the end.
const char *VO_SYS_NextFontField(const char *cursor, char *field, int size) {
    if (cursor == nullptr) return nullptr;
    int n = 0;
    while (*cursor != '\0' && *cursor != '-') {
        if (n < size - 1) field[n++] = *cursor;
        cursor++;
    }
    if (size > 0) field[n] = '\0';
    return *cursor == '-' ? cursor + 1 : nullptr;
}

// The leading hyphen makes field 0 empty, so the foundry is field 1, the family 2, the weight 3,
// the slant 4 and the spacing 11.
int VO_SYS_ParseFontName(const char *name, FontNameEntry *entry) {
    char copy[FONT_NAME_MAX + 1];
    STR_CopyN(copy, name, sizeof copy);
    copy[FONT_NAME_MAX] = '\0';
    char fields[15][FONT_NAME_MAX + 1];
    memset(fields, 0, sizeof fields);
    const char *cursor = copy;
    int count = 0;
    while (cursor != nullptr && count < 15)
        cursor = VO_SYS_NextFontField(cursor, fields[count++], FONT_NAME_MAX + 1);
    memset(entry, 0, sizeof *entry);
    // Spacing is the last field read, hence twelve. The entry is already cleared here, so a short
    // name leaves it blank, and VO_SYS_ListFontFamilies then files it under an empty family name.
    if (count < 12) return 0;
    STR_CopyN(entry->family, fields[2], sizeof entry->family);
    entry->family[FONT_FAMILY_NAME_MAX] = '\0';
    const char *weight = fields[3], *slant = fields[4], *spacing = fields[11];
    // Whole words are compared, so a weight such as "demibold" sets no flag. A bold italic with
    // cell spacing ends up as 1 + 2 + 8 = 11.
    if (STR_CaseCompare(weight, "bold") == 0 || STR_CaseCompare(weight, "demi") == 0)
        entry->flags |= 1;
    if (STR_CaseCompare(slant, "ri") == 0 || STR_CaseCompare(slant, "ro") == 0 ||
        STR_CaseCompare(slant, "i") == 0 || STR_CaseCompare(slant, "o") == 0)
        entry->flags |= 2;
    if (STR_CaseCompare(spacing, "m") == 0 || STR_CaseCompare(spacing, "c") == 0) entry->flags |= 8;
    // Tenths of a point, so 120 stands for 12 points; requests use the same unit. The horizontal
    // resolution in field 9 is not kept.
    entry->pointSize = (int16_t)atoi(fields[8]);
    entry->resolution = (int16_t)atoi(fields[10]);
    return 1;
}

// Runs in two passes: first collect the names, then parse, sort and group them. The arrays are
// sized from the final name count, so no name may be added after they are allocated.
void VO_SYS_ListFontFamilies(void) {
    Display *display = TheDisplay(nullptr);
    if (MAIN_IsVerbose()) fprintf(stderr, "Number of fonts %d.\n", FONT_PATTERN_COUNT);
    for (const char *pattern : kPatterns) {
        MAIN_LogAppend(pattern);
        if (MAIN_IsVerbose()) fprintf(stderr, "Listing fonts for %s.\n", pattern);
        int count = 0;
        // Without a display the count stays 0 and each pattern is logged as not loaded.
        char **names = display != nullptr
                           ? XListFonts(display, pattern, FONT_LIST_PER_PATTERN, &count)
                           : nullptr;
        // The table keeps what it can hold; further names are left out.
        for (int i = 0; i < count && g_nameCount < FONT_LIST_MAX; i++) {
            // XFreeFontNames releases the server's list below, so the table needs its own copies.
            char *copy = STR_Dup(names[i]);
            if (copy == nullptr) OutOfMemory();
            g_names[g_nameCount++] = copy;
        }
        if (names != nullptr) XFreeFontNames(names);
        if (count == 0) {
            char line[128];
            snprintf(line, sizeof line, "Error unable to load font family %s", pattern);
            MAIN_LogAppend(line);
        }
    }

    if (g_nameCount == 0) return;
    g_entries =
        static_cast<FontNameEntry *>(MEM_Calloc((size_t)g_nameCount, sizeof(FontNameEntry)));
    if (g_entries == nullptr) OutOfMemory();
    for (int i = 0; i < g_nameCount; i++) {
        VO_SYS_ParseFontName(g_names[i], &g_entries[i]);
        // Must follow the parse, which clears the whole entry.
        g_entries[i].nameIndex = (int16_t)i;
    }
    // Sorting brings equal families together for the grouping below. It has to be stable because
    // the choice of a member falls back on listing order when several match.
    std::stable_sort(g_entries, g_entries + g_nameCount,
                     [](const FontNameEntry &a, const FontNameEntry &b) {
                         return STR_CaseCompare(a.family, b.family) < 0;
                     });

    // One slot per name is the upper bound, reached when no two names share a family.
    g_families =
        static_cast<FontFamilyEntry *>(MEM_Calloc((size_t)g_nameCount, sizeof(FontFamilyEntry)));
    if (g_families == nullptr) OutOfMemory();
    for (int i = 0; i < g_nameCount;) {
        int j = i;
        // Entries i up to but not including j share one family. As j moves past i at least once,
        // no family is ever empty, and members[0] can be read for its name.
        while (j < g_nameCount && STR_CaseCompare(g_entries[j].family, g_entries[i].family) == 0)
            j++;
        FontFamilyEntry &family = g_families[g_familyCount++];
        family.count = (int16_t)(j - i);
        family.members = static_cast<uint16_t *>(MEM_Alloc(sizeof(uint16_t) * (size_t)(j - i)));
        if (family.members == nullptr) OutOfMemory();
        for (int k = i; k < j; k++) family.members[k - i] = (uint16_t)k;
        i = j;
    }
}

// Reads the switches, settles the resolution and then lists the fonts. A switch missing from the
// environment leaves its flag alone, which is why VO_SYS_FreeFonts has to restore the defaults.
void VO_SYS_InitFonts(void) {
    int note = MAIN_IsVerbose();
    int value = 0;
    if (EnvInt("OSTREL_LOCAL_TEXT", &value)) g_localWidths = value != 0;
    if (!g_localWidths) MAIN_LogStep(MSG_GetString(MSG_NO_LOCAL_WIDTHS), note);
    if (EnvInt("OSTREL_SCALE_FONTS", &value)) g_scaling = value != 0;
    if (!g_scaling) MAIN_LogStep(MSG_GetString(MSG_NO_FONT_SCALING), note);

    int screen = 0;
    Display *display = TheDisplay(&screen);
    int displayDpi = 75;
    if (display != nullptr && DisplayHeightMM(display, screen) > 0)
        displayDpi =
            (int)(DisplayHeight(display, screen) * 25.4 / DisplayHeightMM(display, screen));
    // A value from the environment is taken as it is, while a measured one is rounded to 75 or
    // 100. A screen of 1080 pixels over 286 mm measures 95 and so selects 100.
    if (EnvInt("OSTREL_FONT_DPI", &value)) g_resolution = value;
    else g_resolution = displayDpi < 88 ? 75 : 100;
    char line[64];
    snprintf(line, sizeof line, "Font scaling using %d dpi", g_resolution);
    if (g_scaling) MAIN_LogStep(line, note);

    if (EnvInt("OSTREL_FONT_FORCE_DPI", &value)) g_forceDpi = value != 0;
    if (g_scaling && g_forceDpi) MAIN_LogStep(MSG_GetString(MSG_FONT_DPI), note);
    // Matters only together with g_forceDpi, since VO_SYS_ScaledFontName looks at it only then.
    if (EnvInt("OSTREL_FONT_USE_DISPLAY_DPI", &value)) g_displayDpi = value != 0;
    if (g_scaling && g_forceDpi)
        MAIN_LogStep(g_displayDpi ? "Font descriptions will use display dpi settings"
                                  : "Font descriptions will use current font dpi settings",
                     note);
    VO_SYS_ListFontFamilies();
}

// The families are listed with the first font made; the preferences
// dialog can ask for them before any document has asked for a font. Not
// before the display is up: the list would stay empty.
static void ListFamiliesOnce(void) {
    if (g_fontsReady || TheDisplay(nullptr) == nullptr) return;
    g_fontsReady = true;
    VO_SYS_InitFonts();
}

int VO_SYS_CountFontFamilies(void) {
    ListFamiliesOnce();
    return g_familyCount;
}

void VO_SYS_GetFontFamilyName(int index, char *buffer) {
    if (buffer == nullptr) return;
    ListFamiliesOnce();
    // Emptied before the range check, so a bad index yields an empty string and not the buffer's
    // old contents.
    buffer[0] = '\0';
    if (index < 0 || index >= g_familyCount || g_families[index].count == 0) return;
    STR_CopyN(buffer, g_entries[g_families[index].members[0]].family, FONT_FAMILY_NAME_MAX);
    buffer[FONT_FAMILY_NAME_MAX] = '\0';
}

// Compares only as many characters as the name has, so "new century" finds "new century
// schoolbook". When several families share the prefix, the first in sorted order is taken.
int VO_SYS_FindFontFamily(const char *name) {
    if (name == nullptr) return -1;
    ListFamiliesOnce();
    size_t length = strlen(name);
    for (int i = 0; i < g_familyCount; i++) {
        const char *family = g_entries[g_families[i].members[0]].family;
        if (STR_CaseCompareN(family, name, length) == 0) return i;
    }
    return -1;
}

// Copies the listed name field by field and replaces those that fix its size. With forced dpi off,
// size 130 turns "--12-120-75-75-p-67-" into "--0-130-0-0-p-0-".
char *VO_SYS_ScaledFontName(int entry, int size) {
    if (entry < 0 || entry >= g_nameCount) return nullptr;
    const char *listed = g_names[g_entries[entry].nameIndex];
    // Fields are recognised by the count of hyphens before them, which works only for a full name
    // with exactly 14.
    if (listed[0] != '-' || std::count(listed, listed + strlen(listed), '-') != 14) return nullptr;
    int hres = 0, vres = 0;
    if (g_forceDpi) {
        if (g_displayDpi) DisplayResolution(&hres, &vres);
        else hres = vres = g_resolution;
    }
    char out[FONT_NAME_MAX + 64];
    size_t n = 0;
    int dashes = 0;
    auto put = [&](const char *text) {
        while (*text != '\0' && n < sizeof out - 1) out[n++] = *text++;
    };
    for (const char *p = listed; *p != '\0';) {
        if (*p != '-') {
            if (n < sizeof out - 1) out[n++] = *p;
            p++;
            continue;
        }
        out[n++] = '-';
        p++;
        dashes++;
        char number[16];
        const char *fieldEnd = strchr(p, '-');
        if (fieldEnd == nullptr) fieldEnd = p + strlen(p);
        // After the seventh hyphen comes the pixel size and after the twelfth the average width.
        // Both become 0, so that the point size after the eighth decides.
        switch (dashes) {
        case 7:
        case 12:
            put("0");
            p = fieldEnd;
            break;
        case 8:
            snprintf(number, sizeof number, "%d", size);
            put(number);
            p = fieldEnd;
            break;
        case 9:
        case 10:
            // A resolution of 0 leaves the choice to the server.
            snprintf(number, sizeof number, "%d", g_forceDpi ? (dashes == 9 ? hres : vres) : 0);
            put(number);
            p = fieldEnd;
            break;
        case 11:
            // Only the first letter of the spacing is kept, and an empty field becomes a wildcard.
            if (n < sizeof out - 1) out[n++] = p < fieldEnd ? *p : '*';
            p = fieldEnd;
            break;
        default:
            break;
        }
    }
    out[n] = '\0';
    return STR_Dup(out);
}

// Looks in the cache, then chooses a member by ever looser rules, then loads it. The result
// belongs to the cache, so callers must not free it. It may be another font than the one asked
// for, or null.
XFontStruct *VO_SYS_ResolveFont(int familyIndex, int flags, int size) {
    if (familyIndex < 0 || familyIndex >= g_familyCount) return MostRecentFont();
    // These three bits do not affect the choice, so requests that differ only in them share one
    // cache entry.
    const int K = flags & ~(0x04 | 0x10 | 0x20);
    for (int i = 0; i < g_cacheCount; i++)
        if (g_cache[i].family == familyIndex && g_cache[i].keyFlags == K && g_cache[i].size == size)
            return g_cache[i].font;

    Choice choice{g_families[familyIndex], K, size};
    const int D = g_resolution;
    // Stays true only for a member of the right size and dpi, which can then be loaded under its
    // listed name without scaling.
    bool exact = true;
    int chosen = choice.First([&](const FontNameEntry &e) {
        return choice.FlagsK(e) && e.pointSize == size && e.resolution == D;
    });
    if (chosen < 0)
        chosen = choice.First([&](const FontNameEntry &e) {
            return choice.FlagsEither(e) && e.pointSize == size && e.resolution == D;
        });
    if (chosen < 0) {
        // Right flags at a near size come first, then the same with other spacing, then right
        // flags at any size, and only after that a near size with any flags. Style thus outranks
        // size.
        exact = false;
        auto flagsK = [&](const FontNameEntry &e) { return choice.FlagsK(e) && Fits(e); };
        auto flagsEither = [&](const FontNameEntry &e) { return choice.FlagsEither(e) && Fits(e); };
        chosen = choice.Nearest(flagsK, true);
        if (chosen < 0) chosen = choice.Nearest(flagsEither, true);
        if (chosen < 0) chosen = choice.First(flagsK);
        if (chosen < 0) chosen = choice.First(flagsEither);
        if (chosen < 0)
            chosen = choice.Nearest([&](const FontNameEntry &e) { return Fits(e); }, false);
        // Last resort, reached for instance when no member has a fitting resolution.
        if (chosen < 0) chosen = choice.family.members[0];
    }

    // Tested after the lookup, so requests already in a full cache still get their own font.
    if (g_cacheCount >= FONT_CACHE_MAX) return MostRecentFont();
    Display *display = TheDisplay(nullptr);
    if (display == nullptr) return nullptr;
    const char *listed = g_names[g_entries[chosen].nameIndex];
    char *name = (g_scaling && !exact) ? VO_SYS_ScaledFontName(chosen, size) : nullptr;
    XFontStruct *font = name != nullptr ? XLoadQueryFont(display, name) : nullptr;
    // Reached when no scaled name was made or the server refused it; the listed name is then tried
    // as it stands.
    if (font == nullptr) {
        MEM_Free(name);
        name = STR_Dup(listed);
        if (name == nullptr) return MostRecentFont();
        font = XLoadQueryFont(display, name);
    }
    if (font == nullptr) {
        MEM_Free(name);
        return MostRecentFont();
    }
    // A slot is taken only after a successful load, so a failed request is tried again next time.
    // The entry owns the name, and it is the name that really loaded.
    FontCacheEntry &entry = g_cache[g_cacheCount++];
    entry.family = (int16_t)familyIndex;
    entry.keyFlags = (int16_t)K;
    entry.size = (int16_t)size;
    entry.entry = (int16_t)chosen;
    entry.name = name;
    entry.font = font;
    return font;
}

// The caller gets a record to hand back through VO_SYS_ReleaseFont, while the X font in it stays
// with the cache. *out is written only on success.
int VO_SYS_CreateFont(const SystemFontRequest *request, SystemFont **out) {
    if (request == nullptr || out == nullptr) return RC_BAD_ARGUMENT;
    ListFamiliesOnce();
    // No family at all: nothing can be shown in any font.
    if (g_familyCount == 0) return RC_FAIL;
    int family = VO_SYS_FindFontFamily(request->family);
    // An unknown or null family falls back by the heading flag, and if that family is missing too,
    // to the first in the list.
    if (family < 0)
        family = VO_SYS_FindFontFamily((request->flags & FONT_HEADING) ? "helvetica" : "courier");
    if (family < 0) family = 0;

    SystemFont *font = static_cast<SystemFont *>(MEM_Calloc(1, sizeof(SystemFont)));
    if (font == nullptr) return RC_FAIL;
    font->family = (int16_t)family;
    font->flags = (int16_t)(request->flags & 0x3f);
    font->size = (int16_t)request->size;
    // The size is narrowed in the same way as in the record, so the record and the cache key
    // agree.
    font->xfont = VO_SYS_ResolveFont(family, (int)(request->flags & 0x3f), (int16_t)request->size);
    if (font->xfont == nullptr) {
        MEM_Free(font);
        return RC_FAIL;
    }
    XFontStruct *xf = font->xfont;
    font->height = (int16_t)(xf->ascent + xf->descent);
    if (SingleByte(xf)) {
        font->fixed_width = (int16_t)(xf->max_bounds.rbearing - xf->min_bounds.lbearing);
        // Without per_char the table stays null and VO_SYS_TextExtents multiplies the length by
        // fixed_width.
        if (xf->per_char != nullptr) {
            font->widths = static_cast<int16_t *>(MEM_Alloc(256 * sizeof(int16_t)));
            if (font->widths != nullptr) {
                // per_char starts at the font's first code: with first 32, code 65 is found at
                // index 33. A default character outside the range measures 0.
                unsigned first = xf->min_char_or_byte2, last = xf->max_char_or_byte2;
                unsigned def = xf->default_char;
                int16_t defaultWidth =
                    (def >= first && def <= last) ? xf->per_char[def - first].width : (int16_t)0;
                // A code without a glyph is drawn as the default character,
                // so it measures as one too.
                for (unsigned c = 0; c < 256; c++) {
                    const XCharStruct *cs =
                        (c >= first && c <= last) ? &xf->per_char[c - first] : nullptr;
                    // X marks a character that does not exist by all-zero metrics. A space has a
                    // width and so does not count as missing.
                    bool missing =
                        cs == nullptr || (cs->width == 0 && cs->lbearing == 0 &&
                                          cs->rbearing == 0 && cs->ascent == 0 && cs->descent == 0);
                    font->widths[c] = missing ? defaultWidth : cs->width;
                }
            }
        }
    }
    *out = font;
    return 1;
}

int VO_SYS_OpenFont(const SystemFontRequest *request, SystemFont **out) {
    return VO_SYS_CreateFont(request, out);
}

int VO_SYS_ReleaseFont(SystemFont *font) {
    if (font == nullptr) return RC_BAD_ARGUMENT;
    // The X font stays in the cache; the record and its table are the caller's.
    MEM_Free(font->widths);
    MEM_Free(font);
    return 1;
}

// The extent is cleared first, so an empty text or a missing display answers success with zeros.
int VO_SYS_TextExtents(SystemFont *font, const char *text, int length, TextExtent *out) {
    if (font == nullptr || text == nullptr || out == nullptr) return RC_BAD_ARGUMENT;
    out->width = out->height = 0;
    XFontStruct *xf = font->xfont;
    if (length <= 0 || xf == nullptr) return 1;
    // The local path sends nothing to the server; the queries further down each wait for a reply.
    if (g_localWidths && SingleByte(xf)) {
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
        long width = 0;
        if (font->widths != nullptr)
            for (int i = 0; i < length; i++) width += font->widths[bytes[i]];
        else width = (long)length * font->fixed_width;
        out->width = (int32_t)width;
        out->height = font->height;
        return 1;
    }
    Display *display = TheDisplay(nullptr);
    if (display == nullptr) return 1;
    int direction = 0, ascent = 0, descent = 0;
    XCharStruct overall;
    memset(&overall, 0, sizeof overall);
    // For a two-byte font the length still counts bytes, so it is halved for the server and an odd
    // last byte is left out.
    if (SingleByte(xf))
        XQueryTextExtents(display, xf->fid, text, length, &direction, &ascent, &descent, &overall);
    else
        XQueryTextExtents16(display, xf->fid, reinterpret_cast<const XChar2b *>(text), length / 2,
                            &direction, &ascent, &descent, &overall);
    out->height = std::max(xf->ascent + xf->descent, overall.ascent + overall.descent);
    out->width = std::max<int>(overall.width, overall.lbearing + overall.rbearing);
    return 1;
}

int VO_SYS_MeasureText(SystemFont *font, const char *text, int length, TextExtent *out) {
    return VO_SYS_TextExtents(font, text, length, out);
}

// Records handed out earlier point at X fonts freed here, so they must not be measured afterwards.
// Releasing them is still possible, as that touches only the record and its table.
void VO_SYS_FreeFonts(void) {
    for (int i = 0; i < g_nameCount; i++) MEM_Free(g_names[i]);
    g_nameCount = 0;
    for (int i = 0; i < g_familyCount; i++) MEM_Free(g_families[i].members);
    MEM_Free(g_families);
    g_families = nullptr;
    g_familyCount = 0;
    MEM_Free(g_entries);
    g_entries = nullptr;
    for (int i = 0; i < g_cacheCount; i++) {
        MEM_Free(g_cache[i].name);
        // The client's copy of the font; the server's goes with the connection.
        if (g_cache[i].font != nullptr) XFreeFontInfo(nullptr, g_cache[i].font, 1);
    }
    memset(g_cache, 0, sizeof g_cache);
    g_cacheCount = 0;
    g_fontsReady = false;
    g_localWidths = g_scaling = true;
    g_forceDpi = g_displayDpi = false;
    g_resolution = 75;
}

void VO_SYS_Shutdown(void) { VO_SYS_FreeFonts(); }

int VO_SYS_FontNameCount(void) { return g_nameCount; }
const char *VO_SYS_FontName(int index) {
    return index >= 0 && index < g_nameCount ? g_names[index] : nullptr;
}
// The index follows the sorted order while VO_SYS_FontName follows the listing, so the two match
// up only through nameIndex. The pointer is good until VO_SYS_FreeFonts.
const FontNameEntry *VO_SYS_FontEntry(int index) {
    return index >= 0 && index < g_nameCount ? &g_entries[index] : nullptr;
}
int VO_SYS_FontCacheCount(void) { return g_cacheCount; }
const FontCacheEntry *VO_SYS_FontCacheEntry(int index) {
    return index >= 0 && index < g_cacheCount ? &g_cache[index] : nullptr;
}
