// The builder and composer on small documents: the element sequences that
// white space, classes, lists, paragraphs, fonts, anchors and images make.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "html/engine/build_test_support.h"
#include "html/engine/imagemap.h"
#include "runtime/dict.h"
#include "testing/fake_request.h"

namespace {

// Builds small pages and checks the element list, the texts' attributes and the objects, maps and
// titles that come with it. Most tests go through BuildHtml and compare either the Body string or
// single elements picked out by Elements, whose strings Text reads from the document's text store.
// The map and view tests set up builder and parser by hand, because they need a parse that is
// still open or a view attached before parsing starts. Those two must also free everything
// themselves, in order.
struct SequenceCase {
    const char *html;
    const char *body;  // elements between the first NewLine and EndOfDocument
};

// In PRE, CR LF makes one NewLine but CR CR makes two. B changes the font and not the class, so
// the blanks on both sides of it survive in separate Texts. Inside XMP, tags are plain text.
TEST(BuilderSequence, WhiteSpaceClassesAndParagraphs) {
    const SequenceCase cases[] = {
        // Blanks after a class change are dropped while the change is pending.
        {"<H2>Title</H2>  text", "NewLine VT1 \"Title\" NewLine VT1 \"text\""},
        {"a   b", "\"a b\""},
        {"<PRE>a   b</PRE>", "NewLine \"a   b\" NewLine"},
        {"<PRE>a\r\nb\r\rc\td</PRE>",
         "NewLine \"a\" NewLine \"b\" NewLine NewLine \"c\" Tab \"d\" NewLine"},
        {"x <B> y</B>", "\"x \" \" y\""},
        {"<P>a<P ALIGN=center>b</P>c",
         "VT1 VT1 \"a\" VT1 VT1 BeginCenter \"b\" EndCenter VT1 \"c\""},
        {"<H1 ALIGN=right>h</H1>", "BeginRight NewLine VT1 \"h\" EndRight NewLine VT1"},
        {"a<BR CLEAR=none>b<BR CLEAR=left>c<BR>d",
         "\"a\" LineBreak BrClearAll \"b\" LineBreak BrClearLeft \"c\" LineBreak \"d\""},
        {"a<HR SIZE=4 WIDTH=50% NOSHADE>b", "\"a\" HorizontalRule \"b\""},
        {"<BLOCKQUOTE>q</BLOCKQUOTE>e", "NewLine Indent \"q\" NewLine Outdent \"e\""},
        {"a<SUP>2</SUP><SUB>i</SUB>",
         "\"a\" BeginSuperscript \"2\" EndSuperscript BeginSubscript \"i\" EndSubscript"},
        {"<XMP><B>  x</B></XMP>", "NewLine \"<B>  x</B>\" NewLine"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(BuildHtml(c.html)->Body(), c.body);
    }
}

// A new LI first ends the item before it, hence NewLine CloseListItem ahead of each later bullet
// or number. A DD left open is outdented by the next DT or by the end of the DL, and an end tag
// without a list adds nothing.
TEST(BuilderSequence, ListsAndNumbering) {
    const SequenceCase cases[] = {
        // The paragraph right after a bullet adds one VerticalTab, not two.
        {"<UL><LI><P>x</UL><P>z",
         "NewLine BeginList NewLine Bullet OpenListItem VT1 \"x\" CloseListItem NewLine EndList "
         "VT1 VT1 \"z\""},
        // Numbers lose their leading blanks in body text, keep them in PRE.
        {"<OL><LI>a<LI>b<LI>c</OL>",
         "NewLine BeginList NewLine \"1.\" OpenListItem \"a\" NewLine CloseListItem \"2.\" "
         "OpenListItem \"b\" NewLine CloseListItem \"3.\" OpenListItem \"c\" CloseListItem "
         "NewLine EndList"},
        {"<PRE><OL><LI>c</OL></PRE>",
         "NewLine NewLine BeginList NewLine \"   1.\" OpenListItem \"c\" CloseListItem NewLine "
         "EndList NewLine"},
        // A lone LI opens a bulleted list that stays open.
        {"<LI>a<LI>b",
         "NewLine BeginList NewLine Bullet OpenListItem \"a\" NewLine CloseListItem Bullet "
         "OpenListItem \"b\""},
        {"<MENU><LI>m</MENU>",
         "NewLine BeginList NewLine Bullet OpenListItem \"m\" CloseListItem NewLine EndList"},
        {"<DL><DT>t<DD>d<DT>u</DL>",
         "NewLine BeginList NewLine \"t\" NewLine Indent \"d\" NewLine Outdent \"u\" NewLine "
         "EndList"},
        {"<DL><DD>d</DL>x", "NewLine BeginList NewLine Indent \"d\" Outdent NewLine EndList \"x\""},
        {"</UL>x", "\"x\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(BuildHtml(c.html)->Body(), c.body);
    }
}

// Twelve items are made, so the numbers reach two digits. The search string includes the opening
// quote, so it also fails if blanks stand before the number.
TEST(BuilderSequence, ElevenOlItemsKeepTheirNumbers) {
    std::string html = "<OL>";
    for (int i = 0; i < 12; i++) html += "<LI>x";
    auto built = BuildHtml(html + "</OL>");
    EXPECT_NE(built->Body().find("\"12.\" OpenListItem"), std::string::npos);
}

// Returns the elements in document order. The pointers lead into the document's own list, so the
// built document has to outlive the vector.
std::vector<const HTMLElement *> Elements(const BuiltDocument &built, HTMLElementType type) {
    std::vector<const HTMLElement *> found;
    for (const HTMLElement *e = HTML_FirstElement(built.document()->elements); e; e = e->next)
        if (e->type == type) found.push_back(e);
    return found;
}

// Strings are stored as offset and length, so the length, not a terminator, decides where one
// ends.
std::string Text(const BuiltDocument &built, int32_t offset, int32_t length) {
    return std::string(HTML_TextAt(built.document(), offset), static_cast<size_t>(length));
}

// The spaces a paragraph's end and the next one's start make are one
// record; those in a link keep records of their own.
TEST(BuilderSequence, LikeVerticalSpacesInARowShareOneRecord) {
    // The field counts the spaces beyond the first. A P start makes two, giving 1; a </P> followed
    // by a P makes three, giving 2. In the second case </P> gives a record with 0 and the P inside
    // the link two more.
    const struct {
        const char *html;
        std::vector<int> repeats;  // of each VerticalTab record in order
    } cases[] = {
        {"<P>a</P><P>b</P><P>c", {1, 2, 2}},
        {"<P>a</P><A HREF=x><P>b</A>", {1, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.html);
        auto built = BuildHtml(c.html);
        std::vector<int> repeats;
        for (const HTMLElement *e : Elements(*built, HTMLElementType::VerticalTab))
            repeats.push_back(e->repeats);
        EXPECT_EQ(repeats, c.repeats);
    }
}

TEST(BuilderFonts, FontSizesFollowBaseFontAndClamp) {
    // Relative sizes count from the base, 3 unless BASEFONT sets it, and the result is held to 1
    // through 7: 6+2 gives 7 and 3-5 gives 1. A sign on BASEFONT itself is not relative, so +1
    // means 1, and FONT +1 then gives 2. A FONT without SIZE keeps the size around it. The huge
    // values must clamp too, although 3+2147483647 does not fit in 32 bits.
    const struct {
        const char *html;
        int font;
    } cases[] = {
        {"<BASEFONT SIZE=6><FONT SIZE=+2>x</FONT>", 7},
        {"<FONT SIZE=-5>x</FONT>", 1},
        {"<FONT SIZE=9>x</FONT>", 7},
        {"<FONT SIZE=+1>x</FONT>", 4},
        {"<BIG>x</BIG>", 4},
        {"<SMALL>x</SMALL>", 2},
        {"<BASEFONT SIZE=+1><FONT SIZE=+1>x</FONT>", 2},
        {"<FONT SIZE=5><FONT COLOR=red>x</FONT></FONT>", 5},
        {"<FONT SIZE=+2147483647>x</FONT>", 7},
        {"<FONT SIZE=-2147483648>x</FONT>", 1},
        {"<BASEFONT SIZE=99999999999><FONT SIZE=-1>x</FONT>", 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.html);
        auto built = BuildHtml(c.html);
        auto texts = Elements(*built, HTMLElementType::Text);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0]->text.font, c.font);
    }
}

TEST(BuilderFonts, ColourIsInheritedAndPopped) {
    auto built = BuildHtml("<FONT COLOR=#102030><FONT SIZE=2>a</FONT>b</FONT>c");
    auto texts = Elements(*built, HTMLElementType::Text);
    // The texts are a, b and c: the inner FONT sets only a size, so a keeps the outer colour, and
    // b has it still after the inner end tag.
    ASSERT_EQ(texts.size(), 3u);
    for (int i = 0; i < 2; i++) {
        EXPECT_TRUE(texts[i]->flags & HTML_FLAG_COLOR);
        // Each colour byte becomes the high byte of a 16-bit channel, so 10 hex is stored as 1000
        // hex.
        EXPECT_EQ(texts[i]->textColor.red, 0x1000);
        EXPECT_EQ(texts[i]->textColor.green, 0x2000);
        EXPECT_EQ(texts[i]->textColor.blue, 0x3000);
    }
    EXPECT_FALSE(texts[2]->flags & HTML_FLAG_COLOR);
    EXPECT_EQ(texts[2]->text.font, 3);
}

TEST(BuilderFonts, ThirtyThirdNestedFontIsIgnored) {
    std::string html;
    // Only the 33rd FONT, at i == 32, asks for size 7, so a text of size 2 shows that it had no
    // effect.
    for (int i = 0; i < 33; i++) html += i == 32 ? "<FONT SIZE=7>" : "<FONT SIZE=2>";
    html += "x";
    auto built = BuildHtml(html);
    EXPECT_EQ(built->composer()->fontDepth, 32);
    auto texts = Elements(*built, HTMLElementType::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text.font, 2);
}

TEST(BuilderAnchors, LinksTargetsAndNames) {
    auto built = BuildHtml(
        "<A HREF=\"../other.html\" TARGET=win>go</A> <A HREF=\"#sec\">in</A>"
        "<A NAME=\"#top\"></A>named");
    auto texts = Elements(*built, HTMLElementType::Text);
    // The four texts are "go", the blank between the links, "in" and "named".
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_TRUE(texts[0]->flags & HTML_FLAG_LINK);
    EXPECT_EQ(Text(*built, texts[0]->hrefOffset, texts[0]->hrefLength), "http://host/other.html");
    EXPECT_EQ(Text(*built, texts[0]->targetOffset, texts[0]->targetLength), "win");
    EXPECT_FALSE(texts[1]->flags & HTML_FLAG_LINK);  // the blank between the links
    // A bare fragment is kept as written, while ../other.html is resolved against the document's
    // URL.
    EXPECT_EQ(Text(*built, texts[2]->hrefOffset, texts[2]->hrefLength), "#sec");
    // The named anchor is empty, so its name goes to the next text; the leading # is dropped.
    EXPECT_TRUE(texts[3]->flags & HTML_FLAG_NAME);
    EXPECT_EQ(Text(*built, texts[3]->nameOffset, texts[3]->nameLength), "top");
    EXPECT_FALSE(texts[3]->flags & HTML_FLAG_LINK);
}

TEST(BuilderAnchors, BaseHrefIsTrimmedAndNeverCut) {
    // The resolved URL is 5028 characters long: 20 for the host part, 3000 for the path, 8 for
    // "/y.html?" and 2000 for the query. Both parts are long so that a fixed-size buffer on the
    // way would show.
    std::string longPath(3000, 'p');
    auto built = BuildHtml("<BASE HREF=\"  http://base.example/" + longPath +
                           "/x.html \n\"><A HREF=\"y.html?" + std::string(2000, 'q') + "\">y</A>");
    auto texts = Elements(*built, HTMLElementType::Text);
    ASSERT_EQ(texts.size(), 1u);
    std::string expected = "http://base.example/" + longPath + "/y.html?" + std::string(2000, 'q');
    EXPECT_EQ(Text(*built, texts[0]->hrefOffset, texts[0]->hrefLength), expected);
}

TEST(BuilderTitle, TitleTextAndEntitiesNeverReachTheDocument) {
    auto built = BuildHtml("<TITLE>A &amp;\n B</TITLE>hi");
    ASSERT_NE(built->document()->title, nullptr);
    // The line feed turns into a blank and the blank after it stays, so a title's blanks are not
    // collapsed as body text's are.
    EXPECT_STREQ(built->document()->title, "A &  B");
    EXPECT_EQ(built->Body(), "\"hi\"");
    EXPECT_EQ(built->composer()->titleSeen, 1);

    // Starts non-null to prove that the call overwrites it: an untitled document still returns 1,
    // with a null title.
    const char *title = "x";
    auto untitled = BuildHtml("text");
    EXPECT_EQ(HTML_GetDocumentTitle(untitled->media, &title), 1);
    EXPECT_EQ(title, nullptr);
}

TEST(BuilderImages, ImageAttributes) {
    auto built = BuildHtml(
        "<IMG SRC=a.gif WIDTH=50% HEIGHT=20 ALT=\"pic\" ISMAP>"
        "<IMG SRC=b.gif ALIGN=RIGHT><IMG SRC=c.gif ALIGN=bottom><IMG SRC=d.gif ALIGN=absmiddle>"
        "<A HREF=x><IMG SRC=e.gif></A><IMG SRC=\"\"><IMG ALT=none>"
        "<EMBED SRC=f.swf HEIGHT=10><EMBED SRC=g.swf HEIGHT=10 WIDTH=20 LOOP=yes>");
    auto images = Elements(*built, HTMLElementType::Image);
    // The IMG without SRC and the EMBED without WIDTH make no Image, so the indices run from a to
    // e and then g.
    ASSERT_EQ(images.size(), 6u);
    const HTMLElement *a = images[0];
    // A percentage goes into widthPercent and leaves width at 0; a plain number such as the height
    // is stored directly.
    EXPECT_EQ(a->image.widthPercent, 50);
    EXPECT_EQ(a->image.width, 0);
    EXPECT_EQ(a->image.height, 20);
    EXPECT_EQ(a->align, HTML_ALIGN_BOTTOM);
    EXPECT_TRUE(a->flags & HTML_FLAG_ISMAP);
    EXPECT_EQ(a->border, 0);
    EXPECT_EQ(Text(*built, a->textOffset, a->textLength), "pic");
    ASSERT_NE(a->image.slot, nullptr);
    EXPECT_STREQ(a->image.slot->url, "http://host/dir/a.gif");

    // Only a side-aligned image joins the float list; the others sit in the line, where absmiddle
    // is treated like bottom.
    EXPECT_EQ(images[1]->align, HTML_ALIGN_RIGHT);
    ASSERT_NE(built->document()->floats, nullptr);
    EXPECT_EQ(built->document()->floats->element, images[1]);
    EXPECT_EQ(built->document()->floats->next, nullptr);
    EXPECT_EQ(images[2]->align, HTML_ALIGN_BOTTOM);
    EXPECT_EQ(images[3]->align, HTML_ALIGN_BOTTOM);
    // An image inside a link gets a border of 2, one outside it 0.
    EXPECT_EQ(images[4]->border, 2);
    EXPECT_EQ(Text(*built, images[4]->textOffset, images[4]->textLength), "String");

    const HTMLElement *embed = images[5];
    const char *value = nullptr;
    ASSERT_NE(embed->image.params, nullptr);
    // A result of 0 or more means found, a negative one not found. The src parameter holds the
    // resolved URL, not the attribute as written.
    EXPECT_GE(DICT_Find(embed->image.params, "src", &value, nullptr), 0);
    EXPECT_STREQ(value, "http://host/dir/g.swf");
    EXPECT_GE(DICT_Find(embed->image.params, "LOOP", &value, nullptr), 0);
    EXPECT_STREQ(value, "yes");

    // Object slots are listed in document order.
    int slots = 0;
    // Each slot points back to its Image, so walking both lists in step checks the order and the
    // back pointers together.
    for (HTMLObjectSlot *slot = built->document()->objects; slot; slot = slot->next)
        EXPECT_EQ(slot->element, images[static_cast<size_t>(slots++)]);
    EXPECT_EQ(slots, 6);
}

TEST(BuilderImages, ObjectsTakeTheirParams) {
    auto built = BuildHtml(
        "<PARAM NAME=lost VALUE=1>"
        "<OBJECT DATA=movie.mpg TYPE=video/mpeg ID=m1 STANDBY=wait>"
        "<PARAM NAME=autostart VALUE=true>fallback</OBJECT>");
    auto images = Elements(*built, HTMLElementType::Image);
    ASSERT_EQ(images.size(), 1u);
    const HTMLElement *object = images[0];
    // The end tag clears the open state and records the EndObject element. A PARAM counts only
    // while an OBJECT is open, so the one named lost, which comes before it, is dropped.
    EXPECT_FALSE(object->image.state & HTML_IMAGE_OPEN_OBJECT);
    ASSERT_NE(object->image.endObject, nullptr);
    EXPECT_EQ(object->image.endObject->type, HTMLElementType::EndObject);
    const char *value = nullptr;
    ASSERT_NE(object->image.params, nullptr);
    EXPECT_GE(DICT_Find(object->image.params, "autostart", &value, nullptr), 0);
    EXPECT_STREQ(value, "true");
    EXPECT_LT(DICT_Find(object->image.params, "lost", nullptr, nullptr), 0);
    HTMLObjectSlot *slot = object->image.slot;
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ(slot->url, "http://host/dir/movie.mpg");
    EXPECT_STREQ(slot->type, "video/mpeg");
    EXPECT_STREQ(slot->id, "m1");
    // Without a CODEBASE attribute the slot gets the document's URL.
    EXPECT_STREQ(slot->codeBase, "http://host/dir/page.html");
    EXPECT_EQ(Text(*built, object->textOffset, object->textLength), "wait");
}

TEST(BuilderImages, UsemapRefersToTheDocumentsMap) {
    // The image comes before the MAP, so its reference is made first and must lead to the same map
    // object that the later tags fill in.
    auto built = BuildHtml(
        "<IMG SRC=i.gif USEMAP=#nav><MAP NAME=nav><AREA COORDS=\"0,0,10,10\" HREF=a.html></MAP>");
    auto images = Elements(*built, HTMLElementType::Image);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_TRUE(images[0]->flags & HTML_FLAG_USEMAP);
    HTMLImageMap *map = images[0]->image.map;
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map, HTML_FindMap("http://host/dir/page.html#nav"));
    EXPECT_EQ(map->state, HTML_MAP_DEFINED);
    EXPECT_STREQ(HTML_MapHitTest(map, 5, 5, nullptr), "http://host/dir/a.html");
    // Maps are looked up by URL alone, without a document, so one left behind could be found by a
    // later test that uses the same page URL.
    HTML_FreeAllMaps();
}

TEST(BuilderBody, SecondBodyOverridesColoursButNotBackground) {
    auto built = BuildHtml(
        "<BODY BGCOLOR=white TEXT=#ff0000 BACKGROUND=one.gif>"
        "<BODY BGCOLOR=navy LINK=lime BACKGROUND=two.gif>x");
    HTMLDocument *document = built->document();
    // The second BODY replaces white with navy, whose blue byte 80 hex becomes 8000 hex. The text
    // colour survives because the second tag doesn't set one, and the flags collect what both tags
    // gave.
    EXPECT_EQ(document->bgColor.blue, 0x8000);
    EXPECT_EQ(document->bgColor.red, 0);
    EXPECT_EQ(document->textColor.red, 0xff00);
    EXPECT_EQ(document->linkColor.green, 0xff00);
    EXPECT_EQ(document->colorFlags,
              static_cast<uint32_t>(HTML_BODY_BGCOLOR | HTML_BODY_TEXT | HTML_BODY_LINK));
    ASSERT_NE(document->background, nullptr);
    EXPECT_STREQ(document->background->slot->url, "http://host/dir/one.gif");
    // The object list holds only the first background's slot, so the refused two.gif is not queued
    // for loading either.
    EXPECT_EQ(document->objects, document->background->slot);
    EXPECT_EQ(document->objects->next, nullptr);
}

TEST(BuilderBody, BaseTargetIsKept) {
    // The second BASE has an HREF without a value and no TARGET; it must not clear the target
    // already set.
    auto built = BuildHtml("<BASE TARGET=main><BASE HREF>x");
    ASSERT_NE(built->document()->baseTarget, nullptr);
    EXPECT_STREQ(built->document()->baseTarget, "main");
}

TEST(BuilderEnd, UnclosedTablesAndAbortsStillEndTheDocument) {
    auto aborted = BuildHtml("<P>partial", 4096, "http://h/", -5);
    // The last word of the dump is the type of the last element, which has to be the end mark even
    // when loading fails.
    EXPECT_EQ(aborted->Dump().substr(aborted->Dump().rfind(' ') + 1), "EndOfDocument");
    EXPECT_EQ(aborted->document()->complete, 0);
    auto complete = BuildHtml("<P>all");
    EXPECT_EQ(complete->document()->complete, 1);
}

// A text longer than a run can count goes on in a second Text.
TEST(BuilderText, LongRunsSplitAtTheLargestLength) {
    std::string html = "<PRE>" + std::string(70000, 'x') + "</PRE>";
    auto built = BuildHtml(html);
    auto texts = Elements(*built, HTMLElementType::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->textLength, HTML_MAX_TEXT_RUN);
    EXPECT_EQ(texts[1]->textLength, 70000 - HTML_MAX_TEXT_RUN);
    // The second Text starts exactly where the first one stops, so no character is lost or stored
    // twice at the split.
    EXPECT_EQ(texts[1]->textOffset, texts[0]->textOffset + HTML_MAX_TEXT_RUN);
}

TEST(BuilderChunks, WhereTheInputIsSplitChangesNothing) {
    // The page holds entities in title, text and an attribute, a CR LF inside PRE and a BASE. With
    // pieces of one byte the CR and LF arrive apart and must still make one line end.
    const std::string html =
        "<HTML><HEAD><TITLE>Chunks &amp; runs</TITLE><BASE HREF=\"http://b/x/\"></HEAD>"
        "<BODY BGCOLOR=#ffeedd><H1 ALIGN=center>Head</H1>  <P>Para <B>bold <I>both</I></B> "
        "<A HREF=\"a b.html\" NAME=n>link</A><PRE>  pre\r\n\tline </PRE><UL><LI>one<LI>two"
        "<OL><LI>n</OL></UL><DL><DT>t<DD>d</DL><FONT SIZE=+2 COLOR=red>big</FONT>&lt;&copy;"
        "<IMG SRC=i.gif ALT=\"al&amp;t\"><HR><BR CLEAR=all><ADDRESS>addr</ADDRESS></BODY></HTML>";
    std::string whole = BuildHtml(html, 4096)->Dump(true);
    for (size_t chunk : {1, 2, 3, 7, 64}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(BuildHtml(html, chunk)->Dump(true), whole);
    }
}

}  // namespace

namespace {

// Elements opened past the 63rd are not recorded: their ends give back the
// class of the deepest recorded one.
TEST(BuilderStack, DeepNestingRestoresTheDeepestRecordedClass) {
    std::string html;
    // The 62 anchors and the H3 fill all 63 entries, so the H2 is the first one not recorded. Its
    // class still applies to x, and its end tag returns to class 3 of the H3 on top.
    for (int i = 0; i < 62; i++) html += "<A>";
    html += "<H3><H2>x</H2>y";
    auto built = BuildHtml(html);
    auto texts = Elements(*built, HTMLElementType::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->styleClass, 2);
    EXPECT_EQ(texts[1]->styleClass, 3);
}

}  // namespace

namespace {

// A map being defined by another parse of the same document cannot be
// defined twice at once; the second page still loads whole.
TEST(BuilderMaps, RefusedMapDoesNotStopThePage) {
    HTMLMediaObject *first = nullptr;
    HTMLBuilder *builder = HTML_NewBuilder("http://host/dir/page.html", &first);
    HTMLParser *parser = HTML_NewParser(&HTML_Dtd, &HTML_BuilderCallbacks, builder);
    const char open[] = "<MAP NAME=m><AREA COORDS=\"0,0,5,5\" HREF=one.html>";
    // The size is reduced by one to leave out the string's terminating zero. The MAP is left open
    // on purpose, so the builder still holds it when the second page is built.
    ASSERT_EQ(HTML_ParseBlock(parser, open, sizeof open - 1), 1);
    ASSERT_NE(builder->map, nullptr);

    auto second = BuildHtml("<MAP NAME=m><AREA COORDS=\"0,0,9,9\" HREF=two.html></MAP>after");
    EXPECT_EQ(second->Body(), "\"after\"");

    // The parser calls into the builder, so its open elements are dealt with while the builder
    // exists, and the parser itself goes last.
    HTML_FreeOpenElements(parser);
    HTML_BuilderFree(builder);
    HTML_FreeParser(parser);
    HTMLImageMap *map = HTML_FindMap("http://host/dir/page.html#m");
    // The point 3,3 lies in both pages' areas, so the URL returned tells whose definition was
    // kept.
    EXPECT_STREQ(HTML_MapHitTest(map, 3, 3, nullptr), "http://host/dir/one.html");
    HTML_FreeDocument(first);
    HTML_FreeAllMaps();
}

}  // namespace

namespace {

// One string takes the calls of all three hooks, so their order is checked along with their
// arguments.
struct ViewCalls {
    std::string log;
};
// The hooks are plain functions and get no context of the test's, so they find the log through
// this pointer. It must be set before parsing starts.
ViewCalls *viewCalls = nullptr;

void SetMargins(HTMLView *view, int32_t left, int32_t top) {
    viewCalls->log += "margins " + std::to_string(left) + " " + std::to_string(top) + ";";
}
void ParseRefresh(HTMLView *view, const char *content) {
    viewCalls->log += std::string("refresh ") + content + ";";
}
void RequestObjects(HTMLComposer *composer) { viewCalls->log += "objects;"; }

// BODY margins and a META refresh reach the view showing the document; the
// view requests its objects after every block and at the end.
TEST(BuilderView, MarginsRefreshAndObjectRequestsReachTheView) {
    ViewCalls calls;
    viewCalls = &calls;
    // The hook table is global; the copy is put back at the end so that later tests don't call
    // into this one's log.
    HTMLComposerHooks saved = HTML_ComposerHooks;
    HTML_ComposerHooks.setViewMargins = SetMargins;
    HTML_ComposerHooks.parseRefresh = ParseRefresh;
    HTML_ComposerHooks.requestPendingObjects = RequestObjects;
    testsupport::FakeRequest host;

    HTMLMediaObject *media = nullptr;
    HTMLBuilder *builder = HTML_NewBuilder("http://h/", &media);
    int viewStandIn = 0;
    // The replaced hooks don't look inside the view, so the address of an int is enough here.
    media->composer->view = reinterpret_cast<HTMLView *>(&viewStandIn);
    HTMLParser *parser = HTML_NewParser(&HTML_Dtd, &HTML_BuilderCallbacks, builder);
    parser->hostContext = &host;
    parser->host = testsupport::FakeRequestTable();
    HTML_AttachParser(media->composer, parser);
    const char html[] =
        "<META HTTP-EQUIV=REFRESH CONTENT=\"2; URL=n.html\">"
        "<BODY LEFTMARGIN=20 TOPMARGIN=5>x";
    HTML_ParseBlock(parser, html, sizeof html - 1);
    // Parsing a block directly doesn't announce its end, so this call does; it accounts for one
    // "objects;" in the log, and the end of the document for the other.
    HTML_BuilderEndChunk(builder);
    HTML_FreeOpenElements(parser);
    HTML_BuilderFree(builder);
    // The composer outlives the parser, so it is detached first and keeps no pointer to freed
    // memory.
    HTML_AttachParser(media->composer, nullptr);
    HTML_FreeParser(parser);

    // Each margin attribute makes a call of its own, with -1 for the side it leaves alone.
    EXPECT_EQ(calls.log, "refresh 2; URL=n.html;margins 20 -1;margins -1 5;objects;objects;");
    EXPECT_TRUE(host.properties.empty());  // a refresh is the view's, not a property
    EXPECT_EQ(media->composer->document->colorFlags,
              static_cast<uint32_t>(HTML_BODY_LEFTMARGIN | HTML_BODY_TOPMARGIN));
    HTML_FreeDocument(media);
    HTML_ComposerHooks = saved;
    viewCalls = nullptr;
}

}  // namespace
