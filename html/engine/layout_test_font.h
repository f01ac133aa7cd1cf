// A deterministic font for layout tests, behind API_System: every character
// advances decipoints / 20 pixels, the ascent is decipoints / 10 and the
// descent decipoints / 40, so a size-3 body font at the default text size
// (14 points) is 7 wide, 14 up and 3 down.
#pragma once

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>

#include "html/engine/fontcache.h"
#include "runtime/textbuf.h"
#include "include/api_ids.h"

namespace layout_test {

inline int &CreatedFonts() {
    static int created = 0;
    return created;
}

inline int Advance(int decipoints) { return decipoints / 20; }
inline int Ascent(int decipoints) { return decipoints / 10; }
inline int Descent(int decipoints) { return decipoints / 40; }

inline int CreateFont(const SystemFontRequest *request, SystemFont **out) {
    if (!request || !out) return RC_BAD_ARGUMENT;
    auto *font = static_cast<SystemFont *>(std::calloc(1, sizeof(SystemFont)));
    auto *xfont = static_cast<XFontStruct *>(std::calloc(1, sizeof(XFontStruct)));
    auto *widths = static_cast<int16_t *>(std::calloc(256, sizeof(int16_t)));
    for (int c = 0; c < 256; c++) widths[c] = static_cast<int16_t>(Advance(request->size));
    xfont->ascent = Ascent(request->size);
    xfont->descent = Descent(request->size);
    font->flags = static_cast<int16_t>(request->flags);
    font->size = static_cast<int16_t>(request->size);
    font->height = static_cast<int16_t>(xfont->ascent + xfont->descent);
    font->widths = widths;
    font->xfont = xfont;
    CreatedFonts()++;
    *out = font;
    return 1;
}

inline int ReleaseFont(SystemFont *font) {
    if (!font) return RC_BAD_ARGUMENT;
    std::free(font->widths);
    std::free(font->xfont);
    std::free(font);
    return 1;
}

inline int TextExtents(SystemFont *font, const char *, int length, TextExtent *out) {
    out->width = font && font->widths ? length * font->widths[static_cast<unsigned char>('a')] : 0;
    out->height = font ? font->height : 0;
    return 1;
}

inline const API_System *System() {
    static const API_System table = {nullptr,     CreateFont, ReleaseFont,
                                     TextExtents, nullptr,    nullptr};
    return &table;
}

// Installs the font for the life of a test and empties the cache after it.
struct ScopedFont {
    ScopedFont() {
        HTML_SetFontSystem(System());
        TBUF_SetSystem(System());
    }
    ~ScopedFont() {
        HTML_FreeFontCache();
        HTML_SetFontSystem(nullptr);
        TBUF_SetSystem(nullptr);
    }
};

}  // namespace layout_test
