// The text/plain handler, its document and its view: options and tab
// expansion, the line index across buffer boundaries, and the view on a
// private X server at depths 24 and 8 against `expand -t 8` of the same
// text drawn line by line in the same font.
#include <gtest/gtest.h>

#include <Xm/ScrollBar.h>

#include <map>
#include <string>
#include <vector>

#include "include/api_request.h"
#include "media/text/text_view.h"
#include "media/view_test_support.h"
#include "runtime/netbuf.h"
#include "runtime/optlist.h"

using namespace media_test;
using namespace view_test;

namespace {

// The text handler initialised over the test's display services.
void InitialiseHandler() {
    // The ASSERT below returns from this helper alone, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ApiEntry services[] = {{API_ID_SYSTEM, System()}};
    ASSERT_EQ(TVIEW_InitializeHandler(18, nullptr, services, 1), 1);
}

// Reads an option through a buffer that starts empty. A name the handler does not know still
// answers 1 and leaves an empty string, so a misspelt name shows up as "" and not as a failed
// call.
std::string Option(const char *name) {
    char buffer[256] = "";
    EXPECT_EQ(TVIEW_GetOption(name, buffer, sizeof buffer), 1);
    return buffer;
}

// Writes bytes into a text data sink as one network block.
int Write(void *stream, const std::string &bytes) {
    // The block needs writable memory, and this copy is gone when the helper returns, so the sink
    // must have taken the bytes by then.
    std::string copy = bytes;
    Buffer buffer{};
    buffer.read_pos = copy.data();
    buffer.length = int(copy.size());
    buffer.write_pos = copy.data() + copy.size();
    // The 7 is a marker: Write has to overwrite it with 0, and an untouched count would fail the
    // check below.
    int consumed = 7;
    const int result = TVIEW_StreamTable.Write(stream, 0, &buffer, &consumed);
    EXPECT_EQ(consumed, 0);
    return result;
}

// The lines of the document as text.
std::vector<std::string> Lines(TVIEWDocument *doc) {
    std::vector<std::string> lines;
    for (int i = 0; i < doc->line_count; ++i) {
        const TVIEW_Line *line = TVIEW_LineAt(doc, i);
        // Built from pointer and length, because a line is a stretch inside the document's text
        // and need not end in a null byte.
        lines.emplace_back(TVIEW_LineText(doc, line), size_t(line->length));
    }
    return lines;
}

// ---- Without a display

TEST(TextHandler, DescribesItselfAsTheTextPlainMediaHandler) {
    HandlerInfo info{};
    ASSERT_EQ(TVIEW_GetHandlerInfo(18, &info), 1);
    EXPECT_EQ(info.iHandlerType, HANDLER_MEDIA);
    EXPECT_STREQ(info.name, "TEXT");
    EXPECT_STREQ(info.vendor, "Velmarch");
    EXPECT_EQ(info.flags, 0);
    EXPECT_EQ(info.version.major, 3);
    EXPECT_EQ(info.version.stage_number, 1);
    ASSERT_EQ(info.criteria_form, CRITERIA_MEDIA);
    const auto *criteria = static_cast<const MediaCriteria *>(info.criteria);
    ASSERT_EQ(criteria->header_count, 1);
    EXPECT_STREQ(criteria->headers[0].name, "content-type");
    EXPECT_STREQ(criteria->headers[0].value, "text/plain");
    ASSERT_EQ(criteria->suffix_count, 3);
    EXPECT_STREQ(criteria->suffixes[0], ".txt");
    EXPECT_STREQ(criteria->suffixes[1], ".c");
    EXPECT_STREQ(criteria->suffixes[2], ".h");
    ASSERT_EQ(info.interface_count, 4);
    const int32_t ids[] = {API_ID_STREAM, API_ID_DOCUMENT, API_ID_VIEW, API_ID_OPTIONS};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(info.interfaces[i].id, ids[i]);
    EXPECT_EQ(info.interfaces[2].table, &TVIEW_ViewTable);
    EXPECT_EQ(TVIEW_FreeHandlerInfo(18, &info), 1);
    // Without display services the handler cannot start.
    EXPECT_EQ(TVIEW_InitializeHandler(18, nullptr, nullptr, 0), -1);
}

// Follows single options through set and read back. A refused value still answers 1 and leaves the
// old one standing, so the result of TVIEW_SetOption says nothing about whether the value was
// taken; only reading it back does.
TEST(TextHandler, OptionsKeepTheirBoundsAndNames) {
    ASSERT_NO_FATAL_FAILURE(InitialiseHandler());
    EXPECT_EQ(Option("iScrollbarSize"), "16");
    // 20 lies just outside the accepted range and 19 just inside. Zero is refused as well, and
    // then the last good value, 19, stays rather than the default.
    EXPECT_EQ(TVIEW_SetOption("iScrollbarSize", "20"), 1);
    EXPECT_EQ(Option("iScrollbarSize"), "16");
    TVIEW_SetOption("iScrollbarSize", "19");
    EXPECT_EQ(Option("iScrollbarSize"), "19");
    TVIEW_SetOption("iScrollbarSize", "0");
    EXPECT_EQ(Option("iScrollbarSize"), "19");

    EXPECT_EQ(Option("PRE font-family"), "Courier");
    // A font name is cut to 63 characters: 70 go in and 63 come back.
    TVIEW_SetOption("PRE font-family", std::string(70, 'f').c_str());
    EXPECT_EQ(Option("PRE font-family"), std::string(63, 'f'));
    // A short buffer gets a cut but terminated string: five bytes hold four letters and the null.
    char small[5];
    TVIEW_GetOption("PRE font-family", small, sizeof small);
    EXPECT_STREQ(small, "ffff");

    // Only the pixels of the display's colours are known until set.
    EXPECT_EQ(Option("BODY color"), "#000000");
    TVIEW_SetOption("BODY color", "#ff8000");
    EXPECT_EQ(Option("BODY color"), "#ff8000");
    TVIEW_SetOption("bUseSystemColors", "false");
    EXPECT_EQ(Option("bUseSystemColors"), "FALSE");

    // Names are exact: another letter case is ignored, and still answers 1.
    EXPECT_EQ(TVIEW_SetOption("HL COLOR", "#ffffff"), 1);
    EXPECT_EQ(Option("HL color"), "#000000");
    EXPECT_EQ(Option("ISCROLLBARSIZE"), "");
    // The value is "19" by now, so the length of 2 leaves out the terminating null.
    EXPECT_EQ(TVIEW_GetOptionLength("iScrollbarSize"), 2);

    OptionList *list = nullptr;
    ASSERT_EQ(TVIEW_GetOptionList(&list), 1);
    ASSERT_EQ(list->count, 9);
    EXPECT_STREQ(list->entries[4].name, "PRE font-family");
    EXPECT_STREQ(list->entries[5].value, "");  // margins have no reading
    EXPECT_STREQ(list->entries[8].description, "Scrollbar Size");
    TVIEW_FreeOptionList(list);
    // Undoes the settings made above, as the return from 19 to 16 shows.
    TVIEW_SetDefaults();
    EXPECT_EQ(Option("iScrollbarSize"), "16");
}

TEST(TextStream, TabsReachTheNextMultipleOfEightColumnsOfTheirOwnText) {
    // A tab pads to the next multiple of eight. In "a\tb" it stands at column 1 and adds seven
    // spaces; after "12345678" it stands at column 8 and adds a full eight. Both CR and LF put the
    // column back to 0, so the tab in "ab\r\tc" also adds eight.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"a\tb", "a       b"},        {"a\tb\t|", "a       b       |"},
        {"x\n\ty", "x\n        y"},   {"12345678\t|", "12345678        |"},
        {"ab\r\tc", "ab\r        c"},
    };
    for (const auto &c : cases) {
        TVIEWDocObject *object = TVIEW_NewDocument("http://h/t.txt");
        // The caller keeps the column between calls, which lets a tab in one block count the
        // characters of the block before it.
        int column = 0;
        ASSERT_EQ(TVIEW_ExpandTabs(object->document, c.in, int(strlen(c.in)), &column), 1);
        EXPECT_EQ(std::string(object->document->text.text, size_t(object->document->text.length)),
                  c.out)
            << c.in;
        TVIEW_DocDestroy(object);
    }
    // Two texts loading at once keep their own columns.
    FakeRequest request;
    void *a = nullptr, *b = nullptr;
    ASSERT_EQ(TVIEW_StreamTable.Create(&request, FakeRequestTable(), &a), 1);
    ASSERT_EQ(TVIEW_StreamTable.Create(&request, FakeRequestTable(), &b), 1);
    ASSERT_EQ(TVIEW_StreamTable.Begin(a, nullptr, nullptr, 0, nullptr, nullptr), 1);
    // Both streams report to the same request, so this document has to be saved before the second
    // Begin replaces it in request.ready.
    void *doc_a = request.ready;
    ASSERT_EQ(TVIEW_StreamTable.Begin(b, nullptr, nullptr, 0, nullptr, nullptr), 1);
    void *doc_b = request.ready;
    // After "abc" the column of a is 3, so its later tab adds five spaces. With one column shared
    // by both streams, b would have left it at 9 and the tab would add seven.
    Write(a, "abc");
    Write(b, "\tx");
    Write(a, "\ty");
    // Read up to the null byte, so this also checks that the text is kept terminated between
    // writes.
    EXPECT_EQ(std::string(TVIEW_DocumentOf(doc_a)->text.text), "abc     y");
    EXPECT_EQ(std::string(TVIEW_DocumentOf(doc_b)->text.text), "        x");
    int out;
    TVIEW_StreamTable.End(a, 1, &out);
    TVIEW_StreamTable.End(b, -14, &out);
    // Every ending gives the document a final state.
    EXPECT_EQ(TVIEW_DocumentOf(doc_a)->state, TVIEW_STATE_COMPLETE);
    EXPECT_EQ(TVIEW_DocumentOf(doc_b)->state, TVIEW_STATE_FAILED);
    EXPECT_EQ(request.visited_status, RC_NETWORK_ERROR);
    TVIEW_DocDestroy(doc_a);
    TVIEW_DocDestroy(doc_b);
}

// ---- On screen

class TextViewTest : public testing::Test {
  protected:
    // A test calls Use, then Start, then writes to the stream. End and the destruction of the view
    // may be left to TearDown, which goes by the stream and view pointers; a test that destroys
    // the view itself must set the pointer back to null.
    TestScreen *screen = nullptr;
    Host host;
    FakeRequest request;
    void *stream = nullptr;
    void *view = nullptr;
    // The DocumentReady entry set in Start is a lambda without captures, so it reaches the running
    // test through this pointer. Use sets it and TearDown clears it.
    static TextViewTest *current;

    // Must come before Start, which needs the screen and current. A test may call it again for
    // another depth once the earlier view is destroyed.
    void Use(int depth) {
        screen = OpenScreen(depth);
        ASSERT_NE(screen, nullptr) << "no Xvfb";
        ASSERT_NO_FATAL_FAILURE(InitialiseHandler());
        // A fresh host drops what an earlier view reported, so later checks see only the new one.
        host = Host{};
        host.display = screen->display;
        current = this;
    }

    // Starts a load whose document the conductor shows in the window at
    // once, as it does for text.
    void Start(bool show = true) {
        // Static, so that the table outlives this call and the stream can still call through it
        // during later writes and at the end. It is copied anew at each Start, or the override of
        // a showing load would remain for one with show set to false.
        static API_Request services;
        services = *FakeRequestTable();
        if (show)
            services.DocumentReady = [](void *r, void *document) {
                // Runs inside Begin, so the view exists before the first byte is written and has
                // to follow the text as it grows. It is shown before FakeDocumentReady records the
                // document, hence the use of the document argument and not of request.ready.
                current->view = ShowInWindow(&TVIEW_ViewTable, document, &current->host,
                                             current->screen, RECT{0, 400, 0, 300});
                return FakeDocumentReady(r, document);
            };
        ASSERT_EQ(TVIEW_StreamTable.Create(&request, &services, &stream), 1);
        HeaderList *headers = nullptr;
        HDR_Add(&headers, "X-URL", "http://h/notes.txt", -1);
        ASSERT_EQ(TVIEW_StreamTable.Begin(stream, nullptr, headers, 0, nullptr, nullptr), 1);
        // The headers go as soon as Begin returns, so the load must have taken what it needs from
        // them during that call.
        HDR_Free(headers);
    }
    void End(int status = 1) {
        int out;
        TVIEW_StreamTable.End(stream, status, &out);
        // Cleared so that TearDown does not end the same stream a second time.
        stream = nullptr;
    }
    void TearDown() override {
        // The load ends first, while its document still exists, because destroying the view can
        // take the document with it. Either pointer may be null when a test stopped early.
        if (stream) End();
        if (view) TVIEW_ViewTable.Destroy(view);  // the host lets it take the document
        current = nullptr;
    }

    TVIEWView *View() { return TVIEW_Of(view); }
    // Valid only after Start, and only until the view that takes the document along is destroyed.
    TVIEWDocument *Doc() { return TVIEW_DocumentOf(request.ready); }
    Window Area() { return View() && View()->widgets ? XtWindow(View()->widgets->area) : 0; }

    // The expected picture of the area: each line drawn in the view's font
    // at its place, with the view's scroll offsets.
    Rgb Expected(const std::vector<std::string> &lines, int width, int height) {
        // Font and scroll offsets are read from the live view, so the picture matches the view's
        // position at the moment of the call. The lines themselves come from the caller, which
        // keeps the view's line index out of the expected result.
        TVIEWView *v = View();
        XFontStruct *font = v->font->xfont;
        const int L = font->ascent + font->descent;
        Display *d = screen->display;
        Pixmap pixmap = XCreatePixmap(d, screen->info.root, unsigned(width), unsigned(height),
                                      unsigned(screen->info.depth));
        GC gc = XCreateGC(d, pixmap, 0, nullptr);
        XSetFont(d, gc, font->fid);
        // A new pixmap has undefined contents, so the whole of it is filled with the background
        // before any text is drawn.
        XSetForeground(d, gc, screen->info.background);
        XFillRectangle(d, pixmap, gc, 0, 0, unsigned(width), unsigned(height));
        XSetForeground(d, gc, screen->info.foreground);
        XSetBackground(d, gc, screen->info.background);
        for (size_t i = 0; i < lines.size(); ++i) {
            const int y = L * int(i + 1) - 1 - v->scroll_y;
            // The margin of one line height above and below keeps lines that are only partly in
            // sight.
            if (y < -L || y > height + L) continue;
            int x = -v->scroll_x;
            // Long lines go out in pieces of 100 characters. Pieces left of the area are measured
            // but not drawn, and the loop stops once x passes the right edge. The positions equal
            // those of the undivided line, since XTextWidth adds up character widths.
            for (size_t at = 0; at < lines[i].size() && x < width; at += 100) {
                const std::string piece = lines[i].substr(at, 100);
                const int w = XTextWidth(font, piece.data(), int(piece.size()));
                if (x + w > 0)
                    XDrawImageString(d, pixmap, gc, x, y, piece.data(), int(piece.size()));
                x += w;
            }
        }
        XImage *image =
            XGetImage(d, pixmap, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        Rgb rgb;
        rgb.width = width;
        rgb.height = height;
        rgb.samples.assign(size_t(width) * size_t(height) * 3, '\0');
        // Remembers the colour of each pixel value already met, so that PixelRgb is asked once per
        // distinct value and not once per point.
        std::map<unsigned long, uint32_t> colours;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                auto found = colours.find(pixel);
                if (found == colours.end())
                    found = colours.emplace(pixel, screen->PixelRgb(pixel)).first;
                // Three bytes per point, row by row: at width 400 the point x = 2, y = 1 starts at
                // (400 + 2) * 3 = 1206. A colour of 0xff8000 is stored as ff, 80, 00.
                const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
                rgb.samples[i] = char(found->second >> 16);
                rgb.samples[i + 1] = char(found->second >> 8);
                rgb.samples[i + 2] = char(found->second);
            }
        XDestroyImage(image);
        XFreeGC(d, gc);
        XFreePixmap(d, pixmap);
        return rgb;
    }

    // Compares the area on screen with the expected picture, drawn at the size of the shot, so
    // visible scroll bars need no allowance here. Zero means the two agree.
    int Mismatch(const std::vector<std::string> &lines) {
        EXPECT_TRUE(screen->WaitViewable(Area()));
        const Rgb shot = screen->Shot(Area());
        const Rgb expected = Expected(lines, shot.width, shot.height);
        return Differences(shot, expected);
    }
};
TextViewTest *TextViewTest::current = nullptr;

// `expand -t 8` of a text, split at its line ends as the view splits them.
std::vector<std::string> ExpandedLines(const std::string &text) {
    const std::string path = TempPath("expand_in.txt");
    WriteFile(path, text);
    const std::string expanded = RunTool("expand -t 8 " + path);
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < expanded.size(); ++i) {
        const char c = expanded[i];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        lines.push_back(line);
        line.clear();
        // A CR and an LF side by side, in either order, end one line; the same character twice
        // ends two. "a\r\r\nb" therefore gives "a", "" and "b": the first CR stands alone and the
        // second pairs with the LF.
        if (i + 1 < expanded.size() && (expanded[i + 1] == '\r' || expanded[i + 1] == '\n') &&
            expanded[i + 1] != c)
            ++i;
    }
    // Text after the last line end counts as a line, but a text that ends in a line end gets no
    // empty line after it.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

TEST_F(TextViewTest, LineEndsAndBufferBoundariesMakeTheLinesOfTheText) {
    ASSERT_NO_FATAL_FAILURE(Use(24));
    // Pairs of line end characters appear both whole and split between two blocks. In the split
    // ones the first character has already ended the line when the second arrives, and that second
    // one must not add an empty line.
    const struct {
        std::vector<std::string> blocks;
        std::vector<std::string> lines;
    } cases[] = {
        {{"a\r\nb"}, {"a", "b"}},
        {{"a\n\rb"}, {"a", "b"}},
        {{"a\n\nb"}, {"a", "", "b"}},
        {{"a\r", "\nb"}, {"a", "b"}},
        {{"a\n", "\rb"}, {"a", "b"}},
        {{"a\r", "\r\nb"}, {"a", "", "b"}},
        {{"one\n", "xyz"}, {"one", "xyz"}},
        {{"gro", "wing", " line"}, {"growing line"}},
        {{"end\r\n"}, {"end"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.blocks[0]);
        request = FakeRequest{};
        ASSERT_NO_FATAL_FAILURE(Start());
        ASSERT_NE(view, nullptr);
        for (const std::string &block : c.blocks) ASSERT_EQ(Write(stream, block), 1);
        // Checked before End, so a last line without a line end must already be in the index, as
        // "growing line" is after its third block.
        EXPECT_EQ(Lines(Doc()), c.lines);
        // Widths come from the font's character widths.
        XFontStruct *font = View()->font->xfont;
        for (int i = 0; i < Doc()->line_count; ++i)
            EXPECT_EQ(TVIEW_LineAt(Doc(), i)->width,
                      XTextWidth(font, c.lines[size_t(i)].data(), int(c.lines[size_t(i)].size())));
        End();
        TVIEW_ViewTable.Destroy(view);
        view = nullptr;
    }
}

TEST_F(TextViewTest, TheIndexGrowsByWholeBlocksAndMeasuresWithoutAskingTheServer) {
    ASSERT_NO_FATAL_FAILURE(Use(24));
    ASSERT_NO_FATAL_FAILURE(Start());
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
    // XNextRequest gives the serial number the next request will carry, so the difference counts
    // what this client sent during the writes.
    const unsigned long before = XNextRequest(screen->display);
    for (size_t at = 0; at < text.size(); at += 4096)
        ASSERT_EQ(Write(stream, text.substr(at, 4096)), 1);
    const unsigned long requests = XNextRequest(screen->display) - before;
    // The text is 48890 bytes in 12 blocks. Even a single request per line would make 5000 and
    // break the limit of 2000 below.
    EXPECT_EQ(Doc()->line_count, 5000);
    EXPECT_EQ(Doc()->lines.capacity, 8192);
    // Painting what is in sight and setting the bars costs a few requests
    // per buffer; nothing is asked per line.
    EXPECT_LT(requests, 2000u) << "over " << text.size() / 4096 + 1 << " buffers";
    XFontStruct *font = View()->font->xfont;
    EXPECT_EQ(View()->content_width, XTextWidth(font, "line 4999", 9));
}

TEST_F(TextViewTest, ATextShowsAsExpandDrawsItAtBothDepthsAndScrolls) {
    std::string text;
    for (int i = 0; i < 60; ++i) {
        // The run of 0 to 6 x starts at column 16, so the tab after it adds between eight and two
        // spaces and "end" lands at column 24 in all 60 lines.
        text += std::to_string(i) + "\tcol\t" + std::string(size_t(i % 7), 'x') + "\tend";
        // One line of 169 columns makes the content far wider than the area, which gives the
        // horizontal moves below something to scroll.
        if (i == 9) text += "\t" + std::string(120, 'w') + "\tfar right";
        text += i % 3 ? "\n" : "\r\n";
    }
    // A CR that ends the first 4096-byte block and the LF that starts the
    // next end one line.
    while (text.size() < 4000) text += "filler\tline\n";
    // The filler loop stops between 4000 and 4011 bytes, so the count of dots is positive. They
    // bring the text to 4095 bytes: the CR becomes the last byte of the first block and the LF the
    // first of the second.
    text += std::string(4095 - text.size(), '.');
    text += "\r\nafter the boundary\n";
    for (int i = 0; i < 20; ++i) text += "\ttail " + std::to_string(i) + "\n";
    const std::vector<std::string> lines = ExpandedLines(text);
    for (int depth : {24, 8}) {
        SCOPED_TRACE(depth);
        ASSERT_NO_FATAL_FAILURE(Use(depth));
        request = FakeRequest{};
        ASSERT_NO_FATAL_FAILURE(Start());
        for (size_t at = 0; at < text.size(); at += 4096)
            ASSERT_EQ(Write(stream, text.substr(at, 4096)), 1);
        End();
        // The index is compared before the picture, so a wrong split of lines can be told from
        // wrong drawing.
        EXPECT_EQ(Lines(Doc()), lines);
        EXPECT_EQ(Mismatch(lines), 0);

        TVIEWView *v = View();
        const int L = v->line_height;
        // The moves build on one another, so both offsets are in force together: the step to L
        // happens with the text still 25 to the right. 3 * L + 7 stops in the middle of a line,
        // and the last move returns to the top while the text stays at 300.
        const struct {
            bool vertical;
            int value;
        } moves[] = {{true, 3 * L}, {true, 3 * L + 7}, {false, 25},  {true, L},
                     {false, 0},    {true, 40 * L},    {false, 300}, {true, 0}};
        for (const auto &m : moves) {
            SCOPED_TRACE(std::string(m.vertical ? "down to " : "right to ") +
                         std::to_string(m.value));
            // The True asks the bar to notify its callbacks, so the view scrolls as it would for a
            // user, and the offset checked below is the view's own.
            XmScrollBarSetValues(m.vertical ? v->widgets->vbar : v->widgets->hbar, m.value, 0, 0, 0,
                                 True);
            EXPECT_EQ(m.vertical ? v->scroll_y : v->scroll_x, m.value);
            EXPECT_EQ(Mismatch(lines), 0);
        }
        TVIEW_ViewTable.Destroy(view);
        view = nullptr;
    }
}

TEST_F(TextViewTest, ScrollBarsFollowTheContentAsItArrives) {
    ASSERT_NO_FATAL_FAILURE(Use(24));
    ASSERT_NO_FATAL_FAILURE(Start());
    TVIEWView *v = View();
    Widget hbar = v->widgets->hbar, vbar = v->widgets->vbar;
    // A bar that is not needed still exists as a widget, so the test asks whether it is mapped and
    // not whether it is there.
    auto mapped = [](Widget w) {
        Boolean on = False;
        XtVaGetValues(w, XmNmappedWhenManaged, &on, nullptr);
        return bool(on);
    };
    auto resource = [](Widget w, const char *name) {
        int value = 0;
        XtVaGetValues(w, name, &value, nullptr);
        return value;
    };
    Write(stream, "short\nlines\n");
    EXPECT_FALSE(mapped(hbar));
    EXPECT_FALSE(mapped(vbar));
    EXPECT_EQ(v->visible_height, 300);
    EXPECT_EQ(Mismatch({"short", "lines"}), 0);
    // A line wider than the area brings the horizontal bar, which takes
    // its thickness from the height.
    const std::string wide(100, 'W');
    Write(stream, wide + "\n");
    EXPECT_TRUE(mapped(hbar));
    // 16 is the default of iScrollbarSize, so this height depends on the options being at their
    // defaults.
    EXPECT_EQ(v->visible_height, 300 - 16);
    const int width = XTextWidth(v->font->xfont, wide.data(), int(wide.size()));
    // The maximum is the width rounded up to a multiple of ten: 603 becomes 610, and 610 stays
    // 610.
    EXPECT_EQ(resource(hbar, XmNmaximum), (width + 9) / 10 * 10);
    EXPECT_EQ(resource(hbar, XmNsliderSize), v->visible_width);
    // Enough lines for the vertical bar: its maximum is the content height
    // rounded up to ten.
    const int L = v->line_height;
    // Three lines are already written. The loop adds more until the content is over 400 high and
    // not a multiple of ten, so that rounding shows: with L = 13 it stops at 31 lines, 403 high,
    // for a maximum of 410.
    int count = 3;
    std::string more;
    while (count * L <= 400 || (count * L) % 10 == 0) more += "l\n", ++count;
    Write(stream, more);
    EXPECT_TRUE(mapped(vbar));
    EXPECT_EQ(resource(vbar, XmNmaximum), (count * L + 9) / 10 * 10);
    // The scroll range comes from the rounded maximum: 410 less the visible 284 lets the view go
    // down by 126.
    EXPECT_EQ(v->max_y, (count * L + 9) / 10 * 10 - v->visible_height);
    EXPECT_EQ(v->visible_width, 400 - 16);
    // An unfinished last line grows on screen as its bytes arrive.
    Write(stream, "half a");
    Write(stream, " line");
    // max_y is read after both writes, since the unfinished line has added to the height. At the
    // bottom that line is in sight.
    XmScrollBarSetValues(vbar, v->max_y, 0, 0, 0, True);
    std::vector<std::string> lines = {"short", "lines", wide};
    // Starts at 3 because the first three lines are "short", "lines" and the wide one.
    for (int i = 3; i < count; ++i) lines.push_back("l");
    lines.push_back("half a line");
    EXPECT_EQ(Mismatch(lines), 0);
    // A second view of the document is refused.
    void *second = nullptr;
    EXPECT_EQ(TVIEW_ViewTable.Create(request.ready, 0, 0, nullptr, nullptr, &second), -1);
}

TEST_F(TextViewTest, AViewOfAnAlreadyLoadedTextShowsItAndReportsItsState) {
    ASSERT_NO_FATAL_FAILURE(Use(8));
    // The display's colours list as what they show, so that the stored
    // options set again keep them.
    EXPECT_EQ(Option("BODY background"), "#ffffff");
    EXPECT_EQ(Option("BODY color"), "#000000");
    OptionList *list = nullptr;
    ASSERT_EQ(TVIEW_GetOptionList(&list), 1);
    // The list holds colours as text, so this turns pixels into names and back. The background
    // must come out as the very pixel the screen uses, not just as a similar colour.
    TVIEW_SetOptions(list);
    TVIEW_FreeOptionList(list);
    EXPECT_EQ(TVIEW_GetOptions()->background.pixel, screen->info.background);
    // No view exists while the text loads, so nothing is measured or painted for it on screen
    // until the view is made below.
    ASSERT_NO_FATAL_FAILURE(Start(false));
    Write(stream, "loaded\tbefore\nany view\n");
    // This status leaves the document stopped, where the -14 of the stream test leaves it failed.
    End(-5);
    EXPECT_EQ(Doc()->state, TVIEW_STATE_STOPPED);
    // No more bytes will come to prompt a repaint, so the view has to build its picture from the
    // finished document alone.
    view = ShowInWindow(&TVIEW_ViewTable, request.ready, &host, screen, RECT{0, 400, 0, 300});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(host.size_hints.front(), std::make_pair(-1, -1));
    EXPECT_EQ(host.value, View()->widgets);
    EXPECT_EQ(Mismatch({"loaded  before", "any view"}), 0);
    // Hidden and shown again, it draws the same.
    EXPECT_EQ(TVIEW_ViewTable.Activate(view, 2), 1);
    // Hiding withdraws the widgets from the host, so the host holds no pointer to them while the
    // view is out of sight.
    EXPECT_EQ(host.value, nullptr);
    EXPECT_EQ(TVIEW_ViewTable.Activate(view, 1), 1);
    EXPECT_EQ(Mismatch({"loaded  before", "any view"}), 0);
    // A change of state on the document has to travel through its view to the host, which records
    // it as the latest load state.
    EXPECT_EQ(TVIEW_DocSetState(Doc(), 1), 1);
    EXPECT_EQ(host.load_states.back(), TVIEW_STATE_COMPLETE);
}

// A window that closes takes the view's widgets with its own before the
// view is destroyed: the view forgets them and touches none of them later.
TEST_F(TextViewTest, WidgetsThatGoWithTheWindowAreForgotten) {
    ASSERT_NO_FATAL_FAILURE(Use(24));
    ASSERT_NO_FATAL_FAILURE(Start(false));
    Write(stream, "a window\nthat closes\n");
    End();
    // A window of its own inside the screen's area, so that the test can destroy it and leave the
    // rest of the screen standing.
    Widget window = XtVaCreateManagedWidget("closingWindow", xmFormWidgetClass, screen->area,
                                            XmNwidth, 400, XmNheight, 300, nullptr);
    // The steps of showing a view are made by hand here, as the test must own the parent widget.
    // The widgets are expected only once Activate has run, with host, parent and geometry set
    // before it.
    ASSERT_EQ(TVIEW_ViewTable.Create(request.ready, 0, 0, nullptr, nullptr, &view), 1);
    ASSERT_EQ(TVIEW_ViewTable.SetHost(view, &host, HostTable()), 1);
    ASSERT_EQ(TVIEW_ViewTable.SetParent(view, window, 1, 2, 3), 1);
    const RECT area{0, 400, 0, 300};
    ASSERT_EQ(TVIEW_ViewTable.SetGeometry(view, &area, &area, 2), 1);
    ASSERT_EQ(TVIEW_ViewTable.Activate(view, 1), 1);
    ASSERT_NE(View()->widgets, nullptr);
    // Outside event dispatch Xt finishes the destruction before this call returns, so the pointers
    // can be checked at once. Any that remained would refer to freed widgets.
    XtDestroyWidget(window);
    EXPECT_EQ(View()->widgets, nullptr);
    EXPECT_EQ(View()->parent, nullptr);
    // Hidden and shown again there is nothing to show in; TearDown destroys it.
    EXPECT_EQ(TVIEW_ViewTable.Activate(view, 2), 1);
    // Showing answers 0 because there is no parent left to build in, while hiding and setting the
    // geometry still answer 1 without widgets.
    EXPECT_EQ(TVIEW_ViewTable.Activate(view, 1), 0);
    EXPECT_EQ(TVIEW_ViewTable.SetGeometry(view, &area, &area, 2), 1);
}

}  // namespace
