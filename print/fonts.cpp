#include "print/fonts.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "include/api_ids.h"
#include "print/afm_builtin.h"
#include "print/linked_list.h"
#include "runtime/localfile.h"
#include "runtime/mem.h"
#include "runtime/str.h"

namespace {

enum BuiltinSlot { REGULAR, ITALIC, BOLD, BOLD_ITALIC, FIXED };

AFM_FontInfo *g_builtin[PRINT_BUILTIN_FONT_COUNT];
bool g_builtinLoaded = false;
LinkedList *g_loaded = nullptr;

int loadResult(int parsed) {
    if (parsed == AFM_OK) return 1;
    return parsed == AFM_NO_MEMORY ? RC_LOW_MEMORY : RC_FAIL;
}

void copyName(char *buffer, const char *name) {
    snprintf(buffer, PRINT_FONT_NAME_SIZE, "%s", name ? name : "");
}

}  // namespace

int PRINT_LoadBuiltinFonts() {
    if (g_builtinLoaded) return 1;
    // Parsed where they lie: no temporary file another user could swap.
    for (int i = 0; i < PRINT_BUILTIN_FONT_COUNT; i++) {
        AFM_FontInfo *info = nullptr;
        int result = loadResult(AFM_ParseText(PRINT_BuiltinAfmText[i], PRINT_BuiltinAfmLength[i],
                                              &info, AFM_PRINT_FLAGS));
        if (result != 1) {
            AFM_FreeFontInfo(info);
            for (int j = 0; j < i; j++) {
                AFM_FreeFontInfo(g_builtin[j]);
                g_builtin[j] = nullptr;
            }
            return result;
        }
        g_builtin[i] = info;
    }
    g_builtinLoaded = true;
    return 1;
}

int PRINT_LoadAfmFile(const char *path, AFM_FontInfo **info) {
    if (!path || !info) return RC_FAIL;
    *info = nullptr;
    FILE *f = LOCALFILE_OpenQuietly(path);
    if (!f) return RC_FAIL;
    AFM_FontInfo *parsed = nullptr;
    int result = loadResult(AFM_ParseFile(f, &parsed, AFM_PRINT_FLAGS));
    fclose(f);
    if (result != 1) {
        AFM_FreeFontInfo(parsed);
        return result;
    }
    *info = parsed;
    return 1;
}

int PRINT_LoadAfmDirectory(const char *directory) {
    if (!directory) return RC_BAD_ARGUMENT;
    DIR *dir = opendir(directory);
    if (!dir) return RC_FAIL;
    int result = 1;
    if (!g_loaded) g_loaded = LIST_Create();
    if (!g_loaded) result = RC_LOW_MEMORY;
    while (result == 1) {
        struct dirent *entry = readdir(dir);
        if (!entry) break;
        size_t len = strlen(entry->d_name);
        if (len < 5 || strcmp(entry->d_name + len - 4, ".afm") != 0) continue;
        size_t pathSize = strlen(directory) + len + 2;
        char *path = (char *)MEM_Alloc(pathSize);
        if (!path) {
            result = RC_LOW_MEMORY;
            break;
        }
        snprintf(path, pathSize, "%s/%s", directory, entry->d_name);
        AFM_FontInfo *info = nullptr;
        int loaded = PRINT_LoadAfmFile(path, &info);
        MEM_Free(path);
        if (loaded == -3) {
            result = RC_LOW_MEMORY;
        } else if (loaded == 1 && !LIST_Append(g_loaded, info)) {
            AFM_FreeFontInfo(info);
            result = RC_LOW_MEMORY;
        }
    }
    closedir(dir);
    return result;
}

const char *PRINT_LoadedFontName(int index) {
    if (!g_loaded || index < 0) return nullptr;
    return PRINT_FontName((const AFM_FontInfo *)LIST_Nth(g_loaded, index));
}

void PRINT_UnloadFonts() {
    for (int i = 0; i < PRINT_BUILTIN_FONT_COUNT; i++) {
        AFM_FreeFontInfo(g_builtin[i]);
        g_builtin[i] = nullptr;
    }
    g_builtinLoaded = false;
    if (g_loaded) {
        for (void *item = LIST_First(g_loaded); item; item = LIST_Next(g_loaded))
            AFM_FreeFontInfo((AFM_FontInfo *)item);
        LIST_Destroy(g_loaded);
        g_loaded = nullptr;
    }
}

int PRINT_FindFont(uint32_t style, const char *face, char *buffer, AFM_FontInfo **info) {
    if (buffer) buffer[0] = '\0';
    if (!face || !buffer) return 0;
    const char *suffix = "";
    bool bold = style & PS_FONT_BOLD, italic = style & PS_FONT_ITALIC;
    if (bold && italic) suffix = "-BoldItalic";
    else if (bold) suffix = "-Bold";
    else if (italic) suffix = "-Italic";
    snprintf(buffer, PRINT_FONT_NAME_SIZE, "%s%s", face, suffix);
    for (void *item = LIST_First(g_loaded); item; item = LIST_Next(g_loaded)) {
        const char *name = PRINT_FontName((const AFM_FontInfo *)item);
        if (name && strcmp(name, buffer) == 0) {
            if (info) *info = (AFM_FontInfo *)item;
            return 1;
        }
    }
    buffer[0] = '\0';
    return 0;
}

void PRINT_BuiltinFont(uint32_t style, char *buffer, AFM_FontInfo **info) {
    PRINT_LoadBuiltinFonts();
    int slot;
    switch (style & (PS_FONT_BOLD | PS_FONT_ITALIC | PS_FONT_FIXED)) {
    case PS_FONT_BOLD:
        slot = BOLD;
        break;
    case PS_FONT_ITALIC:
        slot = ITALIC;
        break;
    case PS_FONT_BOLD | PS_FONT_ITALIC:
        slot = BOLD_ITALIC;
        break;
    case PS_FONT_FIXED:
        slot = FIXED;
        break;
    default:
        slot = REGULAR;
        break;
    }
    if (info) *info = g_builtin[slot];
    if (buffer) copyName(buffer, PRINT_FontName(g_builtin[slot]));
}

namespace {

// How far the letters of a font reach above and below the baseline, in
// thousandths of its size: its bounding box, which holds every letter. A
// printer may set a font of the same widths whose accents stand a little
// higher (a ring 17 units above this box, 28 in bold italic): 30 units more
// hold them. A box a loaded file gives beyond two ems counts as two. The
// font's nominal ascender and descender stop short of accents and of some
// descenders, so lines set that far apart would share ink.
struct Reach {
    int64_t top, bottom;
};

Reach ReachOf(const AFM_FontInfo *info) {
    if (!info || !info->gfi) return Reach{0, 0};
    const AFM_GlobalInfo *g = info->gfi;
    const int64_t kAccentAllowance = 30;
    int64_t top = std::max<int64_t>(g->fontBBox.ury + kAccentAllowance, g->ascender);
    int64_t bottom = std::max<int64_t>(-(int64_t)g->fontBBox.lly, llabs(g->descender));
    top = std::min<int64_t>(std::max<int64_t>(top, 0), 2000);
    bottom = std::min<int64_t>(std::max<int64_t>(bottom, 0), 2000);
    return Reach{top, bottom};
}

// `units` thousandths of `size`, rounded up so that nothing is cut short.
int32_t Scaled(int32_t size, int64_t units) { return (int32_t)((size * units + 999) / 1000); }

}  // namespace

void PRINT_FontMetrics(const AFM_FontInfo *info, int32_t size, PS_Metrics *metrics) {
    if (!metrics) return;
    // Lines are stacked their ascent and descent apart, and a text drawn
    // from its top has its baseline the ascent below: both are the reach
    // of the letters, so that no two stacked lines touch.
    const Reach reach = ReachOf(info);
    metrics->ascent = Scaled(size, reach.top);
    metrics->descent = Scaled(size, reach.bottom);
    metrics->height = metrics->ascent + metrics->descent;
    metrics->leading = PRINT_LEADING;
    metrics->inkAscent = metrics->ascent;
    metrics->inkDescent = metrics->descent;
}

int PRINT_TextExtent(const AFM_FontInfo *info, int32_t size, const char *text, int32_t length,
                     PS_Size *extent) {
    if (!extent) return RC_BAD_ARGUMENT;
    extent->width = extent->height = 0;
    if (!text || length <= 0 || !info) return 1;
    // The page shows text with `show`, which sets each letter its own
    // width and kerns no pair: measured so, and rounded up, the box laid out
    // for a text holds all of it.
    const unsigned char *s = (const unsigned char *)text;
    int64_t units = 0;
    for (int32_t i = 0; i < length; i++) units += AFM_PrintedWidth(info, s[i]);
    const int64_t scaled = size * units;
    extent->width = (int32_t)(scaled / 1000 + (scaled % 1000 > 0));
    // A text is as tall as a stacked line of it: the reach of the font's
    // letters and the leading, so that the ink of one line never meets
    // the next.
    const Reach reach = ReachOf(info);
    extent->height = Scaled(size, reach.top) + Scaled(size, reach.bottom) + PRINT_LEADING;
    return 1;
}

const char *PRINT_FontName(const AFM_FontInfo *info) {
    return info && info->gfi ? info->gfi->fontName : nullptr;
}
