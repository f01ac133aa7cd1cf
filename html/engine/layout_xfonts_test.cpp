// Layout on the X server's own fonts: a private Xvfb, fonts opened by name
// and measured from their per-character metrics. The engine stays free of
// X: the X library is opened at run time by this test alone.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "html/engine/build_test_support.h"
#include "html/engine/fontcache.h"
#include "html/engine/layout.h"
#include "runtime/textbuf.h"
#include "testing/xserver.h"

namespace {

// The few X calls the test makes, from the library opened at run time.
struct X {
    void *library = nullptr;
    Display *(*OpenDisplay)(const char *) = nullptr;
    int (*CloseDisplay)(Display *) = nullptr;
    XFontStruct *(*LoadQueryFont)(Display *, const char *) = nullptr;
    int (*FreeFont)(Display *, XFontStruct *) = nullptr;
    int (*TextWidth)(XFontStruct *, const char *, int) = nullptr;
    Display *display = nullptr;
    // Holds each font CreateFont loads, including repeated loads of the fallback; the destructor
    // frees them, not ReleaseFont.
    std::vector<XFontStruct *> fonts;

    // Returns false if the library, one of the five functions or the display can't be had. The
    // destructor is still fine to run then, as the font list is empty and the display null.
    bool Open(const std::string &name) {
        library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!library) return false;
        OpenDisplay = reinterpret_cast<decltype(OpenDisplay)>(dlsym(library, "XOpenDisplay"));
        CloseDisplay = reinterpret_cast<decltype(CloseDisplay)>(dlsym(library, "XCloseDisplay"));
        LoadQueryFont = reinterpret_cast<decltype(LoadQueryFont)>(dlsym(library, "XLoadQueryFont"));
        FreeFont = reinterpret_cast<decltype(FreeFont)>(dlsym(library, "XFreeFont"));
        TextWidth = reinterpret_cast<decltype(TextWidth)>(dlsym(library, "XTextWidth"));
        if (!OpenDisplay || !CloseDisplay || !LoadQueryFont || !FreeFont || !TextWidth)
            return false;
        display = OpenDisplay(name.c_str());
        return display != nullptr;
    }
    ~X() {
        // Fonts are freed through the display, so this must come before it is closed.
        for (XFontStruct *font : fonts) FreeFont(display, font);
        if (display) CloseDisplay(display);
        // The library stays loaded: its exit handlers may still run.
    }
};
// The font callbacks get no context argument, so they reach the open display through this pointer.
// It must be set before the engine asks for a font.
X *g_x = nullptr;

// Maps a face name, in any letter case, to a family name on the server. Other names fall to the
// last family: "Helvetica" gives "helvetica", "Times" gives "new century schoolbook". The face
// must not be null.
const char *Family(const char *face) {
    std::string lower(face);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "courier") return "courier";
    if (lower == "helvetica") return "helvetica";
    return "new century schoolbook";
}

// Loads a server font by its full name and copies its metrics. Bold Helvetica at 140 decipoints
// asks for "-adobe-helvetica-bold-r-normal--*-140-75-75-*-*-iso8859-1". On failure it returns -1
// and leaves out untouched.
int CreateFont(const SystemFontRequest *request, SystemFont **out) {
    const char *family = Family(request->family);
    // Picks the slant letter below: this family's sloped fonts are named "i" for italic, the other
    // two families' "o" for oblique.
    bool upright = std::string(family) == "new century schoolbook";
    char name[256];
    std::snprintf(name, sizeof name, "-adobe-%s-%s-%s-normal--*-%d-75-75-*-*-iso8859-1", family,
                  (request->flags & FONT_BOLD) ? "bold" : "medium",
                  (request->flags & FONT_ITALIC) ? (upright ? "i" : "o") : "r", request->size);
    XFontStruct *xfont = g_x->LoadQueryFont(g_x->display, name);
    // A server without the named font can still supply its general one, so layout goes on with
    // other metrics.
    if (!xfont) xfont = g_x->LoadQueryFont(g_x->display, "fixed");
    if (!xfont) return -1;
    g_x->fonts.push_back(xfont);
    auto *font = static_cast<SystemFont *>(std::calloc(1, sizeof(SystemFont)));
    font->flags = static_cast<int16_t>(request->flags);
    font->size = static_cast<int16_t>(request->size);
    font->height = static_cast<int16_t>(xfont->ascent + xfont->descent);
    font->xfont = xfont;
    font->fixed_width = xfont->max_bounds.width;
    // Xlib leaves per_char null when all characters share the same metrics; widths then stays null
    // and fixed_width carries the advance.
    if (xfont->per_char) {
        font->widths = static_cast<int16_t *>(std::calloc(256, sizeof(int16_t)));
        // The per_char array starts at the font's first character, not at 0: with a first
        // character of 32, 'A' (65) reads entry 33. Codes outside the range get width 0.
        unsigned first = xfont->min_char_or_byte2, last = xfont->max_char_or_byte2;
        for (unsigned c = 0; c < 256; c++)
            font->widths[c] = c >= first && c <= last ? xfont->per_char[c - first].width : 0;
    }
    *out = font;
    return 1;
}

// Leaves the X font alone, since the list in X still owns it. A null widths is fine for free.
int ReleaseFont(SystemFont *font) {
    std::free(font->widths);
    std::free(font);
    return 1;
}

// Uses the same Xlib call that the test later compares against the laid-out rectangles.
int TextExtents(SystemFont *font, const char *text, int length, TextExtent *out) {
    out->width = g_x->TextWidth(font->xfont, text, length);
    out->height = font->height;
    return 1;
}

const API_System kSystem = {nullptr, CreateFont, ReleaseFont, TextExtents, nullptr, nullptr};

// Each round mixes weights, slants, faces and sizes, so that lines hold fonts of different heights
// and the cache has to make several.
std::string Page() {
    std::string html = "<title>Fonts</title><h1>A heading in the heading face</h1>\n";
    for (int i = 0; i < 12; i++) {
        html +=
            "<p>Proportional text <b>in bold</b>, <i>in italics</i> and <tt>monospace</tt> "
            "runs on lines of one baseline; <a href=\"x\">a link</a> with "
            "<font size=6>larger</font> and <font size=1>smaller</font> words. ";
        html += "<ul><li>an item of a list<li>another item</ul><pre>pre   formatted\ttext</pre>\n";
    }
    return html;
}

// The view points into the document that built owns, so the two are kept together.
struct Laid {
    std::unique_ptr<BuiltDocument> built;
    HTMLLayoutView view = {};
};

// The chunk is the block size in which the page is fed to the builder; a value above the page's
// length delivers it whole.
void LayOut(Laid &laid, size_t chunk) {
    laid.built = BuildHtml(Page(), chunk);
    laid.view.document = laid.built->document();
    laid.view.contentRect = RECT{0, 500, 0, 400};
    laid.view.marginWidth = 8;
    HTML_Reformat(&laid.view);
}

}  // namespace

TEST(LayoutOnXFonts, TextIsMeasuredAsTheServerDrawsItAndStaysInItsLines) {
    testsupport::XServer server({"-screen", "0", "800x600x24"});
    // Without a server there is nothing to measure, so the test is skipped, not failed.
    if (server.name().empty()) GTEST_SKIP() << "Xvfb is needed";
    // Declared after the server and before the documents, so on return the documents go first,
    // then the display closes, then the server ends.
    X x;
    ASSERT_TRUE(x.Open(server.name())) << "no display " << server.name();
    g_x = &x;
    HTML_SetFontSystem(&kSystem);
    TBUF_SetSystem(&kSystem);

    Laid laid;
    LayOut(laid, 1 << 20);
    HTMLDocument *d = laid.view.document;
    ASSERT_GT(d->lineCount, 20);
    int texts = 0;
    for (int i = 0; i < d->lineCount; i++) {
        const HTMLLineEnds line = HTML_LineAt(d, i);
        if (i > 0) {
            // Lines may have a gap between them but must not overlap.
            EXPECT_GE(line.top, d->lines[i - 1].bottom);
        }
        for (HTMLElement *e = line.first; e; e = e->next) {
            if (e->type == HTMLElementType::Text && e->textLength > 0) {
                SystemFont *font = HTML_ElementFont(d, e);
                ASSERT_NE(font, nullptr);
                const char *text = HTML_TextAt(d, e->textOffset);
                // The laid-out width must equal Xlib's own measure of the same characters, to the
                // pixel.
                EXPECT_EQ(e->rect.right - e->rect.left,
                          x.TextWidth(font->xfont, text, e->textLength));
                // The content is 500 wide with a margin of 8, so text must end by 492.
                EXPECT_LE(e->rect.right, 500 - 8);
                EXPECT_GE(e->rect.top, line.top);
                EXPECT_LE(e->rect.bottom, line.bottom);
                // The baseline lies one ascent below the top of the text's rectangle, whatever the
                // font size.
                EXPECT_EQ(HTML_Baseline(e) - e->rect.top, font->xfont->ascent);
                texts++;
            }
            // The next pointer runs on into the following line, so the walk stops after this
            // line's last element.
            if (e == line.last) break;
        }
    }
    // Shows that the checks inside the loop really ran on plenty of text.
    EXPECT_GT(texts, 100);
    // Real fonts of several faces and sizes were made: the body face is
    // proportional, the monospace one is not.
    EXPECT_GE(HTML_FontCacheCount(), 5);
    SystemFont *body = HTML_DefaultFont(d);
    SystemFont *mono = HTML_BaseMonoFont(d);
    ASSERT_TRUE(body && body->widths && mono);
    EXPECT_LT(body->widths[static_cast<unsigned char>('i')],
              body->widths[static_cast<unsigned char>('m')]);
    // Measured through Xlib, because a font with uniform metrics may have no widths table.
    EXPECT_EQ(x.TextWidth(mono->xfont, "i", 1), x.TextWidth(mono->xfont, "m", 1));

    // The page arriving in small blocks ends with the same lines.
    Laid chunked;
    chunked.built = nullptr;
    {
        std::string html = Page();
        // Blocks of 97 bytes cut through the markup: the first one ends on the opening bracket of
        // the first italic tag.
        chunked.built = BuildHtml(html, 97);
        chunked.view.document = chunked.built->document();
        chunked.view.contentRect = RECT{0, 500, 0, 400};
        chunked.view.marginWidth = 8;
        HTML_Reformat(&chunked.view);
    }
    // Must hold before the loop, which indexes both line arrays with one count.
    ASSERT_EQ(chunked.view.document->lineCount, d->lineCount);
    for (int i = 0; i < d->lineCount; i++) {
        EXPECT_EQ(chunked.view.document->lines[i].top, d->lines[i].top);
        EXPECT_EQ(chunked.view.document->lines[i].bottom, d->lines[i].bottom);
    }

    // The cache is emptied while the font system that made its fonts is still installed. The X
    // fonts stay open until x is destroyed.
    HTML_FreeFontCache();
    HTML_SetFontSystem(nullptr);
    TBUF_SetSystem(nullptr);
    g_x = nullptr;
}
