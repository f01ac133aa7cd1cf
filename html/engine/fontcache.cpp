// Font cache: size table, face choice, keys "face,bits,size".
#include "html/engine/fontcache.h"

#include <cstdio>
#include <cstring>

#include "html/engine/document.h"
#include "html/engine/element.h"
#include "runtime/dict.h"

// The face and the point size are both part of a font's cache key, so changing these options needs
// no flush of the cache. A Text element that already remembers an index keeps its old font until
// its fontIndex is set back to -1.
HTMLFontOptions HTML_FontOptions = {2, 1, "New Century", "Helvetica", "Courier"};

// Each monospace row after the first repeats the proportional row before it, so fixed text comes
// out one step smaller: logical size 6 in row 2 is 360 decipoints proportional and 240 monospace.
const int16_t HTML_FontSizeTable[2][5][7] = {
    {
        {60, 80, 100, 120, 140, 180, 240},
        {80, 100, 120, 140, 180, 240, 360},
        {100, 120, 140, 180, 240, 360, 480},
        {120, 140, 180, 240, 360, 480, 640},
        {140, 180, 240, 360, 480, 640, 780},
    },
    {
        {40, 60, 80, 100, 120, 140, 180},
        {60, 80, 100, 120, 140, 180, 240},
        {80, 100, 120, 140, 180, 240, 360},
        {100, 120, 140, 180, 240, 360, 480},
        {120, 140, 180, 240, 360, 480, 640},
    },
};

namespace {

// Kept as a pointer and not copied, so the structure must stay alive while fonts are made,
// measured or released through it.
const API_System *g_system = nullptr;
// Made by the first font request. Entries are only added until HTML_FreeFontCache drops them all
// together, which is what lets elements hold on to plain indexes.
Dictionary *g_cache = nullptr;

// The fixed bit is tested first, so text that is both monospace and a heading takes the monospace
// face.
const char *FaceFor(uint8_t bits) {
    if (bits & HTML_STYLE_FIXED) return HTML_FontOptions.preFamily;
    if (bits & HTML_STYLE_HEADING) return HTML_FontOptions.headingFamily;
    return HTML_FontOptions.bodyFamily;
}

}  // namespace

void HTML_SetFontSystem(const API_System *system) { g_system = system; }
const API_System *HTML_GetFontSystem(void) { return g_system; }

// Values from 8 up count backwards before the clamp to 1-7: 8 becomes 6, 13 becomes 1, and 14 or
// more drops below 1 and ends as 1.
int32_t HTML_FontPointSize(HTMLFontAttributes attributes) {
    int size = attributes.size >= 8 ? 14 - attributes.size : attributes.size;
    if (size < 1 || size > 7) size = size < 1 ? 1 : 7;
    int row = HTML_FontOptions.userTextSize;
    // Outside the table's rows the middle row is as good as any.
    if (row < 0 || row > 4) row = 2;
    return HTML_FontSizeTable[(attributes.bits & HTML_STYLE_FIXED) ? 1 : 0][row][size - 1];
}

int32_t HTML_FontPoints(int size, int bits, int) {
    HTMLFontAttributes attributes = {static_cast<uint8_t>(size), static_cast<uint8_t>(bits)};
    return HTML_FontPointSize(attributes) / 10;
}

// The key holds the resolved decipoints and not the logical size, so sizes 6 and 8 with the same
// bits share one font. Monospace size 6 in row 2 gives "Courier,8,240" with the default options.
int32_t HTML_GetFontIndex(HTMLFontAttributes attributes, int32_t) {
    int32_t size = HTML_FontPointSize(attributes);
    const char *face = FaceFor(attributes.bits);
    char key[HTML_FONT_FAMILY_MAX + 32];
    std::snprintf(key, sizeof key, "%s,%x,%d", face, attributes.bits, size);
    if (!g_cache) {
        g_cache = DICT_New();
        if (!g_cache) return -1;
    }
    int index = DICT_Find(g_cache, key, nullptr, nullptr);
    if (index >= 0) return index;
    // Tested after the lookup, so fonts already cached are still found when no display services
    // are installed.
    if (!g_system || !g_system->CreateFont) return -1;
    SystemFontRequest request = {face, static_cast<uint32_t>(attributes.bits & 0x3f), size};
    SystemFont *font = nullptr;
    // A failure leaves no entry behind, so the next request for the same key tries again.
    if (g_system->CreateFont(&request, &font) != 1 || !font) return -1;
    index = DICT_Add(g_cache, key, nullptr, reinterpret_cast<uintptr_t>(font));
    // Without an entry nothing else would hold the new font, so it is released here and the
    // negative index goes back to the caller.
    if (index < 0 && g_system->ReleaseFont) g_system->ReleaseFont(font);
    return index;
}

SystemFont *HTML_FontAt(int32_t index) {
    uintptr_t data = 0;
    if (!g_cache || index < 0 || DICT_ItemAt(g_cache, index, nullptr, nullptr, &data) != 0)
        return nullptr;
    return reinterpret_cast<SystemFont *>(data);
}

SystemFont *HTML_DefaultFont(const HTMLDocument *) {
    return HTML_FontAt(HTML_GetFontIndex(HTMLFontAttributes{3, 0}, 0));
}

SystemFont *HTML_BaseMonoFont(const HTMLDocument *) {
    return HTML_FontAt(HTML_GetFontIndex(HTMLFontAttributes{3, HTML_STYLE_FIXED}, 0));
}

SystemFont *HTML_ElementFont(const HTMLDocument *document, HTMLElement *element) {
    if (!element || element->type != HTMLElementType::Text) return HTML_DefaultFont(document);
    if (!g_cache || element->text.fontIndex < 0) {
        HTMLFontAttributes attributes = {element->text.font, element->text.style};
        // The underline bit goes into the local copy alone. The element's own style stays as
        // parsed, so a later change of the option needs just a new lookup.
        if ((element->flags & HTML_FLAG_LINK) && HTML_FontOptions.underlineLinks)
            attributes.bits |= HTML_STYLE_UNDERLINE;
        const int32_t index = HTML_GetFontIndex(attributes, 0);
        // An index past what the element holds is looked up each time.
        element->text.fontIndex = index <= INT8_MAX ? static_cast<int8_t>(index) : -1;
        return HTML_FontAt(index);
    }
    return HTML_FontAt(element->text.fontIndex);
}

// The fonts are released before the dictionary goes because HTML_FontAt reads them out of it.
// Indexes handed out earlier mean nothing to a cache made afterwards.
void HTML_FreeFontCache(void) {
    if (!g_cache) return;
    int count = DICT_Count(g_cache);
    for (int i = 0; i < count; i++) {
        SystemFont *font = HTML_FontAt(i);
        if (!font) continue;
        // The record and its width table are ours; the X font stays the
        // display's.
        if (g_system && g_system->ReleaseFont) g_system->ReleaseFont(font);
    }
    DICT_Free(g_cache);
    g_cache = nullptr;
}

void HTML_DigitWidth(int32_t *width) {
    if (!width) return;
    // A font without an X font also yields 20, even when it carries a width table.
    SystemFont *font = HTML_BaseMonoFont(nullptr);
    *width = (font && font->xfont) ? HTML_FontTextWidth(font, "12345678", 8) : 20;
}

int32_t HTML_FontCacheCount(void) { return g_cache ? DICT_Count(g_cache) : 0; }

int32_t HTML_FontAscent(const SystemFont *font) {
    if (!font) return 0;
    if (font->xfont) return font->xfont->ascent;
    // The integer division rounds the part below the baseline down: a height of 14 gives 14 - 2 =
    // 12.
    return font->height - font->height / 5;
}

int32_t HTML_FontTextWidth(SystemFont *font, const char *text, int32_t n) {
    if (!font || !text || n <= 0) return 0;
    if (font->widths) {
        // Read as unsigned so that bytes from 0x80 up index the table at 128-255 and not at
        // negative positions.
        const auto *bytes = reinterpret_cast<const unsigned char *>(text);
        int32_t width = 0;
        for (int32_t i = 0; i < n; i++) width += font->widths[bytes[i]];
        return width;
    }
    if (font->fixed_width > 0) return n * font->fixed_width;
    // Starts at zero, so the width is 0 when no display services can measure the text.
    TextExtent extent = {0, 0};
    if (g_system && g_system->TextExtents) g_system->TextExtents(font, text, n, &extent);
    return extent.width;
}
