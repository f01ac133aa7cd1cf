// Line breaking of long texts without blanks: many such runs on one line
// make the measurer's memo grow while a run of the line is being measured.
// Boxes of hostile sizes and numbers keep the positions in range.
#include <gtest/gtest.h>

#include <string>

#include "html/engine/composer.h"
#include "html/engine/fontcache.h"
#include "html/engine/layout.h"
#include "html/engine/layout_headless.h"
#include "runtime/textbuf.h"

namespace {

// `runs` alternating italic and bold runs of `length` w's with no blank
// between them: one word the width of them all.
std::string LongWordPage(int runs, int length) {
    std::string html = "<p>";
    for (int i = 0; i < runs; i++) {
        const char *tag = i % 2 ? "b" : "i";
        html += std::string("<") + tag + ">" + std::string(length, 'w') + "</" + tag + ">";
    }
    return html;
}

struct Laid {
    HTMLLayoutView view = {};
    HTMLMediaObject *media = nullptr;
    Laid(const std::string &html, int32_t width, size_t block) {
        HTML_SetFontSystem(HTML_HeadlessFontSystem());
        TBUF_SetSystem(HTML_HeadlessFontSystem());
        media = HTML_BuildAndLayout(html.data(), html.size(), "file:///t.html", block, width,
                                    block != 0, &view);
    }
    ~Laid() {
        HTML_FreeDocument(media);
        HTML_FreeFontCache();
    }
    HTMLDocument *document() const { return media->composer->document; }
};

TEST(LineBreaking, AWordOfManyLongRunsLaysOutOnItsOwnLine) {
    // The memo of long texts grows at its 32nd, 64th ... entry; the runs
    // measured when it does must keep what they learnt. Laid out whole (a
    // file, a page from the cache), in blocks as it arrives, and again at
    // another width as after a resize.
    for (int runs : {31, 32, 40, 70, 130}) {
        for (size_t block : {size_t{0}, size_t{1000}}) {
            SCOPED_TRACE(testing::Message() << runs << " runs, block " << block);
            Laid laid(LongWordPage(runs, 300), 700, block);
            ASSERT_NE(laid.media, nullptr);
            for (int32_t width : {700, 1, 5000}) {
                laid.view.contentRect.right = width;
                HTML_ReformatAll(&laid.view);
                HTMLDocument *document = laid.document();
                // The runs make one word: they follow each other on one
                // line, each as wide as its text (7 pixels a character).
                int32_t x = -1, top = 0, count = 0, lines = 0;
                for (HTMLElement *e = HTML_FirstElement(document->elements); e; e = e->next) {
                    if (e->type != HTMLElementType::Text) continue;
                    if (count == 0) top = e->rect.top;
                    EXPECT_EQ(e->rect.right - e->rect.left, e->textLength * 7) << count;
                    if (x >= 0) {
                        EXPECT_EQ(e->rect.left, x) << count;
                    }
                    EXPECT_EQ(e->rect.top, top) << count;
                    x = e->rect.right;
                    count++;
                }
                for (int32_t i = 0; i < document->lineCount; i++)
                    if (document->lines[i].bottom > document->lines[i].top) lines++;
                EXPECT_EQ(count, runs);
                EXPECT_EQ(lines, 1);
            }
        }
    }
}

TEST(LineLayoutHostile, CountlessHugeBoxesKeepTheirPositionsInRange) {
    struct Case {
        const char *name;
        std::string html;
        int32_t naturalWidth, naturalHeight;  // of every picture, 0: none
    } cases[] = {
        // One line of pictures as wide as an attribute can make them.
        {"wide",
         "<pre>" +
             [] {
                 std::string s;
                 for (int i = 0; i < 40000; i++) s += "<img src=x width=65535 height=1>";
                 return s;
             }(),
         0, 0},
        // Lines of pictures as tall as an attribute can make them.
        {"tall",
         [] {
             std::string s;
             for (int i = 0; i < 33000; i++) s += "<img src=x width=1 height=65535><br>";
             return s;
         }(),
         0, 0},
        // A tall picture scaled to thousands of percent of a cell measured
        // on one line.
        {"scaled", "<table><tr><td><img src=x width=2560%></td></tr></table>", 10, 5000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Laid laid(c.html, 700, 0);
        ASSERT_NE(laid.media, nullptr);
        HTMLDocument *document = laid.document();
        for (HTMLObjectSlot *slot = document->objects; c.naturalWidth && slot; slot = slot->next) {
            slot->width = c.naturalWidth;
            slot->height = c.naturalHeight;
            slot->state = 8;
        }
        HTML_ReformatAll(&laid.view);
        int images = 0;
        for (HTMLElement *e = HTML_FirstElement(document->elements); e; e = e->next) {
            if (e->type != HTMLElementType::Image) continue;
            images++;
            EXPECT_TRUE(e->rect.left >= 0 && e->rect.right > e->rect.left && e->rect.top >= 0 &&
                        e->rect.bottom > e->rect.top)
                << "picture " << images << " at [" << e->rect.left << "," << e->rect.right << "]x["
                << e->rect.top << "," << e->rect.bottom << "]";
            if (HasFailure()) break;
        }
        EXPECT_GT(images, 0);
        EXPECT_GT(document->width, 0);
        EXPECT_GT(document->height, 0);
    }
}

}  // namespace
