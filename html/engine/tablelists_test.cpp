// Lists in table cells: a cell is never narrower than its lists need, so
// that the first word of every item stays beside its bullet or number
// whatever WIDTH the cell asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/engine/composer.h"
#include "html/engine/dump.h"
#include "html/engine/fontcache.h"
#include "html/engine/layout_headless.h"
#include "include/api_ids.h"
#include "include/api_system.h"
#include "runtime/mem.h"
#include "html/engine/tablelayout.h"
#include "runtime/textbuf.h"

namespace {

// A font as tall as screen fonts at 100 dots per inch are: 14 points
// advance 7 pixels and stand 21 high, so a bullet (as wide as its font is
// high) passes the first indent stop and its item's text begins one stop
// further than the item's later lines.
int CreateTallFont(const SystemFontRequest *request, SystemFont **out) {
    if (!request || !out) return RC_BAD_ARGUMENT;
    auto *font = static_cast<SystemFont *>(MEM_Calloc(1, sizeof(SystemFont)));
    if (!font) return RC_FAIL;
    font->flags = static_cast<int16_t>(request->flags & 0x3f);
    font->size = static_cast<int16_t>(request->size);
    font->height = static_cast<int16_t>(request->size * 3 / 20);
    font->fixed_width = static_cast<int16_t>(request->size / 20 > 0 ? request->size / 20 : 1);
    *out = font;
    return 1;
}

int ReleaseTallFont(SystemFont *font) {
    MEM_Free(font);
    return 1;
}

int TallTextExtents(SystemFont *font, const char *, int length, TextExtent *out) {
    out->width = length > 0 ? length * font->fixed_width : 0;
    out->height = font->height;
    return 1;
}

const API_System kTallFonts = {nullptr,         CreateTallFont, ReleaseTallFont,
                               TallTextExtents, nullptr,        nullptr};

struct Laid {
    HTMLLayoutView view = {};
    HTMLMediaObject *media = nullptr;
    Laid(const std::string &html, int32_t width) {
        HTML_SetFontSystem(&kTallFonts);
        TBUF_SetSystem(&kTallFonts);
        media = HTML_BuildAndLayout(html.data(), html.size(), "http://host/", html.size(), width, 0,
                                    &view);
    }
    ~Laid() {
        HTML_FreeDocument(media);
        HTML_FreeFontCache();
        HTML_SetFontSystem(nullptr);
        TBUF_SetSystem(nullptr);
    }
    HTMLDocument *document() const { return media->composer->document; }
};

bool SameLine(const RECT &a, const RECT &b) { return a.top < b.bottom && b.top < a.bottom; }

// Every item's marker (a bullet, or the number of an ordered list) and
// the first word after it share a line, the word right of the marker; no
// text leaves its cell. Answers the number of items seen.
int ExpectItemsBesideTheirMarkers(const Laid &laid, const std::string &name) {
    HTMLDocument *document = laid.document();
    int items = 0;
    std::vector<HTMLElement *> cells;
    for (HTMLElement *e = HTML_FirstElement(document->elements); e; e = e->next) {
        if (e->type == HTMLElementType::BeginCell) cells.push_back(e);
        if (e->type == HTMLElementType::EndCell && !cells.empty()) cells.pop_back();
        if (e->type == HTMLElementType::Text && !cells.empty() &&
            cells.back()->cell.columnEnd - cells.back()->cell.firstColumn == 1) {
            const RECT &cell = cells.back()->rect;
            EXPECT_TRUE(e->rect.left >= cell.left && e->rect.right <= cell.right)
                << name << ": " << HTML_DescribeElement(document, e, false) << " [" << e->rect.left
                << "," << e->rect.right << "] outside its cell [" << cell.left << "," << cell.right
                << "]";
        }
        if (e->type != HTMLElementType::OpenListItem) continue;
        HTMLElement *marker = e->prev;
        HTMLElement *word = e->next;
        while (word && word->type != HTMLElementType::Text) word = word->next;
        if (!marker || !word) continue;
        items++;
        EXPECT_TRUE(SameLine(marker->rect, word->rect) && word->rect.left >= marker->rect.right)
            << name << ": " << HTML_DescribeElement(document, word, false) << " at ["
            << word->rect.left << "," << word->rect.right << "]x[" << word->rect.top << ","
            << word->rect.bottom << "], its marker "
            << HTML_DescribeElement(document, marker, false) << " at [" << marker->rect.left << ","
            << marker->rect.right << "]x[" << marker->rect.top << "," << marker->rect.bottom << "]";
    }
    return items;
}

TEST(TableLists, ACellHoldsItsListsIndentAndWidestFirstWord) {
    // Cells whose WIDTH leaves less room than their lists need, beside
    // cells that want all the room.
    const std::string nav = "<b>Navigation</b><ul><li>Pictures<li>Form<li>Big text</ul>";
    const std::string main =
        "a long line of text that wants every pixel of the window and more than it has";
    struct Case {
        const char *name;
        std::string html;
    } cases[] = {
        {"percent cell", "<table width=100% border=1><tr><td width=\"20%\">" + nav + "</td><td>" +
                             main + "</td></tr></table>"},
        {"pixel cell",
         "<table><tr><td width=10>" + nav + "</td><td width=900>" + main + "</td></tr></table>"},
        {"nested and ordered",
         "<table width=100% cellpadding=4><tr><td width=\"15%\"><ol><li>One<li>Twelve"
         "<ul><li>Nested<li>deeper words</ul></ol><dl><dt>term<dd>definition</dl>"
         "<ul><li><b>Bold</b>faced</ul></td><td width=\"85%\">" +
             main + "</td></tr></table>"},
        {"table in a cell",
         "<table width=100%><tr><td width=\"30%\"><table width=\"50%\"><tr><td>" + nav +
             "</td></tr></table></td><td>" + main + "</td></tr></table>"},
    };
    for (const Case &c : cases) {
        for (int32_t width : {700, 400, 1200}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << width);
            Laid laid(c.html, width);
            ASSERT_NE(laid.media, nullptr);
            EXPECT_GE(ExpectItemsBesideTheirMarkers(laid, c.name), 3);
        }
    }
}

}  // namespace
