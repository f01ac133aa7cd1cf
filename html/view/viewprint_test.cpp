// Printing an HTML view: page results on a recording device, embedded
// objects printing in their boxes, the screen layout coming back, and the
// PostScript of the real print device read back by ghostscript.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "html/engine/print.h"
#include "html/view/view_test_support.h"
#include "print/fonts.h"
#include "print/print_test_support.h"
#include "print/ps_device.h"
#include "testing/process.h"
#include "testing/tempdir.h"

namespace {

using viewtest::Host;
using viewtest::Page;

// A device that draws nothing and records the texts it is given with their
// positions; characters are 6 units wide, fonts as high as their size.
struct Recorder {
    // Positions include the translation in force when the text was drawn, so texts from different
    // pages can be compared in one coordinate system.
    struct Text {
        std::string text;
        int32_t x, y;
        int size;  // its font's height
    };
    std::vector<Text> texts;
    std::vector<int> sizes;  // one per font made
    int translateX = 0, translateY = 0;

    static Recorder *Of(void *device) { return static_cast<Recorder *>(device); }
    // No font object exists: the handle is the size itself cast to a pointer, so size 12 is the
    // pointer value 12. It must never be dereferenced.
    static int Size(PS_Font *font) { return static_cast<int>(reinterpret_cast<intptr_t>(font)); }
    static int Resolution(void *, PS_Size *out) {
        *out = PS_Size{72, 72};
        return 1;
    }
    static int Translate(void *d, int32_t dx, int32_t dy) {
        Of(d)->translateX += dx;
        Of(d)->translateY += dy;
        return 1;
    }
    // Push and Pop keep no state. A Pop does not bring back an earlier translation, and the clip
    // rectangle is ignored, so text outside it is recorded too.
    static int Push(void *, const RECT *) { return 1; }
    static int Pop(void *) { return 1; }
    static int GetFont(void *, uint32_t, const char *, int32_t size, PS_Font **font) {
        *font = reinterpret_cast<PS_Font *>(static_cast<intptr_t>(size));
        return 1;
    }
    // Width depends on the length alone: 5 characters at size 12 measure 30 by 12, which keeps
    // line breaks the same on every machine.
    static int Extent(void *, PS_Font *font, const char *, int32_t length, PS_Size *out) {
        *out = PS_Size{6 * length, Size(font)};
        return 1;
    }
    // The divisions are whole-number ones: size 12 gives 9, 2, 12 and 0, so the first two can add
    // up to less than the size.
    static int Metrics(void *, PS_Font *font, PS_Metrics *out) {
        *out = PS_Metrics{Size(font) * 4 / 5, Size(font) / 5, Size(font), 0};
        return 1;
    }
    static int DrawText(void *d, uint32_t, PS_Font *font, const PS_Color *, const void *,
                        const char *text, int32_t length, const PS_Point *at, const RECT *) {
        Of(d)->texts.push_back(Text{std::string(text, length), at->x + Of(d)->translateX,
                                    at->y + Of(d)->translateY, Size(font)});
        return 1;
    }
    static int Polyline(void *, const PS_Color *, const PS_Point *, int32_t) { return 1; }
    static int Rectangle(void *, uint32_t, const PS_Color *, const RECT *, const PS_Point *) {
        return 1;
    }
    static int Fill(void *, const PS_Color *, const PS_Point *, int32_t) { return 1; }
    static int Capabilities(void *, uint32_t *out) {
        *out = 0;
        return 1;
    }
    // Pictures are the one operation this device refuses; the others report 1.
    static int Image(void *, const void *, const RECT *, const RECT *, const PS_Image *) {
        return RC_FAIL;
    }
    static int Ellipse(void *, const PS_Color *, const RECT *, const PS_Point *, const PS_Point *) {
        return 1;
    }
    static int Reserved(void *) { return 1; }
    // The entries are positional and must follow the member order of PrintDevice; Ellipse fills
    // two slots. One table serves every Recorder, because the state is reached through the device
    // pointer.
    static const PrintDevice *Table() {
        static const PrintDevice table = {
            Resolution, Translate, Push, Pop,          GetFont, Extent,  Metrics, DrawText,
            Polyline,   Rectangle, Fill, Capabilities, Image,   Ellipse, Ellipse, Reserved};
        return &table;
    }

    // Looks inside one drawn text at a time, so words split over two draws are not found.
    bool Drew(const std::string &word) const {
        for (const Text &t : texts)
            if (t.text.find(word) != std::string::npos) return true;
        return false;
    }
};

// Prints every page of a column of pages of the given size; the results.
std::vector<int> PrintColumn(Page &page, const PrintDevice *device, void *context, int32_t width,
                             int32_t height, uint32_t flags = 1,
                             const std::function<void(int)> &beforePage = nullptr) {
    void *print = nullptr;
    std::vector<int> results;
    // EXPECT is used because ASSERT cannot return from a function that yields a value.
    EXPECT_EQ(HVIEW_Interface.PrintBegin(page.handle(), flags, &print), 1);
    // The limit of 20 pages ends the loop even if the engine keeps reporting more below.
    for (int32_t top = 0; results.size() < 20; top += height) {
        if (beforePage) beforePage(static_cast<int>(results.size()));
        // The order is left, top, right, bottom in document units: the second page of 400 by 600
        // is 0, 600, 400, 1200.
        const int32_t rect[4] = {0, top, width, top + height};
        const int32_t size[2] = {width, height};
        // If the call leaves result alone, -1 stays in the list and shows up in the caller's
        // comparison.
        int result = -1;
        EXPECT_EQ(
            HVIEW_Interface.PrintPage(page.handle(), print, device, context, rect, size, &result),
            1);
        results.push_back(result);
        // Bit 0 means more lies below. A result of 2 has it clear and ends the column as 0 does,
        // so three pages give 1, 1, 0.
        if (!(result & 1)) break;
    }
    EXPECT_EQ(HVIEW_Interface.PrintEnd(page.handle(), print), 1);
    return results;
}

// Each paragraph carries its number, so a test can ask for a particular one, such as the last.
std::string Paragraphs(int count) {
    std::string html;
    for (int i = 0; i < count; i++)
        html +=
            "<p>Paragraph " + std::to_string(i) + " with some words to fill a line of the page.\n";
    return html;
}

// The members are built in this order and destroyed in reverse, so the fonts are there before the
// host and outlast it, as well as the Page each test makes locally.
class HtmlViewPrint : public ::testing::Test {
  protected:
    viewtest::HeadlessFonts fonts;
    Host host;
};

TEST_F(HtmlViewPrint, ThreePagesReportMoreBelowTwiceThenDone) {
    Page page(&host);
    page.Load("<p>Alpha first" + Paragraphs(30) + "<p>Omega last");
    const int32_t screenHeight = page.document()->height;

    // The height of the document as laid out for the paper decides the page.
    Recorder probe;
    // A page 100000 high takes the whole document at once, so the largest y found is that of the
    // lowest text.
    PrintColumn(page, Recorder::Table(), &probe, 400, 100000);
    int32_t printed = 0;
    for (const Recorder::Text &t : probe.texts) printed = std::max(printed, t.y);
    ASSERT_GT(printed, 100);
    // Two fifths of that depth, plus one, needs three pages. With a depth of 1000 the height is
    // 401: two pages reach 802, short of the last line, and three reach 1203.
    const int32_t height = printed * 2 / 5 + 1;

    Recorder device;
    // Holds the number of texts drawn before each page, so perPage[1] is the index of the first
    // text on page two.
    std::vector<int> perPage;
    EXPECT_EQ(PrintColumn(page, Recorder::Table(), &device, 400, height, 1,
                          [&](int) { perPage.push_back(static_cast<int>(device.texts.size())); }),
              (std::vector<int>{1, 1, 0}));
    ASSERT_EQ(perPage.size(), 3u);
    // Alpha is on the first page only, Omega on the last.
    EXPECT_EQ(device.texts[0].text.substr(0, 5), "Alpha");
    // The last two texts are both accepted, so the closing line may be drawn in two pieces.
    EXPECT_TRUE(device.texts.back().text.find("Omega") != std::string::npos ||
                device.texts[device.texts.size() - 2].text.find("Omega") != std::string::npos);
    for (size_t i = perPage[1]; i < device.texts.size(); i++)
        EXPECT_EQ(device.texts[i].text.find("Alpha"), std::string::npos);
    // Printing over, the screen layout is back.
    EXPECT_EQ(page.document()->height, screenHeight);
    // The print context must be gone from the layout once PrintEnd has run.
    EXPECT_EQ(page.view()->layout.printContext, nullptr);
}

// A sheet ends before a line it cannot hold whole, and the next one begins
// with that line: every text prints once, whole on its page, whatever the
// page's height. A picture taller than a page is cut, the lines beside it
// are not. A selection's first page begins with it.
TEST_F(HtmlViewPrint, PagesBreakBetweenLinesAndPrintEachLineOnce) {
    std::string lines;
    for (int i = 0; i < 40; i++) lines += "Line" + std::to_string(i) + "<br>";
    struct Case {
        const char *what;
        std::string html;
        uint32_t flags;
        // Each "LineN" is a single text, hence 40. The selection case expects only the selected
        // words, not the paragraphs above them.
        size_t texts;  // drawn in all
    } cases[] = {
        {"lines", lines, 1, 40},
        {"lines beside a tall picture", "<img src=tall.gif width=40 height=700 align=left>" + lines,
         1, 40},
        {"a selection far down", Paragraphs(40) + "<p>Selected words", 2, 1},
    };
    for (const Case &c : cases) {
        // All three heights are below the picture's 700, so it is cut in each run: at 97 it spans
        // at least eight pages.
        for (int32_t height : {97, 150, 233}) {
            Page page(&host);
            page.Load(c.html);
            // Flag 2 prints the selection, so one must exist first; finding the words selects
            // them.
            if (c.flags & 2) {
                FindRequest find = {"Selected words", 1};
                ASSERT_EQ(page.Command(VIEW_CMD_FIND, &find), 1);
            }
            Recorder device;
            std::vector<size_t> firstOfPage;
            const std::vector<int> results =
                PrintColumn(page, Recorder::Table(), &device, 400, height, c.flags,
                            [&](int) { firstOfPage.push_back(device.texts.size()); });
            ASSERT_EQ(results.back(), 0) << c.what << " on pages of " << height;
            ASSERT_EQ(device.texts.size(), c.texts) << c.what << " on pages of " << height;
            // A closing entry equal to the total gives the last page an end as well: page p owns
            // the texts from firstOfPage[p] up to, not including, firstOfPage[p + 1].
            firstOfPage.push_back(device.texts.size());
            for (size_t p = 0; p + 1 < firstOfPage.size(); p++) {
                // With one text in all and no empty page allowed, the selection has to come out on
                // exactly one page, not after blank ones for the 40 paragraphs above it.
                if (c.flags & 2) {
                    EXPECT_GT(firstOfPage[p + 1], firstOfPage[p]) << "an empty page";
                }
                for (size_t i = firstOfPage[p]; i < firstOfPage[p + 1]; i++) {
                    const Recorder::Text &t = device.texts[i];
                    // Page p covers p * height to (p + 1) * height: at height 97 the third page
                    // runs from 194 to 291. A line moved to the next page must start at or below
                    // that page's top.
                    EXPECT_GE(t.y, int32_t(p) * height) << c.what << ": " << t.text;
                    // The font's height is added to y, so a line whose lower part would cross the
                    // page's end fails here.
                    EXPECT_LE(t.y + t.size, int32_t(p + 1) * height) << c.what << ": " << t.text;
                    // Only the two line cases expect 40 texts. Their texts come in document order,
                    // so text i must be line i; a line left out, repeated or swapped breaks the
                    // match.
                    if (c.texts == 40) {
                        EXPECT_EQ(t.text, "Line" + std::to_string(i)) << c.what;
                    }
                }
            }
        }
    }
}

TEST_F(HtmlViewPrint, WideContentContinuesToTheRightOnlyWhenAllowed) {
    Page page(&host);
    page.Load("<p>text<p><img src=wide.gif width=900 height=20>");
    Recorder device;
    // The picture is 900 wide on a page of 400. Without 0x100 in the flags the overflow goes
    // unreported; with it the result is 2, more to the right and nothing below.
    EXPECT_EQ(PrintColumn(page, Recorder::Table(), &device, 400, 600, 1), std::vector<int>{0});
    EXPECT_EQ(PrintColumn(page, Recorder::Table(), &device, 400, 600, 0x101), std::vector<int>{2});
}

// A table still arriving ends the printed page before it.
TEST_F(HtmlViewPrint, AnUnfinishedTableEndsTheLayout) {
    Page page(&host);
    // Write without End leaves the document open, with the table's closing tag still to come.
    page.Write("<p>before the table<table><tr><td>first cell<td>second");
    Recorder device;
    EXPECT_EQ(PrintColumn(page, Recorder::Table(), &device, 400, 600), std::vector<int>{0});
    EXPECT_TRUE(device.Drew("before"));
    EXPECT_FALSE(device.Drew("cell"));
    // The same document goes on loading after it was printed, so printing must leave the parser
    // able to take the rest.
    page.Write("</table><p>after");
    page.End(1);
    // Texts of the first run are dropped, so that what Drew finds below comes from the second.
    device.texts.clear();
    PrintColumn(page, Recorder::Table(), &device, 400, 600);
    EXPECT_TRUE(device.Drew("first"));
    EXPECT_TRUE(device.Drew("second"));
    EXPECT_TRUE(device.Drew("after"));
}

TEST_F(HtmlViewPrint, SelectionPrintsFromItsStartToItsEnd) {
    Page page(&host);
    page.Load("<p>one<p>two<p>three<p>four");
    FindRequest find = {"two", 1};
    ASSERT_EQ(page.Command(VIEW_CMD_FIND, &find), 1);
    HTMLDocument *document = page.document();
    FindRequest last = {"three", 0};
    // The second find replaces the selection, so the first one's start is kept and put back
    // afterwards. The selection then runs from the start of "two" to the end of "three".
    HTMLTextPosition start = document->selectionStart;
    ASSERT_EQ(page.Command(VIEW_CMD_FIND, &last), 1);
    document->selectionStart = start;
    Recorder device;
    PrintColumn(page, Recorder::Table(), &device, 400, 600, 2);
    // Exactly two texts: "one" before the selection and "four" after it must not be drawn.
    ASSERT_EQ(device.texts.size(), 2u);
    EXPECT_EQ(device.texts[0].text, "two");
    EXPECT_EQ(device.texts[1].text, "three");
}

// Objects that have loaded print themselves inside their boxes.
TEST_F(HtmlViewPrint, LoadedObjectsPrintInTheirBoxes) {
    // An embedded view that logs each print call with its arguments as a string, so comparing the
    // log checks both order and values. It hands out itself as its print context.
    struct Child {
        std::vector<std::string> calls;
        static Child *Of(void *v) { return static_cast<Child *>(v); }
        static int Begin(void *v, uint32_t flags, void **context) {
            Of(v)->calls.push_back("begin " + std::to_string(flags));
            *context = v;
            return 1;
        }
        static int PrintPage(void *v, void *, const PrintDevice *, void *, const int32_t *page,
                             const int32_t *size, int *result) {
            Of(v)->calls.push_back("page " + std::to_string(page[0]) + "," +
                                   std::to_string(page[1]) + "," + std::to_string(page[2]) + "," +
                                   std::to_string(page[3]) + " of " + std::to_string(size[0]) +
                                   "x" + std::to_string(size[1]));
            *result = 0;
            return 1;
        }
        static int End(void *v, void *) {
            Of(v)->calls.push_back("end");
            return 1;
        }
        static int Any(void *) { return 1; }
    };
    // Entries not set below stay null. The table and the child are declared before the page, so
    // they still exist when the page is destroyed and may call Destroy.
    API_View table = {};
    table.PrintBegin = Child::Begin;
    table.PrintPage = Child::PrintPage;
    table.PrintEnd = Child::End;
    table.SetHost = [](void *, void *, const ViewHost *) { return 1; };
    table.Destroy = Child::Any;

    Child child;
    Page page(&host);
    page.Load("<p><img src=a.gif width=50 height=40 border=2>");
    // The picture's load request is what ties the child to its element, so there must be one
    // before AttachObject.
    ASSERT_EQ(host.loads.size(), 1u);
    ASSERT_EQ(HVIEW_Interface.AttachObject(page.handle(), &child, &table, host.loads[0].request, 1),
              1);
    // The child never reports progress, so the test itself puts its object into the loaded state,
    // in which objects take part in printing.
    page.document()->objects->state = 8;
    Recorder device;
    PrintColumn(page, Recorder::Table(), &device, 400, 600);
    ASSERT_EQ(child.calls.size(), 3u);
    // The child is begun with flags 4, not with the 1 the page itself was begun with.
    EXPECT_EQ(child.calls[0], "begin 4");
    // The child gets its own coordinates starting at 0,0 and the picture's 50 by 40; the border of
    // 2 on each side is not part of its area.
    EXPECT_EQ(child.calls[1], "page 0,0,50,40 of 50x40");
    EXPECT_EQ(child.calls[2], "end");
}

// The PostScript device's pages, as the print job frames them, read back as
// text by ghostscript.
TEST_F(HtmlViewPrint, PostScriptPagesRenderInGhostscript) {
    if (access("/usr/bin/gs", X_OK) != 0) GTEST_SKIP() << "ghostscript is needed";
    Page page(&host);
    page.Load("<h1>Alpha heading</h1>" + Paragraphs(40) +
              "<table border=1><tr><td>left cell<td>right cell</table><hr><p>Omega end");

    print_test::MemoryJob job;
    PS_Device &device = job.device;
    FILE *out = job.out;
    const int32_t width = 540, height = 700;
    int pages = 0;
    // Runs before each page: it closes the page before, if there is one, and opens the next. pages
    // keeps the count for the trailer.
    auto startPage = [&](int index) {
        if (index > 0) std::fputs("cleartomark showpage saveobj restore\n", out);
        pages = index + 1;
        // The save taken here is undone by the restore that closes the page, and cleartomark drops
        // whatever the page left on the stack above the mark.
        std::fprintf(out, "%%%%Page: %d %d\n/saveobj save def mark\n", pages, pages);
        // Each page moves the document up by a page.
        if (index == 0) PS_DeviceTable.Translate(&device, 36, 46);
        else PS_DeviceTable.Translate(&device, 0, -height);
    };
    std::vector<int> results =
        PrintColumn(page, &PS_DeviceTable, &device, width, height, 1, startPage);
    // startPage closes a page only when another follows, so the last one is closed here.
    std::fprintf(out, "cleartomark showpage saveobj restore\n%%%%Trailer\nrestore\n%%%%Pages: %d\n",
                 pages);
    const std::string postscript = job.Finish();
    ASSERT_EQ(results.back(), 0);
    // At least two pages are needed for the step from one page to the next to be tested at all.
    ASSERT_GE(pages, 2);

    // Starting at -1 keeps a status that was never filled in from passing as success.
    int status = -1;
    std::string text = print_test::GhostscriptText(postscript, &status);
    EXPECT_EQ(status, 0) << text;
    // The output is searched as well as the status, since an error message could appear in the
    // text.
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;
    // The words come from the heading, the first and last of the 40 paragraphs, both table cells
    // and the closing line, so a page lost at either end is noticed.
    for (const char *words : {"Alpha heading", "Paragraph 0 with", "Paragraph 39", "left cell",
                              "right cell", "Omega end"})
        EXPECT_NE(text.find(words), std::string::npos) << words << " missing from:\n" << text;
}

}  // namespace
