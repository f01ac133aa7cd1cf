// Line layout, line breaking, alignment and floats, with a font of fixed
// advance: the body font is 7 wide, 14 up and 3 down (17 high), the size-5
// font 12 wide, 24 up and 6 down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "html/engine/boxes.h"
#include "html/engine/fontcache.h"
#include "html/engine/layout.h"
#include "html/engine/layout_test_doc.h"
#include "html/engine/layout_test_font.h"
#include "html/engine/layout_headless.h"
#include "html/engine/builder.h"
#include "html/engine/composer.h"
#include "html/engine/dtd.h"
#include "html/engine/parser.h"
#include "html/engine/plaintext.h"
#include "runtime/bytebuf.h"

using layout_test::ScopedFont;
using layout_test::TestDocument;

namespace {

constexpr int kBodyHeight = 17;
constexpr int kPreHeight = 15;  // monospace size 3: 6 wide, 12 up, 3 down

// Joins the text of the elements from `line.first` through `line.last`, both included. Images,
// breaks and other kinds add nothing, and a text split by line breaking adds just the piece on
// this line.
std::string LineText(HTMLDocument *document, const HTMLLineEnds &line) {
    std::string text;
    for (HTMLElement *element = line.first; element; element = element->next) {
        if (element->type == HTMLElementType::Text)
            text.append(HTML_TextAt(document, element->textOffset), element->textLength);
        if (element == line.last) break;
    }
    return text;
}

// One string for each stored line, in order. Pieces lying side by side are joined, so two
// documents split at different places still compare equal when their lines read the same.
std::vector<std::string> Lines(TestDocument &t) {
    std::vector<std::string> lines;
    for (int i = 0; i < t.document->lineCount; i++)
        lines.push_back(LineText(t.document, HTML_LineAt(t.document, i)));
    return lines;
}

// A mixed document: wrapped paragraphs in two sizes, blank lines, lists
// with bullets, preformatted text, rules, inline and floating images and
// centred text. `grow` is called after every element with whether the
// element may still grow (the composer's last Text does).
template <class Grow>
void BuildMixed(TestDocument &t, Grow grow) {
    // The fixed seed makes two calls build the same document, which the comparison of a one-shot
    // and a chunked load depends on. Adding or reordering a draw changes everything built after
    // it.
    std::mt19937 random(7);
    auto words = [&](int n) {
        // Words of 1 to 9 equal letters, each followed by a blank. The trailing blank keeps the
        // last word from joining the first word of the next text.
        std::string text;
        for (int i = 0; i < n; i++) {
            int length = 1 + random() % 9;
            text.append(length, static_cast<char>('a' + random() % 26));
            text += ' ';
        }
        return text;
    };
    // Sixty blocks run kinds 0 to 3 eight times and kinds 4 to 7 seven times. That makes 40 + 112
    // + 56 + 8 + 28 + 21 + 21 + 21 = 307 calls of `grow`, a number the chunked test relies on.
    for (int block = 0; block < 60; block++) {
        switch (block % 8) {
        case 0:
            // The third of the four texts has size 5, so lines mix two heights and two baselines.
            for (int i = 0; i < 4; i++)
                grow(t.Text(words(5 + random() % 30), HTML_CLASS_BODY, i == 2 ? 5 : 0));
            grow(t.VerticalTab(1));
            break;
        case 1:
            grow(t.Add(HTMLElementType::BeginList));
            for (int i = 0; i < 3; i++) {
                grow(t.Add(HTMLElementType::Bullet));
                grow(t.Add(HTMLElementType::OpenListItem));
                grow(t.Text(words(3 + random() % 20)));
                grow(t.Add(HTMLElementType::CloseListItem));
            }
            grow(t.Add(HTMLElementType::EndList));
            break;
        case 2:
            for (int i = 0; i < 3; i++) {
                grow(t.Text(words(4 + random() % 12), HTML_CLASS_PRE));
                grow(t.Add(HTMLElementType::NewLine, HTML_CLASS_PRE));
            }
            // The line has just been ended by the loop, so this NewLine stands on an empty
            // preformatted line and makes a blank one.
            grow(t.Add(HTMLElementType::NewLine, HTML_CLASS_PRE));
            break;
        case 3:
            grow(t.Rule());
            break;
        case 4:
            grow(t.Text(words(6)));
            grow(t.Image(8, 30 + block, 20));
            grow(t.Text(words(10)));
            grow(t.Add(HTMLElementType::LineBreak));
            break;
        case 5:
            // Blocks 5, 21, 37 and 53 float to the left, blocks 13, 29 and 45 to the right.
            grow(t.Image(8, 60, 50, block % 16 == 5 ? HTML_ALIGN_LEFT : HTML_ALIGN_RIGHT));
            grow(t.Text(words(40)));
            // Moves below the float, so that the next block does not start beside it.
            grow(t.Add(HTMLElementType::BrClearAll));
            break;
        case 6:
            grow(t.Add(HTMLElementType::BeginCenter));
            grow(t.Text(words(15)));
            grow(t.Add(HTMLElementType::EndCenter));
            break;
        default:
            // Seventy letters at 7 each take 490 pixels, more than the 400 of a default test
            // document, so this word has to overflow its line.
            grow(t.Text(std::string(70, 'w') + " " + words(8)));
            grow(t.Add(HTMLElementType::LineBreak));
            grow(t.Add(HTMLElementType::LineBreak));
            break;
        }
    }
    // Marks the document as complete. Without it the last text counts as still arriving, and its
    // unfinished last word stays out of the layout.
    t.Finish();
}

// The result of a layout as plain integers, so that two layouts compare with a single equality and
// a mismatch prints its values.
struct Snapshot {
    std::vector<std::vector<int>> lines;
    std::vector<std::vector<int>> rects;
    int width, height;
};

// A line row holds type and text offset of the first element, the same of the last, then top and
// bottom at indexes 4 and 5. An element row holds type, text range, box and baseline. The random
// document test reads the line rows by index, so their order matters.
Snapshot Take(TestDocument &t) {
    Snapshot s;
    HTMLDocument *d = t.document;
    for (int i = 0; i < d->lineCount; i++) {
        const HTMLLineEnds line = HTML_LineAt(d, i);
        // Serial numbers depend on when splits were made; the text does not.
        s.lines.push_back({static_cast<int>(line.first->type), HTML_TextOffsetOf(line.first),
                           static_cast<int>(line.last->type), HTML_TextOffsetOf(line.last),
                           line.top, line.bottom});
    }
    for (HTMLElement *e = HTML_FirstElement(d->elements); e; e = e->next)
        s.rects.push_back({static_cast<int>(e->type), e->textOffset, e->textLength, e->rect.left,
                           e->rect.right, e->rect.top, e->rect.bottom, HTML_Baseline(e)});
    s.width = d->width;
    s.height = d->height;
    return s;
}

}  // namespace

// Builds one document twice, once laid out at the end and once laid out after each element, and
// expects identical lines, boxes and extent. It covers the resumption of a run: the last line is
// redone while the lines before it are kept.
TEST(LineLayout, ChunkedLoadGivesTheLinesOfAOneShotLoad) {
    ScopedFont font;
    TestDocument oneShot;
    BuildMixed(oneShot, [](HTMLElement *) {});
    ASSERT_EQ(oneShot.Layout(), 0);

    TestDocument chunked;
    int runs = 0;
    BuildMixed(chunked, [&](HTMLElement *element) {
        // Text arrives in two pieces; a run sees each state. Its words
        // laid out so far may have been broken off: the rest grows in the
        // last piece, as the composer grows it.
        if (element->type == HTMLElementType::Text && element->textLength > 1) {
            // The end is noted before the cut, because layout may split the element. With 150
            // bytes at offset 1000, the first run sees 75 bytes; if it breaks them at 1057, the
            // last element starts there and grows to 1150 - 1057 = 93 bytes.
            int32_t end = element->textOffset + element->textLength;
            element->textLength = element->textLength / 2;
            chunked.Layout();
            HTMLElement *tail = HTML_LastElement(chunked.document->elements);
            tail->textLength = static_cast<uint16_t>(end - tail->textOffset);
        }
        chunked.Layout();
        runs++;
    });
    ASSERT_EQ(chunked.Layout(), 0);
    // The build makes 307 calls, one run each; a lower count would mean that the document had lost
    // its variety.
    ASSERT_GT(runs, 300);

    Snapshot a = Take(oneShot), b = Take(chunked);
    EXPECT_GT(a.lines.size(), 100u);
    EXPECT_EQ(a.lines, b.lines);
    EXPECT_EQ(a.rects, b.rects);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    // `lastLine` is the index of the last line that need not be formatted again. In a finished
    // document that is the last stored line.
    EXPECT_EQ(oneShot.document->lastLine, oneShot.document->lineCount - 1);

    // The extent kept line by line is the largest right and bottom of all.
    int width = 0, height = 0;
    for (HTMLElement *e = HTML_FirstElement(chunked.document->elements); e; e = e->next) {
        width = std::max(width, e->rect.right);
        height = std::max(height, e->rect.bottom);
    }
    EXPECT_EQ(chunked.document->width, width);
    EXPECT_EQ(chunked.document->height, height);
}

// Checks rules that hold at any width rather than exact positions: lines do not overlap, and
// wrapping text passes the right edge just where it has no blank to break at.
TEST(LineLayout, LinesGoDownAndOnlyForcedWordsPassTheWidth) {
    ScopedFont font;
    // With an advance of 7 these widths hold 21, 47 and 91 characters, so the word of 70 letters
    // overflows the first two and fits the third.
    for (int width : {150, 333, 640}) {
        TestDocument t(width);
        BuildMixed(t, [](HTMLElement *) {});
        t.Layout();
        HTMLDocument *d = t.document;
        ASSERT_GT(d->lineCount, 10);
        for (int i = 0; i < d->lineCount; i++) {
            const HTMLLineEnds line = HTML_LineAt(d, i);
            if (i > 0) {
                // A gap between lines is allowed, an overlap is not, hence the comparison by
                // greater or equal.
                EXPECT_GE(line.top, d->lines[i - 1].bottom) << "line " << i;
            }
            EXPECT_GE(line.bottom, line.top);
            for (HTMLElement *e = line.first; e; e = e->next) {
                // Preformatted text is exempt, since it breaks at its newlines and not at the
                // width.
                if (e->type == HTMLElementType::Text && e->styleClass != HTML_CLASS_PRE &&
                    e->rect.right > width) {
                    // Only a word that has no blank to break at may overflow.
                    std::string text(HTML_TextAt(d, e->textOffset), e->textLength);
                    while (!text.empty() && text.back() == ' ') text.pop_back();
                    // Trailing blanks are removed first, because the blank at which a line breaks
                    // stays on that line and may hang over the edge.
                    EXPECT_EQ(text.find(' '), std::string::npos)
                        << "width " << width << " line " << i << ": " << text;
                }
                if (e == line.last) break;
            }
        }
        EXPECT_GE(d->height, d->lines[d->lineCount - 1].bottom);
    }
}

TEST(LineLayout, DocumentOfOneElementShowsOnlyItsCompleteWords) {
    ScopedFont font;
    TestDocument t;
    HTMLElement *text = t.Text("still arriving");
    EXPECT_EQ(t.Layout(), 0);
    // "still " is shown on a line formatted again when more arrives.
    EXPECT_EQ(t.document->lastLine, -1);
    ASSERT_EQ(t.document->lineCount, 1);
    // The box covers "still ", 6 bytes at 7 pixels, while the element keeps its 14 bytes. The
    // unfinished word is thus held back without splitting the element.
    EXPECT_EQ(text->rect.right - text->rect.left, 6 * 7);
    EXPECT_EQ(text->textLength, 14);
    EXPECT_EQ(t.document->width, text->rect.right);
    EXPECT_EQ(t.document->height, kBodyHeight);

    // A word with no blank after it yet is not shown.
    TestDocument word;
    word.Text("arriving");
    EXPECT_EQ(word.Layout(), 0);
    EXPECT_EQ(word.document->lineCount, 0);
    EXPECT_EQ(word.document->width, 0);
    EXPECT_EQ(word.document->height, 0);
}

// A blank line is 16 high whatever the font: after a 17 high body line the next text starts at 33,
// after a 15 high preformatted line at 31. Requests for vertical space count the blank lines
// already there.
TEST(LineLayout, BlankLinesFromNewLinesBreaksAndVerticalTabs) {
    ScopedFont font;
    struct Case {
        const char *name;
        void (*build)(TestDocument &);
        // The expected top of each stored line, including blank lines and the line of a vertical
        // tab itself.
        std::vector<int> tops;
        int lastHeight = kBodyHeight;
    };
    const Case cases[] = {
        {"NewLine on an empty line of wrapping text adds nothing",
         [](TestDocument &t) {
             t.Text("abc");
             t.Add(HTMLElementType::NewLine);
             t.Add(HTMLElementType::NewLine);
             t.Text("def");
         },
         {0, 17}},
        {"NewLine on an empty line of preformatted text is a blank line",
         [](TestDocument &t) {
             t.Text("abc", HTML_CLASS_PRE);
             t.Add(HTMLElementType::NewLine, HTML_CLASS_PRE);
             t.Add(HTMLElementType::NewLine, HTML_CLASS_PRE);
             t.Text("def", HTML_CLASS_PRE);
         },
         {0, 15, 31},
         kPreHeight},
        {"two line breaks after text give one blank line",
         [](TestDocument &t) {
             t.Text("abc");
             t.Add(HTMLElementType::LineBreak);
             t.Add(HTMLElementType::LineBreak);
             t.Text("def");
         },
         {0, 17, 33}},
        {"a vertical tab after a blank line adds only what is missing",
         [](TestDocument &t) {
             t.Text("abc");
             t.Add(HTMLElementType::LineBreak);
             t.Add(HTMLElementType::LineBreak);
             t.VerticalTab(2);
             t.Text("def");
         },
         {0, 17, 33, 49}},
        {"a vertical tab at the top of the document adds nothing",
         [](TestDocument &t) {
             t.VerticalTab(2);
             t.Text("def");
         },
         {0, 0}},
    };
    // The tab case with two units shows the sum: text ends at 17, the two breaks leave one blank
    // line to 33, and the tab adds just the second unit, to 49. At the top of the document the
    // tab's line has no height, so both tops are 0.
    for (const Case &c : cases) {
        TestDocument t;
        c.build(t);
        t.Finish();
        t.Layout();
        std::vector<int> tops;
        for (int i = 0; i < t.document->lineCount; i++) tops.push_back(t.document->lines[i].top);
        EXPECT_EQ(tops, c.tops) << c.name;
        // The last line has no following top to reveal its height, so its bottom is checked
        // separately.
        EXPECT_EQ(t.document->lines[t.document->lineCount - 1].bottom, c.tops.back() + c.lastHeight)
            << c.name;
    }
}

// The composer keeps a run of like vertical spaces as one element that
// stands for them all: laid out and written as text, it must give what the
// run gives, wherever the run stands.
TEST(LineLayout, AMergedRunOfVerticalSpacesIsTheRunItStandsFor) {
    ScopedFont font;
    struct Case {
        const char *name;
        void (*before)(TestDocument &);
        // `count` is the number of units each vertical tab asks for, `spaces` the number of tabs
        // in the run.
        uint8_t count;
        int spaces;
    };
    const Case cases[] = {
        {"at the top", [](TestDocument &) {}, 1, 3},
        {"after text", [](TestDocument &t) { t.Text("abc"); }, 1, 3},
        {"after text, two units each", [](TestDocument &t) { t.Text("abc"); }, 2, 2},
        {"after a blank line",
         [](TestDocument &t) {
             t.Text("abc");
             t.Add(HTMLElementType::LineBreak);
             t.Add(HTMLElementType::LineBreak);
         },
         2, 4},
        {"after a rule",
         [](TestDocument &t) {
             t.Text("abc");
             t.Rule();
         },
         1, 2},
        {"after a floating image",
         [](TestDocument &t) {
             t.Image(7, 40, 60, HTML_ALIGN_LEFT);
             t.Text("abc");
         },
         1, 3},
    };
    for (const Case &c : cases) {
        struct Result {
            std::vector<RECT> rects;
            int32_t height;
            std::string text;
        } results[2];
        // Pass 0 builds the run as separate elements, pass 1 as one merged element; what stands
        // before and after is the same in both.
        for (int merged = 0; merged < 2; merged++) {
            TestDocument t;
            c.before(t);
            // `repeats` counts the spaces beyond the first: a run of 3 is stored as one element
            // with 2 repeats.
            if (merged) t.VerticalTab(c.count)->repeats = static_cast<uint16_t>(c.spaces - 1);
            else
                for (int i = 0; i < c.spaces; i++) t.VerticalTab(c.count);
            t.Text("def");
            t.Add(HTMLElementType::LineBreak);
            t.Text("ghi");
            t.Finish();
            t.Layout();
            Result &result = results[merged];
            // Just the text boxes are compared, because the two documents hold different numbers
            // of vertical tabs.
            for (HTMLElement *e = HTML_FirstElement(t.document->elements); e; e = e->next)
                if (e->type == HTMLElementType::Text) result.rects.push_back(e->rect);
            result.height = t.document->height;
            // The plain text output handles repeats on its own path, apart from layout, so it is
            // compared too.
            ByteBuffer *text = HTML_DocumentToText(t.document);
            result.text.assign(BBUF_Data(text), BBUF_Length(text));
            BBUF_Free(text);
        }
        ASSERT_EQ(results[0].rects.size(), results[1].rects.size()) << c.name;
        for (size_t i = 0; i < results[0].rects.size(); i++)
            EXPECT_TRUE(RECT_Equal(&results[0].rects[i], &results[1].rects[i]))
                << c.name << ", text " << i;
        EXPECT_EQ(results[0].height, results[1].height) << c.name;
        EXPECT_EQ(results[0].text, results[1].text) << c.name;
    }
}

// At 7 pixels a character, a width of 100 holds 14 characters and a width of 120 holds 17. In the
// first case "aaa bbb ccc " takes 84 pixels and "ddd" would bring it to 105, so the line breaks
// before it.
TEST(LineBreaking, WordsBreakAtBlanksAndLongWordsOverflow) {
    ScopedFont font;
    struct Case {
        const char *name;
        int width;
        std::vector<std::string> texts;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"text breaks after the last blank that fits, the blank kept",
         100,
         {"aaa bbb ccc ddd eee"},
         {"aaa bbb ccc ", "ddd eee"}},
        {"a word longer than the line overflows; the next text breaks at its first blank",
         100,
         {"aaaaaaaaaaaaaaaaaaaa", "bb cc dd"},
         {"aaaaaaaaaaaaaaaaaaaabb ", "cc dd"}},
        {"the last word before a text that does not fit moves with it",
         120,
         {"aaa bbb", "ccccccccccc"},
         {"aaa ", "bbbccccccccccc"}},
        {"a first word wider than the line stands alone with its blank",
         100,
         {"aaaaaaaaaaaaaaaa bb"},
         {"aaaaaaaaaaaaaaaa ", "bb"}},
    };
    // In the third case the two texts meet without a blank, so "bbb" and the eleven letters after
    // it are one word. Together the texts have 18 characters, 126 pixels, and the break falls back
    // to the blank inside the first text.
    for (const Case &c : cases) {
        TestDocument t(c.width);
        for (const std::string &text : c.texts) t.Text(text);
        t.Finish();
        t.Layout();
        EXPECT_EQ(Lines(t), c.lines) << c.name;
    }
}

// Breaking a line splits a text into linked elements. The pieces must share one place in document
// order, carry a mark on the later piece, and remain correct when a wider layout no longer needs
// the break.
TEST(LineBreaking, SplitPiecesStaySplitAndKeepTheirPlaceInOrder) {
    ScopedFont font;
    TestDocument t(100);
    HTMLElement *text = t.Text("aaa bbb ccc ddd eee");
    t.Finish();
    t.Layout();
    ASSERT_NE(text->next, nullptr);
    HTMLElement *rest = text->next;
    EXPECT_EQ(HTML_DocumentOrder(rest), HTML_DocumentOrder(text));
    EXPECT_TRUE(rest->flags & HTML_FLAG_CONTINUATION);
    EXPECT_FALSE(text->flags & HTML_FLAG_CONTINUATION);
    // The first piece keeps "aaa bbb ccc " with its trailing blank, 12 characters.
    EXPECT_EQ(text->rect.right, 12 * 7);

    // Wider again: the pieces are laid out side by side.
    t.view.contentRect.right = 400;
    t.Layout();
    EXPECT_EQ(Lines(t), std::vector<std::string>{"aaa bbb ccc ddd eee"});
    // The second piece begins exactly where the first one ends, so the former break leaves no gap.
    EXPECT_EQ(rest->rect.left, text->rect.right);
}

// Margins of 10 on both sides of 420 leave 400 for the lines. The image of 100 gets (400 - 100) /
// 2 = 150 on its left, the text of 70 gets 165, and the right-aligned text of 21 starts at 389.
TEST(LineAlignment, CentredAndRightAlignedLines) {
    ScopedFont font;
    TestDocument t(420);
    t.view.marginWidth = 10;
    t.Add(HTMLElementType::BeginCenter);
    HTMLElement *image = t.Image(8, 100, 20);
    t.Add(HTMLElementType::LineBreak);
    HTMLElement *text = t.Text("0123456789");
    t.Add(HTMLElementType::EndCenter);
    t.Add(HTMLElementType::BeginRight);
    HTMLElement *right = t.Text("abc");
    t.Add(HTMLElementType::EndRight);
    t.Finish();
    t.Layout();
    EXPECT_EQ(image->rect.left, 10 + 150);
    EXPECT_EQ(text->rect.left, 10 + (400 - 70) / 2);
    EXPECT_EQ(right->rect.left, 10 + 400 - 21);
}

// The size-5 text rises 24 above the baseline and the body text 14, so the small one starts 24 -
// 14 = 10 lower. The deeper descent of 6 puts the bottom of the line at 30.
TEST(LineAlignment, TextOfTwoSizesSharesTheLargerBaseline) {
    ScopedFont font;
    TestDocument t;
    HTMLElement *small = t.Text("ab ");
    HTMLElement *large = t.Text("cd", HTML_CLASS_BODY, 5);
    t.Finish();
    t.Layout();
    EXPECT_EQ(HTML_Baseline(large), 24);
    EXPECT_EQ(HTML_Baseline(small), 24);
    EXPECT_EQ(small->rect.top, 10);
    EXPECT_EQ(large->rect.top, 0);
    EXPECT_EQ(t.document->lines[0].bottom, 30);
}

TEST(LineAlignment, ImagesAlignToTheTextOfTheirLine) {
    ScopedFont font;
    TestDocument t;
    t.Text("ab ");
    HTMLElement *bottom = t.Image(8, 20, 40, HTML_ALIGN_BOTTOM);
    HTMLElement *middle = t.Image(8, 20, 10, HTML_ALIGN_MIDDLE);
    HTMLElement *top = t.Image(8, 20, 10, HTML_ALIGN_TOP);
    t.Finish();
    t.Layout();
    // The tallest image sets the line; the text extent is moved with it.
    EXPECT_EQ(bottom->rect.top, 0);
    EXPECT_EQ(bottom->rect.bottom, 40);
    int textTop = bottom->rect.bottom - kBodyHeight;
    EXPECT_EQ(top->rect.top, textTop);
    EXPECT_EQ(middle->rect.top, textTop + (kBodyHeight - 10) / 2);
    EXPECT_EQ(t.document->lines[0].bottom, 40);
}

// Beside the float 150 pixels remain, room for four words of "abcd " per line. Lines starting at
// 0, 17 and 34 are narrowed; the next one starts at 51, below the float's bottom at 40, and uses
// the full width again.
TEST(Floats, LeftFloatNarrowsLinesUntilTheyPassIt) {
    ScopedFont font;
    TestDocument t(200);
    HTMLElement *image = t.Image(8, 50, 40, HTML_ALIGN_LEFT);
    std::string words;
    for (int i = 0; i < 20; i++) words += "abcd ";
    t.Text(words);
    t.Finish();
    t.Layout();
    HTMLDocument *d = t.document;
    EXPECT_EQ(image->rect.left, 0);
    EXPECT_EQ(image->rect.right, 50);
    ASSERT_GE(d->lineCount, 5);
    EXPECT_EQ(HTML_LineFirst(d, 0), image);  // an empty line of its own
    // The float takes no height in the flow, so the first text line also starts at 0.
    EXPECT_EQ(d->lines[0].bottom, 0);
    for (int i = 1; i < d->lineCount; i++) {
        int expected = d->lines[i].top > 40 ? 0 : 50;
        EXPECT_EQ(HTML_LineFirst(d, i)->rect.left, expected) << "line " << i;
        EXPECT_LE(HTML_LineFirst(d, i)->rect.right, 200);
    }
}

// The two floats end at different heights, 100 and 40. Clearing both has to go below the taller
// one and give back the room on both sides.
TEST(Floats, ClearAllMovesBelowBothFloatsAndRestoresTheEdges) {
    ScopedFont font;
    TestDocument t;
    HTMLElement *left = t.Image(8, 50, 100, HTML_ALIGN_LEFT);
    HTMLElement *right = t.Image(8, 60, 40, HTML_ALIGN_RIGHT);
    HTMLElement *beside = t.Text("hello");
    t.Add(HTMLElementType::BrClearAll);
    HTMLElement *after = t.Text("after");
    t.Finish();
    t.Layout();
    EXPECT_EQ(left->rect.left, 0);
    EXPECT_EQ(right->rect.right, 400);
    EXPECT_EQ(right->rect.left, 340);
    EXPECT_EQ(beside->rect.left, 50);
    EXPECT_EQ(after->rect.left, 0);
    EXPECT_EQ(after->rect.top, 100);
    // The edges stored in the layout state are checked as well, since a later run would continue
    // from them.
    EXPECT_EQ(t.document->layout->leftEdge, 0);
    EXPECT_EQ(t.document->layout->rightEdge, 400);
}

// The list raises the level to 1 and the item to 2; closing them goes back to 1 and 0. Each level
// indents by 20, so the bullet covers 20 to 37 and the text starts at 40.
TEST(LineLayout, ListsIndentAndBulletsTakeTheirLevel) {
    ScopedFont font;
    TestDocument t;
    HTMLElement *list = t.Add(HTMLElementType::BeginList);
    HTMLElement *bullet = t.Add(HTMLElementType::Bullet);
    HTMLElement *item = t.Add(HTMLElementType::OpenListItem);
    HTMLElement *text = t.Text("item");
    HTMLElement *close = t.Add(HTMLElementType::CloseListItem);
    HTMLElement *end = t.Add(HTMLElementType::EndList);
    t.Finish();
    t.Layout();
    EXPECT_EQ(list->level, 1);
    EXPECT_EQ(bullet->level, 1);
    EXPECT_EQ(item->level, 2);
    EXPECT_EQ(close->level, 1);
    EXPECT_EQ(end->level, 0);
    // The bullet, a square of the font's height, starts the indented line;
    // the text starts at the next indent stop after it.
    EXPECT_EQ(bullet->rect.left, 20);
    EXPECT_EQ(bullet->rect.right - bullet->rect.left, kBodyHeight);
    EXPECT_EQ(text->rect.left, 40);
}

// Lays out a page that is still loading, then finishes it, and checks that the second run goes on
// from the saved state instead of starting at the top.
TEST(LineLayout, RunsWhileLoadingRedoOnlyTheLastLine) {
    ScopedFont font;
    TestDocument t(100);
    std::vector<HTMLElement *> texts;
    for (int i = 0; i < 6; i++) {
        texts.push_back(t.Text("line" + std::to_string(i)));
        t.Add(HTMLElementType::LineBreak);
    }
    t.Text("arriving");  // the composer is still filling it
    t.Layout();
    HTMLDocument *d = t.document;
    // Lines 0-5 hold the texts; the element still being filled is not
    // formatted, and the last formatted line is not trusted.
    EXPECT_EQ(d->lineCount, 6);
    EXPECT_EQ(d->lastLine, 4);
    EXPECT_EQ(d->layout->savedLastLine, 4);
    EXPECT_EQ(d->layout->lineTop, 5 * kBodyHeight);

    int repaints = 0;
    // A function pointer cannot carry a capture, so the counter is reached through the view's
    // `owner`.
    HTML_LayoutHooks.repaint = [](HTMLLayoutView *view, const RECT *) {
        ++*static_cast<int *>(view->owner);
    };
    t.view.owner = &repaints;
    t.Finish();
    t.Layout();
    // The hooks are shared by all tests in the program, so each test that sets one clears it
    // again.
    HTML_LayoutHooks.repaint = nullptr;
    EXPECT_EQ(d->lineCount, 7);
    EXPECT_EQ(d->lastLine, 6);
    EXPECT_EQ(d->lines[6].top, 6 * kBodyHeight);
    EXPECT_EQ(repaints, 1);
}

// In reformat mode 3 an image without a known size halts the run at its line. Once the size is
// there, the next run resumes with that line and clears the stop flag.
TEST(LineLayout, ImageAwaitingItsSizeStopsTheRunWhenAsked) {
    ScopedFont font;
    TestDocument t;
    t.view.reformatMode = 3;
    t.Text("before");
    t.Add(HTMLElementType::LineBreak);
    HTMLElement *image = t.Image(2, 0, 0);
    t.Text("after");
    t.Finish();
    t.Layout();
    HTMLDocument *d = t.document;
    EXPECT_EQ(t.view.layoutStopped, 1);
    EXPECT_EQ(d->lastLine, 0);

    image->image.slot->state = 5;
    image->image.slot->width = 30;
    image->image.slot->height = 20;
    t.Layout();
    EXPECT_EQ(t.view.layoutStopped, 0);
    EXPECT_EQ(d->lastLine, 1);
    EXPECT_EQ(image->rect.right - image->rect.left, 30);

    // With reformat mode 2 the ALT text stands in while the size is awaited.
    TestDocument u;
    u.Image(2, 0, 0);
    u.Finish();
    u.Layout();
    EXPECT_EQ(u.view.layoutStopped, 0);
    EXPECT_EQ(u.document->lastLine, 0);
}

// Starts with text already split for a width of 400 and lays it out at 200. The old pieces must
// not show: the lines have to match a document that was narrow from the start.
TEST(LineLayout, ResizingLaysOutFromTheTop) {
    ScopedFont font;
    TestDocument wide(400), narrow(200);
    // The braces hold pointers, so the loop changes the two documents themselves and not copies.
    for (TestDocument *t : {&wide, &narrow}) {
        for (int i = 0; i < 30; i++) t->Text("several words in a row ");
        t->Finish();
    }
    wide.Layout();
    narrow.Layout();
    wide.view.contentRect.right = 200;
    wide.Layout();
    EXPECT_EQ(Lines(wide), Lines(narrow));
    EXPECT_EQ(wide.document->height, narrow.document->height);
    EXPECT_EQ(wide.document->width, narrow.document->width);
}

// The rule spans the room left between the margins: it starts at 8 and ends at 200 - 16 - 8 - 1 =
// 175. Vertically it starts at the margin of 5 and is 16 high, ending at 21.
TEST(LineLayout, ScrollBarRoomAndMarginsNarrowTheLines) {
    ScopedFont font;
    TestDocument t(200);
    t.view.scrollbarSize = 16;
    t.view.marginWidth = 8;
    t.view.marginHeight = 5;
    HTMLElement *rule = t.Rule();
    t.Finish();
    t.Layout();
    EXPECT_EQ(rule->rect.left, 8);
    EXPECT_EQ(rule->rect.right, 200 - 16 - 8 - 1);
    EXPECT_EQ(rule->rect.top, 5);
    EXPECT_EQ(rule->rect.bottom, 5 + 16);
}

namespace {
// The addresses passed to the hook, in the order asked, so that a test can see a repeated or a
// left-out question and not just the resulting flags.
std::vector<std::string> g_asked;
// Stands in for the browsing history: an address counts as visited when it contains "seen".
int IsVisited(HTMLLayoutView *, const char *url) {
    g_asked.push_back(url);
    return std::string(url).find("seen") != std::string::npos;
}
}  // namespace

// Each run asks about the links that arrived since the last one, so a long page does not repeat
// its questions. An image map link is not asked about, even though its address contains "seen".
TEST(VisitedLinks, LinksAreAskedAboutOnceAsTheyArrive) {
    ScopedFont font;
    HTML_LayoutHooks.isVisited = IsVisited;
    g_asked.clear();
    TestDocument t;
    auto link = [&](const std::string &url, uint32_t extra = 0) {
        // The address is stored in the document's own text buffer, so its offset is the buffer's
        // length before storing. Taken afterwards, it would point past the address.
        int32_t offset = TBUF_Length(&t.document->text);
        HTML_StoreText(t.document, url.data(), static_cast<int32_t>(url.size()));
        HTMLElement *e = t.Text("link ");
        e->flags |= HTML_FLAG_LINK | extra;
        e->hrefOffset = offset;
        e->hrefLength = static_cast<uint16_t>(url.size());
        return e;
    };
    HTMLElement *seen = link("http://a/seen");
    HTMLElement *fresh = link("http://a/new");
    link("http://a/map-seen", HTML_FLAG_ISMAP);
    // A plain text follows the links, so none of them is the last element, which counts as still
    // arriving.
    t.Text("tail");
    t.Layout();
    EXPECT_TRUE(seen->flags & HTML_FLAG_VISITED);
    EXPECT_FALSE(fresh->flags & HTML_FLAG_VISITED);
    EXPECT_EQ(g_asked, (std::vector<std::string>{"http://a/seen", "http://a/new"}));

    g_asked.clear();
    link("http://b/seen");
    t.Text("more");
    t.Layout();
    // The three earlier links are passed over and just the new one is asked about.
    EXPECT_EQ(g_asked, std::vector<std::string>{"http://b/seen"});

    // The view asks about everything not yet visited when it is shown.
    g_asked.clear();
    // Both "seen" links already carry the visited flag and the map link is excluded, which leaves
    // a single question.
    HTML_MarkVisitedLinks(&t.view);
    EXPECT_EQ(g_asked, std::vector<std::string>{"http://a/new"});

    // A page just visited: only the links that may lead to it are asked
    // about, however their host part and fragment are spelled; with a user
    // part in its address, every link is.
    link("HTTP://A:80/page?x=1#part");
    link("http://a/other");
    t.Text("end");
    t.Layout();
    g_asked.clear();
    HTML_MarkVisitedLinks(&t.view, "http://a/page?x=1");
    EXPECT_EQ(g_asked, std::vector<std::string>{"HTTP://A:80/page?x=1#part"});
    g_asked.clear();
    // All links without the visited flag are asked about here, apart from the image map link.
    HTML_MarkVisitedLinks(&t.view, "http://u@a/page?x=1");
    EXPECT_EQ(g_asked, (std::vector<std::string>{"http://a/new", "HTTP://A:80/page?x=1#part",
                                                 "http://a/other"}));
    HTML_LayoutHooks.isVisited = nullptr;
}

TEST(LineLayout, RewindRestartsAtTheLineOfTheObject) {
    ScopedFont font;
    TestDocument t;
    HTMLElement *image = nullptr;
    for (int i = 0; i < 8; i++) {
        t.Text("line");
        if (i == 4) image = t.Image(8, 10, 10);
        t.Add(HTMLElementType::LineBreak);
    }
    t.Finish();
    t.Layout();
    ASSERT_EQ(t.document->lastLine, 7);
    HTML_RewindLayout(t.document, image->image.slot);
    EXPECT_EQ(t.document->lastLine, 3);
    t.Layout();
    EXPECT_EQ(t.document->lastLine, 7);

    // The first line rewinds to nothing.
    HTMLObjectSlot slot = {};
    slot.element = HTML_LineFirst(t.document, 0);
    HTML_RewindLayout(t.document, &slot);
    EXPECT_EQ(t.document->lastLine, -1);
}

// A page usually ends before its images arrive: an image on the page's last
// line that gets its size then must be laid out again like any other.
TEST(LineLayout, AnObjectOnTheLastLineOfAFinishedPageIsLaidOutAgain) {
    ScopedFont font;
    TestDocument t;
    t.Text("first");
    t.Add(HTMLElementType::LineBreak);
    t.Text("last:");
    HTMLElement *image = t.Image(8, 10, 10);
    t.Finish();
    t.Layout();
    ASSERT_EQ(t.document->lastLine, 1);
    // The old width is kept for comparison; the image's box changes when the layout runs again,
    // not when its slot gets a new size.
    const int32_t before = image->rect.right - image->rect.left;

    image->image.slot->width = 90;
    image->image.slot->height = 70;
    HTML_RewindLayout(t.document, image->image.slot);
    // The last line of a finished page counts as done, so without the rewind the next run would
    // find nothing to redo.
    EXPECT_EQ(t.document->lastLine, 0);
    t.Layout();
    EXPECT_EQ(t.document->lastLine, 1);
    EXPECT_GT(image->rect.right - image->rect.left, before);
    EXPECT_GT(image->rect.bottom - image->rect.top, 60);

    // On the only line of a page it starts again from the top.
    TestDocument one;
    one.Text("alone:");
    HTMLElement *only = one.Image(8, 10, 10);
    one.Finish();
    one.Layout();
    ASSERT_EQ(one.document->lastLine, 0);
    HTML_RewindLayout(one.document, only->image.slot);
    EXPECT_EQ(one.document->lastLine, -1);
}

// The content between an object and its end element is a fallback for when the object cannot be
// shown. Layout has to step over it and continue at the end element, whether the object stands
// inline or floats.
TEST(LineLayout, ObjectContentIsPassedOver) {
    ScopedFont font;
    // The messages convert the alignment to int, because a uint8_t would print as a character.
    for (uint8_t align : {HTML_ALIGN_BOTTOM, HTML_ALIGN_LEFT}) {
        TestDocument t;
        HTMLElement *object = t.Image(8, 40, 30, align);
        HTMLElement *fallback = t.Text("shown only without the object");
        object->image.endObject = t.Add(HTMLElementType::EndObject);
        HTMLElement *after = t.Text("after");
        t.Finish();
        t.Layout();
        // The boxes of the passed-over text stay zero, so it takes no room in the line and adds
        // nothing to the extent.
        EXPECT_EQ(fallback->rect.right, 0) << int(align);
        EXPECT_EQ(fallback->rect.bottom, 0) << int(align);
        // Beside the object inline, or right of it as a float.
        EXPECT_EQ(after->rect.left, 40) << int(align);
        // The object's height of 30 decides the extent, since the text beside it is just 17 high.
        EXPECT_EQ(t.document->height, 30) << int(align);
    }
}

namespace {
int ControlRect(HTMLLayoutView *, HTMLElement *element, RECT *out) {
    // Widgets 60 points wide and 20 high; check boxes and radios 12 x 12.
    bool small = element->type == HTMLElementType::FormCheckBox ||
                 element->type == HTMLElementType::FormRadio;
    *out = small ? RECT{0, 12, 0, 12} : RECT{0, 60, 0, 20};
    return 1;
}
}  // namespace

// Follows x along a line of 200: the edit field moves it to 60 + 4 = 64, the check box to 64 + 12
// + 8 = 84, and the label of three characters to 105. The controls get their sizes from the hook
// and their alignment from layout.
TEST(LineLayout, FormControlsAreBoxesInTheLine) {
    ScopedFont font;
    HTML_LayoutHooks.formWidgetRect = ControlRect;
    TestDocument t(200);
    HTMLElement *edit = t.Add(HTMLElementType::FormEdit);
    HTMLElement *check = t.Add(HTMLElementType::FormCheckBox);
    HTMLElement *label = t.Text("ab ");
    HTMLElement *list = t.Add(HTMLElementType::FormList);
    HTMLElement *submit = t.Add(HTMLElementType::FormSubmit);
    t.Finish();
    t.Layout();
    HTML_LayoutHooks.formWidgetRect = nullptr;

    EXPECT_EQ(edit->rect.left, 0);
    EXPECT_EQ(edit->align, HTML_ALIGN_MIDDLE);
    // A check box stands 4 right of x and moves x by its width and 8.
    EXPECT_EQ(check->rect.left, 60 + 4 + 4);
    EXPECT_EQ(label->rect.left, 64 + 12 + 8);
    EXPECT_EQ(list->align, HTML_ALIGN_BOTTOM);
    EXPECT_EQ(list->rect.left, 84 + 21);
    // 105 + 60 + 4 leaves no room for another 60: the submit button breaks.
    ASSERT_EQ(t.document->lineCount, 2);
    // The button would reach 169 + 60 = 229, so it starts the second line, back at x 0.
    EXPECT_EQ(HTML_LineFirst(t.document, 1), submit);
    EXPECT_EQ(submit->rect.left, 0);
    // Each line holds its controls with the gap above and below them.
    EXPECT_EQ(t.document->lines[0].top, 0);
    EXPECT_GE(edit->rect.top, 4);
    EXPECT_LE(list->rect.bottom + 4, t.document->lines[0].bottom);
    EXPECT_EQ(submit->rect.top, t.document->lines[1].top + 4);
}

namespace {
long g_measuredBytes = 0;
int PrintExtent(HTMLLayoutView *, HTMLElement *, const char *, int32_t n, TextExtent *out) {
    g_measuredBytes += n;
    out->width = 5 * n;
    out->height = 10;
    return 1;
}
int32_t PrintAscent(HTMLLayoutView *, HTMLElement *) { return 8; }
}  // namespace

// Measuring from the print hooks differs from the screen font in width, height and ascent, so the
// expected numbers show which one was used. The byte count guards against work that grows with the
// square of the paragraph's length.
TEST(LineLayout, PrintingMeasuresThroughThePrintFontAndStaysLinear) {
    ScopedFont font;
    HTML_LayoutHooks.printTextExtent = PrintExtent;
    HTML_LayoutHooks.printAscent = PrintAscent;
    TestDocument t(400);
    int printContext = 0;
    // Layout goes through the print hooks when this pointer is set; the hooks here do not look at
    // what it points to.
    t.view.printContext = &printContext;
    std::string paragraph;
    while (paragraph.size() < 40000) paragraph += "abcd ";
    HTMLElement *text = t.Text(paragraph);
    t.Finish();
    g_measuredBytes = 0;
    t.Layout();
    HTML_LayoutHooks.printTextExtent = nullptr;
    HTML_LayoutHooks.printAscent = nullptr;

    // 80 characters of 5 units fill a line of 400.
    HTMLDocument *d = t.document;
    // The paragraph is built from pieces of 5 bytes up to exactly 40000, and 40000 / 80 gives 500
    // full lines.
    ASSERT_EQ(d->lineCount, 500);
    EXPECT_EQ(text->textLength, 80);
    EXPECT_EQ(text->rect.right, 400);
    EXPECT_EQ(HTML_Baseline(text), 8);
    EXPECT_EQ(d->lines[1].top, 10);
    // Measuring the rest of the paragraph for every line would take some
    // ten million bytes.
    EXPECT_LT(g_measuredBytes, 2000000);
}

namespace {

// Random display lists of every kind layout handles.
template <class Grow>
void BuildRandom(TestDocument &t, unsigned seed, Grow grow) {
    std::mt19937 random(seed);
    // Gives 0 to 11 words. About one in seven is 40 to 79 letters long, and one in five has no
    // blank after it, so words may join within a text or with the next one, and a text may be
    // empty.
    auto text = [&]() {
        std::string s;
        int words = random() % 12;
        for (int i = 0; i < words; i++) {
            s.append(random() % 7 == 0 ? 40 + random() % 40 : 1 + random() % 8,
                     'a' + random() % 26);
            if (random() % 5) s += ' ';
        }
        return s;
    };
    // The body class is listed twice, which gives it two draws in five.
    const uint8_t classes[] = {HTML_CLASS_BODY, HTML_CLASS_BODY, HTML_CLASS_H1 + 1, HTML_CLASS_PRE,
                               HTML_CLASS_BLOCKQUOTE};
    // The table now open, or null. At most one is open at a time, so tables do not nest here.
    HTMLElement *openTable = nullptr;
    for (int i = 0; i < 400; i++) {
        // Thirteen of the twenty kinds are special elements; the remaining seven fall to the
        // default and add text.
        int kind = random() % 20;
        uint8_t styleClass = classes[random() % 5];
        switch (kind) {
        case 0:
            grow(t.Add(HTMLElementType::NewLine, styleClass));
            break;
        case 1:
            grow(t.Add(HTMLElementType::LineBreak));
            break;
        case 2:
            grow(t.VerticalTab(static_cast<uint8_t>(random() % 3)));
            break;
        case 3:
            grow(t.Rule(static_cast<uint16_t>(1 + random() % 9)));
            break;
        // Lists open and close by separate draws, so a document may have an end without a begin or
        // a list that stays open. Layout has to give consistent results for those too.
        case 4:
            grow(t.Add(HTMLElementType::BeginList));
            grow(t.Add(HTMLElementType::Bullet));
            grow(t.Add(HTMLElementType::OpenListItem));
            break;
        case 5:
            grow(t.Add(HTMLElementType::EndList));
            break;
        case 6:
            grow(t.Add(HTMLElementType::Tab, HTML_CLASS_PRE));
            break;
        case 7:
            grow(t.Add(random() % 2 ? HTMLElementType::BeginCenter : HTMLElementType::EndCenter));
            break;
        case 8:
            grow(t.Add(random() % 2 ? HTMLElementType::BeginRight : HTMLElementType::EndRight));
            break;
        case 9:
            // Picks one of three clearing breaks by adding 0 to 2, which depends on these types
            // having consecutive values starting at BrClearLeft.
            grow(t.Add(static_cast<HTMLElementType>(static_cast<int>(HTMLElementType::BrClearLeft) +
                                                    random() % 3)));
            break;
        case 10: {
            static const uint8_t aligns[] = {HTML_ALIGN_TOP, HTML_ALIGN_MIDDLE, HTML_ALIGN_BOTTOM,
                                             HTML_ALIGN_LEFT, HTML_ALIGN_RIGHT};
            HTMLElement *image =
                t.Image(8, 5 + random() % 300, random() % 120, aligns[random() % 5]);
            image->image.hspace = static_cast<uint16_t>(random() % 6);
            image->image.vspace = static_cast<uint16_t>(random() % 6);
            image->border = static_cast<uint8_t>(random() % 3);
            grow(image);
            break;
        }
        case 11:
            // The same draw opens a table and, next time, closes it. Both ends are linked before
            // `grow` sees the end element, because `grow` may run a layout at once.
            if (!openTable) {
                openTable = t.Add(HTMLElementType::BeginTable);
                grow(openTable);
                grow(t.Add(HTMLElementType::BeginCell));
            } else {
                grow(t.Add(HTMLElementType::EndCell));
                HTMLElement *end = t.Add(HTMLElementType::EndTable);
                end->endTable.beginTable = openTable;
                openTable->table.endTable = end;
                openTable = nullptr;
                grow(end);
            }
            break;
        case 12:
            grow(t.Add(HTMLElementType::FormEdit));
            break;
        default:
            grow(t.Text(text(), styleClass, random() % 4 ? 0 : 1 + random() % 7));
            break;
        }
    }
    // A table left open by the draws gets its end here, so that its begin element has an end to
    // point to.
    if (openTable) {
        HTMLElement *end = t.Add(HTMLElementType::EndTable);
        openTable->table.endTable = end;
        grow(end);
    }
    t.Finish();
}

}  // namespace

TEST(LineLayout, RandomDocumentsLayOutAlikeWhateverTheirArrival) {
    ScopedFont font;
    // The hand-made tables have no table records: cells become lines.
    HTMLLayoutHooks saved = HTML_LayoutHooks;
    HTML_LayoutHooks.formatTable = nullptr;
    HTML_LayoutHooks.formatFrameset = nullptr;
    // A failed ASSERT returns from the test at once. Restoring in a destructor gives the hooks
    // back on that path as well.
    struct Restore {
        HTMLLayoutHooks hooks;
        ~Restore() { HTML_LayoutHooks = hooks; }
    } restore{saved};
    for (unsigned seed = 1; seed <= 12; seed++) {
        // A width of 90 holds 12 body characters and forces many breaks and overflows; 500 lets
        // most words, images and floats share lines.
        for (int width : {90, 500}) {
            TestDocument oneShot(width);
            BuildRandom(oneShot, seed, [](HTMLElement *) {});
            oneShot.Layout();
            TestDocument chunked(width);
            int n = 0;
            BuildRandom(chunked, seed, [&](HTMLElement *) {
                // A layout after each third element stops at places unrelated to the structure,
                // such as inside a list or between the parts of a table.
                if (++n % 3 == 0) chunked.Layout();
            });
            chunked.Layout();
            Snapshot a = Take(oneShot), b = Take(chunked);
            // The rows are compared before the counts, so a failure names the first line that
            // differs rather than two totals.
            for (size_t i = 0; i < a.lines.size() && i < b.lines.size(); i++) {
                ASSERT_EQ(a.lines[i], b.lines[i])
                    << "line " << i << " seed " << seed << " width " << width;
            }
            ASSERT_EQ(a.lines.size(), b.lines.size());
            for (size_t i = 0; i < a.rects.size() && i < b.rects.size(); i++) {
                ASSERT_EQ(a.rects[i], b.rects[i])
                    << "element " << i << " seed " << seed << " width " << width;
            }
            ASSERT_EQ(a.rects.size(), b.rects.size());
            ASSERT_EQ(a.height, b.height);
            for (size_t i = 1; i < a.lines.size(); i++)
                ASSERT_GE(a.lines[i][4], a.lines[i - 1][5]) << "seed " << seed << " line " << i;
        }
    }
}

// Uses real documents from the machine it runs on. A page that is missing is passed over, and the
// test is skipped when none is found.
TEST(LineLayout, InstalledPagesLayOutAlikeInSmallBlocksAndWhole) {
    ScopedFont font;
    const char *pages[] = {"/usr/share/doc/bzip2/manual.html",
                           "/usr/share/doc/base-passwd/users-and-groups.html",
                           "/usr/share/doc/socat/socat.html"};
    int compared = 0;
    for (const char *page : pages) {
        FILE *file = std::fopen(page, "rb");
        if (!file) continue;
        std::string html;
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) html.append(buffer, n);
        std::fclose(file);

        // Returns one row per line plus a last row with the page's extent. The rows are copied out
        // before the media object is freed, as the view's document goes with it.
        auto lines = [&](size_t block, int reflow) {
            HTMLLayoutView view;
            HTMLMediaObject *media =
                HTML_BuildAndLayout(html.data(), html.size(), page, block, 480, reflow, &view);
            std::vector<std::vector<int>> table;
            for (int i = 0; i < view.document->lineCount; i++) {
                const HTMLLineEnds line = HTML_LineAt(view.document, i);
                table.push_back({static_cast<int>(line.first->type), HTML_TextOffsetOf(line.first),
                                 line.first->rect.left, static_cast<int>(line.last->type),
                                 HTML_TextOffsetOf(line.last), line.top, line.bottom});
            }
            table.push_back({view.document->width, view.document->height});
            HTML_FreeDocument(media);
            return table;
        };
        auto whole = lines(0, 0);
        // Makes sure that there is something to compare; two empty layouts would be equal as well.
        EXPECT_GT(whole.size(), 100u) << page;
        // Blocks of 97 bytes cut tags, entities and words at arbitrary places, with a layout after
        // each block.
        EXPECT_EQ(lines(97, 1), whole) << page;
        compared++;
    }
    if (compared == 0) GTEST_SKIP() << "no installed pages to lay out";
}

// Text that runs on past the end of the data: every reflow while it arrives
// goes on where the previous one stopped, and the page ends up as when it
// is laid out whole.
TEST(LineLayout, TextRunningIntoTheEndOfTheDataLaysOutAsWhole) {
    ScopedFont font;
    auto repeat = [](const std::string &piece, int n) {
        std::string out;
        for (int i = 0; i < n; i++) out += piece;
        return out;
    };
    // Each shape stresses another way for text to run on: a word of 30000 letters, words spread
    // over many small bold or link elements, a long preformatted line, centred text without
    // blanks, and a very long word between short ones.
    const std::string shapes[] = {
        "<p>" + repeat("abcdefghij", 3000) + " tail of the word\n",
        "<p>start " + repeat("a<b>b</b>", 900) + " and after\n",
        "<p>start " + repeat("a<a href=x>b</a>", 900) + " x y\n",
        "<pre>" + repeat("word and ", 2000) + "\nnext line</pre>\n",
        "<center>" + repeat("xy", 2000) + " centred</center><p>" + repeat("pq ", 400) + "\n",
        "<p>" + repeat("one two three four ", 50) + repeat("z", 5000) + repeat(" z", 300) + "\n",
    };
    for (const std::string &html : shapes) {
        // The rows hold positions and no text offsets, so this compares where the lines lie and
        // how far they reach.
        auto lines = [&](size_t block, int reflow) {
            HTMLLayoutView view;
            HTMLMediaObject *media = HTML_BuildAndLayout(html.data(), html.size(), "file:///t.html",
                                                         block, 300, reflow, &view);
            std::vector<std::vector<int>> table;
            for (int i = 0; i < view.document->lineCount; i++) {
                const HTMLLineEnds line = HTML_LineAt(view.document, i);
                table.push_back(
                    {line.first->rect.left, line.last->rect.right, line.top, line.bottom});
            }
            table.push_back({view.document->width, view.document->height});
            HTML_FreeDocument(media);
            return table;
        };
        auto whole = lines(0, 0);
        EXPECT_GT(whole.size(), 2u) << html.substr(0, 40);
        // Blocks of 7 bytes give a run for nearly each word, blocks of 4096 bring many lines at a
        // time.
        for (size_t block : {7, 100, 4096})
            EXPECT_EQ(lines(block, 1), whole) << html.substr(0, 40) << " in blocks of " << block;
    }
}

namespace {

// Everything of an element a user sees or a tool reads back.
std::vector<std::vector<int>> ElementRecord(HTMLDocument *d) {
    // Line rows start with -1 to set them apart from element rows, which start with the type; the
    // page's extent comes last.
    std::vector<std::vector<int>> record;
    for (int i = 0; i < d->lineCount; i++)
        record.push_back(
            {-1, static_cast<int>(HTML_LineFirst(d, i)->type),
             HTML_TextOffsetOf(HTML_LineFirst(d, i)), static_cast<int>(HTML_LineLast(d, i)->type),
             HTML_TextOffsetOf(HTML_LineLast(d, i)), d->lines[i].top, d->lines[i].bottom});
    // Elements differ in size and occupy `slotWords` units of 8 bytes, so a small one may end
    // before its baseline field. The baseline is read for texts and for elements long enough to
    // hold it, otherwise recorded as 0.
    for (HTMLElement *e = HTML_FirstElement(d->elements); e; e = e->next)
        record.push_back(
            {static_cast<int>(e->type), HTML_TextOffsetOf(e),
             e->type == HTMLElementType::VerticalTab ? 0 : e->textLength, e->rect.left,
             e->rect.right, e->rect.top, e->rect.bottom,
             e->type == HTMLElementType::Text || e->slotWords * 8u > offsetof(HTMLElement, baseline)
                 ? HTML_Baseline(e)
                 : 0});
    record.push_back({d->width, d->height});
    return record;
}

// Copies the output by its length, not up to a terminator, and then frees the buffer; a null
// result reads as an empty string.
std::string DocumentText(HTMLDocument *d) {
    ByteBuffer *text = HTML_DocumentToText(d);
    std::string out = text ? std::string(BBUF_Data(text), BBUF_Data(text) + BBUF_Length(text)) : "";
    BBUF_Free(text);
    return out;
}

// Feeds a page to the builder in blocks from `size`, laying it out after
// each as a view does and calling `check` with the document, then ends it.
template <class Size, class Check>
HTMLMediaObject *FeedInBlocks(const std::string &html, int32_t width, HTMLLayoutView *view,
                              Size size, Check check) {
    HTMLMediaObject *media = nullptr;
    HTMLBuilder *builder = HTML_NewBuilder("file:///t.html", &media);
    HTMLParser *parser = HTML_NewParser(&HTML_Dtd, &HTML_BuilderCallbacks, builder);
    HTMLComposer *composer = media->composer;
    HTML_AttachParser(composer, parser);
    HTML_InitHeadlessView(view, composer->document, width);
    // `size` is asked once per block and must give at least 1, or the loop would not move on. The
    // last block is cut to the bytes that remain.
    for (size_t at = 0; at < html.size();) {
        size_t n = std::min(size(), html.size() - at);
        HTML_ParseBlock(parser, html.data() + at, n);
        at += n;
        HTML_BuilderEndChunk(builder);
        HTML_Reformat(view);
        // `at` is now the number of bytes fed so far, which lets a failed check tell where in the
        // page it happened.
        check(view->document, at);
    }
    // Open elements are closed while the builder still receives the parser's callbacks. The last
    // layout comes after the end of the input, when the final word counts as complete.
    HTML_FreeOpenElements(parser);
    HTML_BuilderFree(builder);
    HTML_AttachParser(composer, nullptr);
    HTML_FreeParser(parser);
    HTML_Reformat(view);
    return media;
}

}  // namespace

// A paragraph still arriving shows every word that has arrived whole: after
// every block of a few bytes, all text but the word still coming has its
// box on a stored line within the page's extent, and when the data end the
// layout is the one made of the whole page at once, element by element.
TEST(LineLayout, WordsOfTextStillArrivingAreLaidOutAsTheyComplete) {
    ScopedFont font;
    std::mt19937 random(11);
    // Words have 1 to 11 letters. With `breaks` set, about one in nine is followed by a newline
    // instead of a blank, which puts line ends into the source at irregular places.
    auto words = [&](int n, bool breaks) {
        std::string s;
        for (int i = 0; i < n; i++) {
            s.append(1 + random() % 11, static_cast<char>('a' + random() % 26));
            s += breaks && random() % 9 == 0 ? "\n" : " ";
        }
        return s;
    };
    // Mixes entities, inline tags inside a word, a link, a word of 150 letters, preformatted lines
    // and centred text, so that blocks of up to 7 bytes cut through each of these.
    std::string mixed = "<title>t</title><h2>A heading " + words(6, false) + "</h2><p>" +
                        words(80, true) + "caf&eacute; &amp; &lt;tag&gt; &#233;t&eacute; <b>bold " +
                        words(5, false) + "</b>in<i>side</i> a <a href=x>link " + words(4, false) +
                        "</a>" + words(60, true) + std::string(150, 'w') + " " + words(20, true) +
                        "<pre>" + words(8, false) + "\n  indented " + words(6, true) +
                        "</pre><center>" + words(30, false) + "</center><p>" + words(40, true);
    // Runs past what one Text holds (65535 bytes): a paragraph, and a word
    // longer than that before more words, in larger blocks.
    std::string paragraph = "<p>";
    while (paragraph.size() < 140000) paragraph += words(50, true);
    const std::string longWord =
        "<p>" + words(20, false) + std::string(70000, 'x') + " " + words(100, false);
    // Each page is paired with its largest block size; the long pages get 400 to keep the number
    // of layouts down.
    const std::pair<std::string, int> pages[] = {{words(700, true), 7},
                                                 {mixed, 7},
                                                 {"<p>" + words(300, false) + "<p>end", 7},
                                                 {paragraph, 400},
                                                 {longWord, 400}};
    int checks = 0;
    for (const auto &page : pages) {
        // Named copies, not bindings: a lambda may not capture a binding in C++17.
        const std::string &html = page.first;
        const int largest = page.second;
        for (int32_t width : {200, 640}) {
            SCOPED_TRACE(html.substr(0, 30) + " at width " + std::to_string(width));
            HTMLLayoutView fresh;
            HTMLMediaObject *whole = HTML_BuildAndLayout(html.data(), html.size(), "file:///t.html",
                                                         0, width, 0, &fresh);
            HTMLLayoutView view;
            HTMLMediaObject *media = FeedInBlocks(
                html, width, &view, [&] { return static_cast<size_t>(1 + random() % largest); },
                [&](HTMLDocument *d, size_t at) {
                    // No line is stored until a first word is complete, so there is nothing to
                    // check yet.
                    if (d->lineCount < 1) return;
                    HTMLElement *shownLast = HTML_LineLast(d, d->lineCount - 1);
                    HTMLElement *last = HTML_LastElement(d->elements);
                    // Stays true while the walk is on elements that the stored lines cover, and
                    // turns false after the end of the last line.
                    bool onLines = true;
                    for (HTMLElement *e = HTML_FirstElement(d->elements); e; e = e->next) {
                        // The last text may still lie outside the lines, since its only word may
                        // be incomplete. Any other text has been followed by something and must be
                        // on a line.
                        if (e->type == HTMLElementType::Text && (e != last || onLines)) {
                            ASSERT_TRUE(onLines)
                                << "text at " << e->textOffset << " not laid out after byte " << at;
                            ASSERT_LE(e->rect.bottom, d->height) << "after byte " << at;
                        }
                        if (e == shownLast) onLines = false;
                    }
                    if (last->type != HTMLElementType::Text) return;
                    const char *text = HTML_TextAt(d, last->textOffset);
                    // Finds the last blank among the bytes that have arrived. For "one two thr" it
                    // is at index 7, so `words` is 8 and the box must be as wide as "one two ".
                    const void *blank = memrchr(text, ' ', last->textLength);
                    if (!blank) {
                        ASSERT_FALSE(onLines && last != shownLast);
                        return;
                    }
                    // The box holds the text up to the last blank.
                    ASSERT_EQ(shownLast, last) << "after byte " << at;
                    int32_t words =
                        static_cast<int32_t>(static_cast<const char *>(blank) - text) + 1;
                    ASSERT_EQ(last->rect.right - last->rect.left,
                              HTML_FontTextWidth(HTML_ElementFont(d, last), text, words))
                        << "after byte " << at;
                    // The view draws those bytes and not the word coming.
                    ASSERT_EQ(HTML_LaidOutLength(d, last), words) << "after byte " << at;
                    checks++;
                });
            // After the end of the data no word is held back, so the laid-out length of each text
            // is its full length.
            for (HTMLElement *e = HTML_FirstElement(view.document->elements); e; e = e->next) {
                if (e->type == HTMLElementType::Text) {
                    ASSERT_EQ(HTML_LaidOutLength(view.document, e), e->textLength);
                }
            }
            // Both documents are still alive here; they are freed after the comparison.
            EXPECT_EQ(ElementRecord(view.document), ElementRecord(fresh.document));
            EXPECT_EQ(DocumentText(view.document), DocumentText(fresh.document));
            HTML_FreeDocument(media);
            HTML_FreeDocument(whole);
        }
    }
    // The checks sit behind early returns, so this makes sure that they were reached often enough
    // to mean something.
    EXPECT_GT(checks, 1000);
}
