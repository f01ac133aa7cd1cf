// The text view's selection, worked with xdotool and read back as PRIMARY
// from another client; find, select all, save and the commands; and its
// printing on the PostScript device.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <cstdio>
#include <string>
#include <vector>

#include "media/text/text_view.h"
#include "media/view_test_support.h"
#include "print/fonts.h"
#include "print/ps_device.h"

using namespace view_test;

namespace {

// Fixture with a real text view on a test X server. Show builds the document and its view, xdotool
// drives the mouse from outside, and the tests read the view's fields, its pixels or the X
// selection to see what came of it.
class TextCommands : public testing::Test {
  protected:
    TestScreen *screen = nullptr;
    Host host;
    TVIEWDocObject *document = nullptr;
    void *view = nullptr;

    void SetUp() override {
        screen = OpenScreen(24);
        ASSERT_NE(screen, nullptr) << "no Xvfb";
        ApiEntry services[] = {{API_ID_SYSTEM, System()}};
        ASSERT_EQ(TVIEW_InitializeHandler(18, nullptr, services, 1), 1);
    }
    void TearDown() override {
        // The view is still NULL when SetUp fails or a test has not called Show.
        if (view) TVIEW_ViewTable.Destroy(view);  // the host lets it take the document
    }

    // The view has to exist before the lines are indexed, because TVIEW_IndexLines returns at once
    // without a view that has widgets. A second call overwrites both pointers, so a test destroys
    // the old view first.
    void Show(const std::string &text) {
        document = TVIEW_NewDocument("http://h/notes.txt");
        view = ShowInWindow(&TVIEW_ViewTable, document, &host, screen, RECT{0, 400, 0, 300});
        ASSERT_EQ(TVIEW_AppendText(document->document, text.data(), int(text.size())), 1);
        TVIEW_IndexLines(document->document);
        screen->Settle();
    }

    TVIEWView *View() { return TVIEW_Of(view); }
    Widget Area() { return View()->widgets->area; }
    // The width of 'x' stands for every column, so the cell arithmetic below relies on a
    // fixed-width font.
    int CharWidth() { return TVIEW_CharWidth(View(), 'x'); }
    int LineHeight() { return View()->line_height; }

    // The screen point in the middle of a character cell.
    std::string Cell(int line, int column) {
        Position x = 0, y = 0;
        // Half a cell is added to keep clear of the borders between cells: with cells 7 pixels
        // wide, column 6 gives 6 * 7 + 3 = 45. Scrolling is not counted, so lines are those of an
        // unscrolled view.
        XtTranslateCoords(Area(), Position(column * CharWidth() + CharWidth() / 2),
                          Position(line * LineHeight() + LineHeight() / 2), &x, &y);
        return std::to_string(x) + " " + std::to_string(y);
    }

    std::string Xdo(const std::string &arguments) {
        // xdotool is another process with its own connection, so requests still queued here must
        // reach the server before it acts.
        XSync(screen->display, False);
        return testsupport::RunCommand("env DISPLAY=" + screen->name + " xdotool " + arguments, 10);
    }

    void Drag(const std::string &from, const std::string &to) {
        // Each --sync waits for the pointer to arrive, so the button goes down and up at the
        // intended points.
        Xdo("mousemove --sync " + from + " mousedown 1 mousemove --sync " + to + " mouseup 1");
        screen->Settle();
    }

    // PRIMARY as STRING (or another target), asked for by another client;
    // "<none>" when refused. A list of atoms comes back as their names.
    std::string Primary(const char *targetName = "STRING") {
        Display *other = XOpenDisplay(screen->name.c_str());
        if (!other) return "<no display>";
        // The window is never mapped; it only gives the reply a property to be stored in and a
        // place to send SelectionNotify.
        Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
        const Atom property = XInternAtom(other, "OSTREL_TEST_PRIMARY", False);
        const Atom target = XInternAtom(other, targetName, False);
        XConvertSelection(other, XA_PRIMARY, target, property, window, CurrentTime);
        XFlush(other);
        std::string text = "<timeout>";
        for (int i = 0; i < 200; ++i) {
            // The view that owns PRIMARY runs in this same process. It answers only while its own
            // events are handled, so a blocking wait on the other connection would never end.
            screen->Settle();
            XEvent event;
            if (XCheckTypedWindowEvent(other, window, SelectionNotify, &event)) {
                text = "<none>";
                // An owner that refuses a conversion replies with no property, which is different
                // from an empty selection: that one comes back as an empty string.
                if (event.xselection.property != None) {
                    Atom type;
                    int format;
                    unsigned long count, after;
                    unsigned char *data = nullptr;
                    // The length is in 32-bit units, so up to 262144 bytes are read. True deletes
                    // the property once it has been read to its end.
                    XGetWindowProperty(other, window, property, 0, 65536, True, AnyPropertyType,
                                       &type, &format, &count, &after, &data);
                    // Xlib hands back format 32 items as longs, also where a long has 64 bits, so
                    // the data can be read as an array of Atom.
                    if (type == XA_ATOM && format == 32) {
                        text.clear();
                        for (unsigned long i = 0; i < count; ++i) {
                            char *name = XGetAtomName(other, reinterpret_cast<Atom *>(data)[i]);
                            text += std::string(i ? " " : "") + (name ? name : "?");
                            if (name) XFree(name);
                        }
                    } else {
                        text.assign(reinterpret_cast<char *>(data), count);
                    }
                    XFree(data);
                }
                break;
            }
            struct pollfd p = {ConnectionNumber(other), POLLIN, 0};
            // Waits up to 10 ms for the reply before the view gets another turn. 200 rounds make
            // about two seconds, after which the text stays "<timeout>".
            poll(&p, 1, 10);
        }
        XCloseDisplay(other);
        return text;
    }

    // Written as "line,column-line,column" from anchor to end, where the end column is the first
    // one not selected.
    std::string Selection() {
        const TVIEWView *v = View();
        char text[64];
        std::snprintf(text, sizeof text, "%d,%d-%d,%d", v->anchor.line, v->anchor.column,
                      v->end.line, v->end.column);
        return text;
    }

    // The share of dark pixels in the character cells [first, last) of a line.
    double Dark(const Rgb &shot, int line, int first, int last) {
        int dark = 0, all = 0;
        // Lines are counted from the top of the shot, so for a scrolled view the caller subtracts
        // the lines above it.
        for (int y = line * LineHeight(); y < (line + 1) * LineHeight(); ++y)
            for (int x = first * CharWidth(); x < last * CharWidth(); ++x, ++all)
                dark += (shot.at(x, y) & 0xff) < 0x80;
        // A range without cells gives 0 instead of a division by zero.
        return all ? double(dark) / all : 0;
    }
};

TEST_F(TextCommands, DraggingSelectsAndOffersTheTextAsPrimary) {
    Show("alpha beta gamma\nsecond line here\nthird line\n");
    Drag(Cell(0, 6), Cell(1, 6));
    EXPECT_EQ(Selection(), "0,6-1,6");
    EXPECT_EQ(XGetSelectionOwner(screen->display, XA_PRIMARY), XtWindow(Area()));
    EXPECT_EQ(Primary(), "beta gamma\nsecond");
    // Motif's text fields ask which forms are offered before they paste.
    EXPECT_EQ(Primary("TARGETS"), "TARGETS STRING");
    EXPECT_EQ(Primary("COMPOUND_TEXT"), "<none>");
    const Rgb shot = screen->Shot(XtWindow(Area()));
    EXPECT_GT(Dark(shot, 0, 6, 16), 0.5) << "selected cells are drawn inverted";
    EXPECT_LT(Dark(shot, 0, 0, 5), 0.3);
    EXPECT_LT(Dark(shot, 2, 0, 10), 0.3);

    // Upwards: the ends are put in order at the release.
    Drag(Cell(2, 5), Cell(1, 2));
    EXPECT_EQ(Selection(), "1,2-2,5");
    EXPECT_EQ(Primary(), "cond line here\nthird");
    const Rgb again = screen->Shot(XtWindow(Area()));
    EXPECT_LT(Dark(again, 0, 6, 16), 0.3) << "the old selection is drawn normally again";

    // A click takes PRIMARY with nothing in it.
    Xdo("mousemove --sync " + Cell(0, 3) + " click 1");
    screen->Settle();
    EXPECT_EQ(Selection(), "0,3-0,3");
    EXPECT_EQ(Primary(), "");

    // Another client taking PRIMARY clears the view's selection.
    Drag(Cell(0, 0), Cell(0, 5));
    Display *other = XOpenDisplay(screen->name.c_str());
    Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(other, XA_PRIMARY, window, CurrentTime);
    // The change of owner has to be at the server before Settle looks for the event that tells the
    // view it lost PRIMARY.
    XSync(other, False);
    screen->Settle();
    EXPECT_EQ(View()->selection_active, 0);
    EXPECT_EQ(Selection(), "0,0-0,0");
    XCloseDisplay(other);
}

TEST_F(TextCommands, DraggingPastTheBottomScrollsAndExtends) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
    Show(text);
    const int visible = View()->visible_height / LineHeight();
    Position x = 0, y = 0;
    XtTranslateCoords(Area(), 20, Position(View()->visible_height + 30), &x, &y);
    // The button stays down with the pointer 30 pixels below the text. No further mouse motion
    // comes, so the scrolling has to be kept up by the view's timer.
    Xdo("mousemove --sync " + Cell(0, 1) + " mousedown 1 mousemove --sync " + std::to_string(x) +
        " " + std::to_string(y));
    // Ends as soon as 60 pixels are scrolled, or after 300 rounds of at most about 20 ms, so a
    // view that does not scroll fails the check below instead of hanging.
    for (int i = 0; i < 300 && View()->scroll_y < 60; ++i) {
        screen->Settle();
        struct pollfd p = {ConnectionNumber(screen->display), POLLIN, 0};
        poll(&p, 1, 20);
    }
    Xdo("mouseup 1");
    screen->Settle();
    EXPECT_GE(View()->scroll_y, 60);
    // An end line beyond the first screenful shows that the selection grew along with the
    // scrolling.
    EXPECT_GT(View()->end.line, visible);
    EXPECT_EQ(View()->autoscroll, XtIntervalId(0)) << "the timer stops once the button is up";
}

// The steps share one view, and a search goes on from the selection the last one left, so their
// order matters. The failed fourth search leaves -1,0--1,0, and the empty text is refused with the
// selection untouched.
TEST_F(TextCommands, FindWalksThroughTheMatches) {
    Show("One two three\nTWO four two\n");
    struct Step {
        const char *text;
        uint32_t flags;
        int result;
        const char *selection;
    } steps[] = {
        {"two", 0, 1, "0,4-0,7"},   {"two", 0, 1, "1,0-1,3"},         {"two", 0, 1, "1,9-1,12"},
        {"two", 0, 0, "-1,0--1,0"}, {"two", 3, 1, "0,4-0,7"},         {"two", 2, 1, "1,9-1,12"},
        {"TWO", 3, 1, "1,0-1,3"},   {"three\nTWO", 1, 1, "0,8-0,17"}, {"t", 1, 1, "0,4-0,5"},
        {"", 0, -2, "0,4-0,5"},
    };
    // With flags 0, "two" also finds TWO at 1,0; with flags 2 it passes that and lands on 1,9.
    // "three\nTWO" matches across the line break, and its end stays counted on the first line: 8 +
    // 9 characters = 17.
    for (const Step &s : steps) {
        FindRequest find = {s.text, s.flags};
        EXPECT_EQ(TVIEW_ViewTable.DoCommand(view, VIEW_CMD_FIND, &find), s.result)
            << s.text << " " << s.flags;
        EXPECT_EQ(Selection(), s.selection) << s.text << " " << s.flags;
    }
}

TEST_F(TextCommands, FindBringsAFarMatchIntoSight) {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += i == 150 ? "the needle\n" : "hay " + std::to_string(i) + "\n";
    Show(text);
    FindRequest find = {"NEEDLE", 1};
    ASSERT_EQ(TVIEW_ViewTable.DoCommand(view, VIEW_CMD_FIND, &find), 1);
    const int L = LineHeight();
    // The view stops on a whole line, and the next two checks put the match, from 150 * L to 151 *
    // L, entirely inside the visible height.
    EXPECT_EQ(View()->scroll_y % L, 0);
    EXPECT_LE(View()->scroll_y, 150 * L);
    EXPECT_GE(View()->scroll_y + View()->visible_height, 151 * L);
    int value = -1;
    // The scroll bar has to follow when a search moves the text, not only when the user drags the
    // bar.
    XtVaGetValues(View()->widgets->vbar, XmNvalue, &value, nullptr);
    EXPECT_EQ(value, View()->scroll_y);
    const Rgb shot = screen->Shot(XtWindow(Area()));
    // The shot starts at the scrolled position, so the lines above it are taken off; "needle"
    // fills columns 4 to 9.
    EXPECT_GT(Dark(shot, 150 - View()->scroll_y / L, 4, 10), 0.5) << "the match is shown selected";
}

TEST_F(TextCommands, SelectAllSaveAndTheCommandsTheViewAnswers) {
    Show("0123456789");
    EXPECT_EQ(TVIEW_ViewTable.DoCommand(view, VIEW_CMD_SELECT_ALL, nullptr), 1);
    EXPECT_EQ(Selection(), "0,0-0,10");
    // Destroying the view takes its document along. The next Show then sets a new view, the one
    // TearDown destroys.
    TVIEW_ViewTable.Destroy(view);

    Show("a\r\nbb\r\n\r\nccc");
    ViewSaveFormat formats[1] = {};
    ViewSaveRequest save = {1, formats, nullptr, 0, 0, 0};
    // Indexed by command number: the view answers 1 to 2, 6, 7, 9, 13 and 14. Asking about saving
    // also fills in the format that is checked after the loop.
    const int answers[] = {0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1, 1, 0};
    for (int command = 0; command < 16; ++command)
        EXPECT_EQ(TVIEW_ViewTable.QueryCommand(view, command, &save), answers[command]) << command;
    EXPECT_STREQ(formats[0].name, "Plain Text");
    EXPECT_STREQ(formats[0].pattern, "*.txt");
    EXPECT_EQ(save.format_count, 1);

    testsupport::TempDir dir("ostrel-text-save-");
    const std::string path = dir.path + "/saved.txt";
    save.path = path.c_str();
    ASSERT_EQ(TVIEW_ViewTable.DoCommand(view, VIEW_CMD_SAVE, &save), 1);
    // Every line is written with a single LF: the CR LF pairs shrink, the empty line stays, and
    // the last line gains the break it lacked.
    EXPECT_EQ(testsupport::ReadFile(path), "a\nbb\n\nccc\n");
    // Formats are counted from 0 and just one was offered, so 1 is out of range.
    save.chosen = 1;
    EXPECT_EQ(TVIEW_ViewTable.DoCommand(view, VIEW_CMD_SAVE, &save), RC_BAD_ARGUMENT);
    save.chosen = 0;
    // The directory does not exist, so the file cannot be made. That gives -1, apart from the
    // bad-argument result for a missing path.
    const std::string nowhere = dir.path + "/missing/dir/x.txt";
    save.path = nowhere.c_str();
    EXPECT_EQ(TVIEW_ViewTable.DoCommand(view, VIEW_CMD_SAVE, &save), -1);
    save.path = nullptr;
    EXPECT_EQ(TVIEW_ViewTable.DoCommand(view, VIEW_CMD_SAVE, &save), RC_BAD_ARGUMENT);
    EXPECT_EQ(testsupport::RunCommand("ls " + dir.path, 10), "saved.txt\n")
        << "no temporary file is left";

    EXPECT_EQ(TVIEW_ViewTable.DoCommand(view, VIEW_CMD_OPTIONS_CHANGED, nullptr), 1);
    EXPECT_EQ(TVIEW_ViewTable.DoCommand(view, VIEW_CMD_COPY, nullptr), -1);
    for (int lacked : {int(VIEW_CMD_CUT), int(VIEW_CMD_PASTE), int(VIEW_CMD_CLEAR),
                       int(VIEW_CMD_UNDO), int(VIEW_CMD_LOAD_IMAGES), 42})
        EXPECT_EQ(TVIEW_ViewTable.DoCommand(view, lacked, nullptr), VIEW_CMD_LACKED_DO) << lacked;
    EXPECT_EQ(TVIEW_ViewTable.DoCommand(nullptr, VIEW_CMD_SELECT_ALL, nullptr), RC_BAD_ARGUMENT);
}

// What the view draws on the PostScript device, page by page; the device
// and its fonts last from the first page to the last, as in a print job.
struct PrintedPage {
    // With more starting at -1, a page call that leaves it unset cannot be mistaken for 0, no
    // further page.
    int result = 0, more = -1;
    std::string postscript;
};

struct Printer {
    PS_Device device;
    Printer() { PS_InitDevice(&device, nullptr); }
    ~Printer() {
        PS_FreeFonts(&device);
        PRINT_UnloadFonts();
    }
    // Coordinates run through the whole document: the second page is top 600 and bottom 1200, and
    // its size is passed separately as 500 by 600.
    PrintedPage Page(void *view, void *info, int32_t top, int32_t bottom, int32_t right = 500) {
        char *buffer = nullptr;
        size_t size = 0;
        device.out = open_memstream(&buffer, &size);
        const int32_t page[4] = {0, top, right, bottom}, page_size[2] = {right, bottom - top};
        PrintedPage printed;
        printed.result = TVIEW_ViewTable.PrintPage(view, info, &PS_DeviceTable, &device, page,
                                                   page_size, &printed.more);
        // The memory stream settles buffer and size only when flushed or closed, so the text is
        // copied after this, and the buffer is then ours to free.
        fclose(device.out);
        device.out = nullptr;
        printed.postscript.assign(buffer, size);
        free(buffer);
        return printed;
    }
};

int Count(const std::string &text, const std::string &what) {
    int n = 0;
    // The search resumes one character after a hit, so overlapping hits would count as well.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(TextCommands, PrintsCourierLinesPageAfterPage) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "row " + std::to_string(i) + "\n";
    text += std::string(120, 'w') + "\n";  // 720 points of Courier
    Show(text);
    Printer printer;
    void *info = nullptr;
    ASSERT_EQ(TVIEW_ViewTable.PrintBegin(view, 0x101, &info), 1);
    // Courier's letters reach 9 points above the baseline and 3 below it
    // (its box, rounded up): lines stand 12 points and a point of leading
    // apart, and a page of 600 holds 46 whole lines.
    PrintedPage first = printer.Page(view, info, 0, 600);
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(first.more, 1);
    EXPECT_EQ(Count(first.postscript, "myshowtextleft"), 46);
    EXPECT_NE(first.postscript.find("/Courier findfont  10 scalefont"), std::string::npos);
    EXPECT_NE(first.postscript.find(" 0 9 (row 0) myshowtextleft"), std::string::npos);
    EXPECT_NE(first.postscript.find(" 0 594 (row 45) myshowtextleft"), std::string::npos)
        << "line 45's top is 45 x 13, its baseline 9 below and its letters end at 597";
    PrintedPage second = printer.Page(view, info, 600, 1200);
    EXPECT_EQ(second.more, 2) << "the long line is wider than the page";
    // The second page starts its first line at its own top, not at 46 * 13 = 598, so the baseline
    // is 600 + 9 = 609.
    EXPECT_NE(second.postscript.find(" 0 609 (row 46) myshowtextleft"), std::string::npos)
        << second.postscript.substr(0, 400);
    // The 14 rows left of 60 and the long line make 15.
    EXPECT_EQ(Count(second.postscript, "myshowtextleft"), 15);
    // The long line's 720 points fit in a width of 800, so nothing is left to the right.
    EXPECT_EQ(printer.Page(view, info, 600, 1200, 800).more, 0);
    EXPECT_EQ(printer.Page(view, info, 1200, 1800).more, 0);
    EXPECT_EQ(TVIEW_ViewTable.PrintEnd(view, info), 1);

    // Without extra columns no page goes to the right.
    Printer again;
    ASSERT_EQ(TVIEW_ViewTable.PrintBegin(view, 1, &info), 1);
    EXPECT_EQ(again.Page(view, info, 600, 1200).more, 0);
    EXPECT_EQ(TVIEW_ViewTable.PrintEnd(view, info), 1);
}

TEST_F(TextCommands, PrintedLinesAreCutAtTheSelection) {
    Show("abcdef\n");
    // The selection is set directly in the view, as printing needs only these fields and no mouse.
    View()->anchor = TVIEW_Position{0, 2};
    View()->end = TVIEW_Position{0, 4};
    View()->selection_active = 1;
    Printer printer;
    void *info = nullptr;
    ASSERT_EQ(TVIEW_ViewTable.PrintBegin(view, 0x101, &info), 1);
    const PrintedPage page = printer.Page(view, info, 0, 600);
    EXPECT_EQ(page.more, 0);
    // The line is drawn in three pieces, cut where the selection starts and ends. At 6 points a
    // letter they start at 0, 12 and 24.
    EXPECT_NE(page.postscript.find(" 0 9 (ab) myshowtextleft"), std::string::npos)
        << page.postscript;
    EXPECT_NE(page.postscript.find(" 12 9 (cd) myshowtextleft"), std::string::npos);
    EXPECT_NE(page.postscript.find(" 24 9 (ef) myshowtextleft"), std::string::npos);
    EXPECT_EQ(TVIEW_ViewTable.PrintEnd(view, info), 1);
    TVIEW_ViewTable.Destroy(view);

    // A text without lines prints nothing and asks for no more pages.
    Show("");
    Printer blank;
    ASSERT_EQ(TVIEW_ViewTable.PrintBegin(view, 0x101, &info), 1);
    const PrintedPage empty = blank.Page(view, info, 0, 600);
    EXPECT_EQ(empty.result, 1);
    EXPECT_EQ(empty.more, 0);
    EXPECT_EQ(empty.postscript, "");
    EXPECT_EQ(TVIEW_ViewTable.PrintEnd(view, info), 1);
    // PrintEnd needs the info that PrintBegin gave; NULL is refused.
    EXPECT_EQ(TVIEW_ViewTable.PrintEnd(view, nullptr), RC_BAD_ARGUMENT);
}

}  // namespace
