// Plain-text rendering at 72 columns: wrapping, hard cuts, lists, rules,
// preformatted text and selections.
#include <gtest/gtest.h>

#include <string>

#include "html/engine/build_test_support.h"
#include "html/engine/layout_test_doc.h"
#include "html/engine/layout_test_font.h"
#include "html/engine/plaintext.h"
#include "runtime/bytebuf.h"

using layout_test::ScopedFont;
using layout_test::TestDocument;

namespace {

// Compares renderings with exact expected strings, so every blank, tab and newline counts. Small
// display lists built by hand go through Render and HTML source through RenderHtml; both lay the
// document out on a very wide page first, since the renderer reads list levels that layout writes.
// Take copies a result into a string and frees the buffer, so it must be called once for each
// rendering. The last test checks the streamed rendering against the whole one.
std::string Take(ByteBuffer *buffer) {
    std::string text(BBUF_Data(buffer), BBUF_Length(buffer));
    BBUF_Free(buffer);
    return text;
}

std::string Render(TestDocument &t) {
    // Lists need the levels layout writes; a wide page keeps layout from
    // splitting the text elements.
    t.view.contentRect.right = 1 << 20;
    t.Layout();
    return Take(HTML_DocumentToText(t.document));
}

std::string RenderHtml(const std::string &html) {
    auto built = BuildHtml(html);
    HTMLLayoutView view = {};
    view.document = built->document();
    // The fields run left, right, top, bottom: a page 1048576 wide and 600 high.
    view.contentRect = RECT{0, 1 << 20, 0, 600};
    HTML_Reformat(&view);
    return Take(HTML_DocumentToText(built->document()));
}

// A blankAt at or past the length gives a text without blanks; Words(61, 60) is 60 letters and a
// final blank.
std::string Words(size_t length, size_t blankAt) {
    std::string text(length, 'x');
    if (blankAt < length) text[blankAt] = ' ';
    return text;
}

}  // namespace

TEST(PlainText, WrapsAtTheLastBlankWithin72ColumnsOrCutsHard) {
    ScopedFont font;
    struct Case {
        const char *name;
        std::string text;
        std::string expected;
    };
    // In the first case the blank at index 60 stays at the end of its line, which makes 61
    // characters and leaves 39. In the last, the only blank is at index 0 and does not count, so
    // the 81 characters are cut after 72 and 9 go on.
    const Case cases[] = {
        {"61 then 39", Words(100, 60), Words(61, 60) + "\n" + std::string(39, 'x')},
        {"a word of 100 is cut after 72", std::string(100, 'y'),
         std::string(72, 'y') + "\n" + std::string(28, 'y')},
        {"exactly 72 fits", std::string(72, 'z'), std::string(72, 'z')},
        {"a blank at the first position is not a break", " " + std::string(80, 'q'),
         " " + std::string(71, 'q') + "\n" + std::string(9, 'q')},
    };
    for (const Case &c : cases) {
        TestDocument t;
        t.Text(c.text);
        t.Finish();
        EXPECT_EQ(Render(t), c.expected) << c.name;
    }
}

TEST(PlainText, TextAfterTextOnTheLineWrapsAtItsOwnBlanks) {
    ScopedFont font;
    TestDocument t;
    t.Text(std::string(50, 'a') + " ");
    t.Text("bbbbbbbbbb cccccccccccccccccccc dd");
    t.Text(std::string(30, 'e'));  // no blank and no room: a new line
    t.Finish();
    // The first text leaves the column at 51. The second has 34 characters and room for 21, so it
    // breaks after its blank at index 10. The 23 characters left and the 30 of the third text make
    // 53, which fits on the same line.
    EXPECT_EQ(Render(t), std::string(50, 'a') + " bbbbbbbbbb \n" + "cccccccccccccccccccc dd" +
                             std::string(30, 'e'));
}

TEST(PlainText, ListsIndentWithTabsAndBullets) {
    ScopedFont font;
    // An outer item is one tab deep with its mark before the tab; an inner one has a plain tab
    // first. The text after the list is back at depth 0.
    EXPECT_EQ(RenderHtml("<ul><li>one<ul><li>inner<li>more</ul><li>two</ul>after"),
              "  *\tone\n\t  o\tinner\n\t  o\tmore\n  *\ttwo\nafter");
    // HTML_TextIndent knows only three marks, none of them a number, so "1." has to come from the
    // display list itself.
    EXPECT_EQ(RenderHtml("<ol><li>first<li>second</ol>"), "1.\tfirst\n2.\tsecond\n");
}

TEST(PlainText, RulesVerticalTabsAndPreformattedText) {
    ScopedFont font;
    TestDocument t;
    t.Text("para");
    t.Add(HTMLElementType::NewLine);
    t.Add(HTMLElementType::NewLine);  // right after a newline: nothing
    t.Rule();
    t.Text("pre  text", HTML_CLASS_PRE);
    t.Add(HTMLElementType::Tab, HTML_CLASS_PRE);
    t.Text(std::string(80, 'p'), HTML_CLASS_PRE);  // copied, never wrapped
    t.Add(HTMLElementType::NewLine, HTML_CLASS_PRE);
    t.Add(HTMLElementType::NewLine, HTML_CLASS_PRE);  // a blank line
    t.VerticalTab(2);
    t.Text("end");
    t.Finish();
    // The empty line after "para" comes from the rule, which writes a newline of its own first.
    // The four newlines before "end" are two from the preformatted line ends and two from
    // VerticalTab(2).
    EXPECT_EQ(Render(t), "para\n\n" + std::string(72, '-') + "\npre  text\t" +
                             std::string(80, 'p') + "\n\n\n\nend");
}

TEST(PlainText, EachRenderingStartsFromAFreshState) {
    ScopedFont font;
    TestDocument t;
    // The list is never closed, so a rendering ends with a depth still set. Neither the second
    // rendering nor the other document may inherit it.
    t.Add(HTMLElementType::BeginList);
    t.Add(HTMLElementType::Bullet);
    t.Add(HTMLElementType::OpenListItem);
    t.Text("open list at the end");
    t.Finish();
    std::string first = Render(t);
    std::string second = Take(HTML_DocumentToText(t.document));
    EXPECT_EQ(first, second);

    TestDocument plain;
    plain.Text("plain");
    plain.Finish();
    EXPECT_EQ(Render(plain), "plain");
}

// The end position is the place after the last selected character.
TEST(PlainText, SelectionRendersFromStartUpToItsEnd) {
    ScopedFont font;
    TestDocument t;
    HTMLElement *a = t.Text("first text ");
    t.Add(HTMLElementType::NewLine);
    t.Text("middle");
    t.Add(HTMLElementType::NewLine);
    HTMLElement *c = t.Text("last text");
    t.Finish();
    t.Layout();
    // Before a selection is made the start element is null, and so is the result.
    EXPECT_EQ(HTML_SelectionToText(t.document), nullptr);

    t.document->selectionStart = {a, 6};
    t.document->selectionEnd = {c, 3};
    // Index 6 of "first text " begins "text ", and an end index of 3 takes "las" from the last
    // element.
    EXPECT_EQ(Take(HTML_SelectionToText(t.document)), "text \nmiddle\nlas");

    t.document->selectionStart = {a, 2};
    t.document->selectionEnd = {a, 4};
    // With both ends in one text only the characters at 2 and 3 are taken.
    EXPECT_EQ(Take(HTML_SelectionToText(t.document)), "rs");
}

TEST(PlainText, LineBreaksEndTheirLine) {
    ScopedFont font;
    // The second BR finds the column at 0 and adds no empty line.
    EXPECT_EQ(RenderHtml("<p>Manual Page<br><br>Generic sockets<br>IP"),
              "\n\nManual Page\nGeneric sockets\nIP");
}

// A streamed rendering hands over, block by block, the very text a whole
// rendering keeps, also where a block ends between a blank and a word or
// inside a long preformatted line; a sink that stops ends it.
TEST(PlainText, StreamedRenderingEqualsTheWholeText) {
    ScopedFont font;
    std::string html;
    for (int i = 0; i < 3000; i++) {
        html += "<p>Paragraph " + std::to_string(i) +
                " with <a href=\"#p\">a link</a> and <b>bold</b> words";
        // Preformatted runs reach 199 characters, well past 72, so unwrapped lines are part of the
        // comparison.
        if (i % 7 == 0)
            html += "<pre>" + std::string(static_cast<size_t>(i % 200), 'x') + "\tend</pre>";
        if (i % 11 == 0) html += "<ul><li>an item<li>another</ul>";
    }
    auto built = BuildHtml(html);
    HTMLLayoutView view = {};
    view.document = built->document();
    view.contentRect = RECT{0, 1 << 20, 0, 600};
    HTML_Reformat(&view);
    std::string whole = Take(HTML_DocumentToText(built->document()));
    // More than two blocks' worth of text, so that the stream has to flush in the middle of the
    // document.
    ASSERT_GT(whole.size(), 2u * 65536);

    struct Collected {
        std::string text;
        int blocks;
        int stopAfter;  // 0: never
    };
    auto sink = [](const char *bytes, int32_t length, void *data) {
        Collected *c = static_cast<Collected *>(data);
        c->text.append(bytes, static_cast<size_t>(length));
        // The count is raised before the comparison, so a stopAfter of 0 never matches.
        return ++c->blocks == c->stopAfter ? -1 : 0;
    };
    Collected all = {"", 0, 0};
    EXPECT_EQ(HTML_WriteDocumentText(built->document(), sink, &all), 0);
    EXPECT_EQ(all.text, whole);
    EXPECT_GT(all.blocks, 2);

    Collected stopped = {"", 0, 2};
    EXPECT_EQ(HTML_WriteDocumentText(built->document(), sink, &stopped), -1);
    // After the sink stops at its second block it must not be called again, not even for the text
    // still in the buffer.
    EXPECT_EQ(stopped.blocks, 2);
    EXPECT_EQ(HTML_WriteDocumentText(nullptr, sink, &all), -1);
}
