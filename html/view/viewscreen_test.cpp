// The HTML view on a private X server: painting in the document's colours,
// Page Down, the status line and clicks on links, a drag selection read
// back as PRIMARY by another client, and resizing. Pointer and keys come
// from xdotool, as a user's would.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>

#include <string>

#include "conductor/blankview.h"
#include "html/engine/form.h"
#include "html/engine/plaintext.h"
#include "html/view/viewscreen_test_support.h"
#include "runtime/bytebuf.h"

namespace {

using viewtest::Host;
using viewtest::HtmlViewScreen;
using viewtest::Page;

std::string LongPage() {
    std::string html =
        "<body text=\"#800000\" link=\"#008000\" bgcolor=\"#ffffff\"><h1>Title</h1>"
        "<p>Words in the text colour and <a href=\"next.html\">a link to follow</a> here.";
    for (int i = 0; i < 80; i++) html += "<p>Line " + std::to_string(i) + " of a long page.";
    return html;
}

TEST_F(HtmlViewScreen, WordsAndLinksShowInTheDocumentsColoursAndPageDownMoves) {
    Show(LongPage());
    EXPECT_GT(CountPixels(0x800000), 50);
    EXPECT_GT(CountPixels(0x008000), 20);

    HTMLView *view = page_->view();
    ASSERT_NE(view->layout.vbarSpace, 0);
    const std::string before = Checksum();
    HTMLElement *words = FindText("Words");
    ASSERT_NE(words, nullptr);
    MoveTo(words->rect.left + 2, words->rect.top + 2);
    Settle(200);
    Xdotool("key Next");
    ASSERT_TRUE(Pump([&] { return view->layout.scrollY > 0; }));
    Settle();
    EXPECT_NE(Checksum(), before);
    const int32_t page = view->layout.scrollY;
    Xdotool("key Next");
    ASSERT_TRUE(Pump([&] { return view->layout.scrollY > page; }));
    Xdotool("key Prior");
    ASSERT_TRUE(Pump([&] { return view->layout.scrollY == page; }));
}

TEST_F(HtmlViewScreen, AFinishedPageKeepsABlinkTimerOnlyWhenSomethingBlinks) {
    // An idle browser must not wake for nothing: the timer the shown view
    // started goes with the page's last block, not at its next tick.
    Show(LongPage());
    EXPECT_EQ(page_->view()->blinkTimer, XtIntervalId(0));
    Show("<p>Some <blink>blinking</blink> text");
    EXPECT_NE(page_->view()->blinkTimer, XtIntervalId(0));
}

// One timer ticks for every view that blinks: a grid of thousands of
// frames, each still loading, kept a timer each due, and the toolkit runs
// due timers before it reads the user's input.
TEST_F(HtmlViewScreen, ViewsThatBlinkShareOneTimerAndBlinkTogether) {
    Show("<p>Some <blink>blinking</blink> text");
    Page other(&host_, "http://example.org/dir/other.html", RECT{0, 600, 200, 400});
    other.ShowIn(&form_);
    other.Load("<p>More <blink>blinking</blink> text");
    ASSERT_NE(other.view(), nullptr);
    ASSERT_TRUE(Pump([&] { return other.view()->area && Viewable(other.view()->area); }));
    EXPECT_NE(page_->view()->blinkTimer, XtIntervalId(0));
    EXPECT_EQ(other.view()->blinkTimer, page_->view()->blinkTimer);
    const int32_t phase = page_->view()->blinkPhase;
    ASSERT_TRUE(Pump(
        [&] {
            return page_->view()->blinkPhase != phase &&
                   other.view()->blinkPhase == page_->view()->blinkPhase;
        },
        3000));
}

TEST_F(HtmlViewScreen, AFindHitComesToRestClearOfTheTopEdge) {
    Show(LongPage());
    HTMLView *view = page_->view();
    const int32_t lineSpace = page_->document()->styleSheet->lineSpace;
    FindRequest request = {"Line 60 ", 1};
    ASSERT_EQ(page_->Command(VIEW_CMD_FIND, &request), 1);
    HTMLElement *hit = page_->document()->selectionStart.element;
    ASSERT_NE(hit, nullptr);
    EXPECT_GT(view->layout.scrollY, 0);
    EXPECT_EQ(hit->rect.top - view->layout.scrollY, lineSpace);

    // The next hit is in view already: nothing moves.
    const int32_t scrolled = view->layout.scrollY;
    FindRequest next = {"Line 6", 0};
    ASSERT_EQ(page_->Command(VIEW_CMD_FIND, &next), 1);
    EXPECT_NE(page_->document()->selectionStart.element, hit);
    EXPECT_EQ(view->layout.scrollY, scrolled);
}

// On a page with nothing to scroll a find still shows its hit at once, and
// the next hit takes the highlight from it.
TEST_F(HtmlViewScreen, AFindOnAPageThatFitsShowsItsHit) {
    Show("<body text=\"#800000\" bgcolor=\"#ffffff\"><p>One needle here.<p>Another needle there.");
    ASSERT_EQ(page_->view()->layout.vbarSpace, 0);
    HTMLElement *one = FindText("One needle");
    HTMLElement *another = FindText("Another needle");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(another, nullptr);
    // The text colour's pixels in an element's box: a highlight fills the
    // found characters' box with it.
    auto inked = [&](const HTMLElement *element) {
        XImage *image = Grab();
        const RECT &r = element->rect;
        int count = 0;
        for (int y = r.top; image && y < r.bottom && y < image->height; y++)
            for (int x = r.left; x < r.right && x < image->width; x++)
                count += (XGetPixel(image, x, y) & 0xffffff) == 0x800000;
        if (image) XDestroyImage(image);
        return count;
    };
    const int plainOne = inked(one), plainAnother = inked(another);
    ASSERT_GT(plainOne, 0);

    FindRequest request = {"needle", 1};
    ASSERT_EQ(page_->Command(VIEW_CMD_FIND, &request), 1);
    EXPECT_TRUE(Pump([&] { return inked(one) > plainOne + 100; }, 2000)) << inked(one);
    EXPECT_EQ(inked(another), plainAnother);

    FindRequest next = {"needle", 0};
    ASSERT_EQ(page_->Command(VIEW_CMD_FIND, &next), 1);
    EXPECT_TRUE(
        Pump([&] { return inked(another) > plainAnother + 100 && inked(one) == plainOne; }, 2000))
        << inked(one) << " " << inked(another);
}

// Only a page wider than the view shows a horizontal bar: one that fits,
// however close to the edge, shows none for the room a wider page gets
// beyond its edge.
TEST_F(HtmlViewScreen, OnlyAPageWiderThanTheViewShowsAHorizontalBar) {
    Show("<body bgcolor=\"#ffffff\"><img src=\"w.gif\" width=100 height=10>");
    const RECT measured = page_->document()->objects->element->rect;
    const RECT content = page_->view()->layout.contentRect;
    const int32_t width = content.right - content.left;
    for (int32_t beyond : {-5, 30}) {
        SCOPED_TRACE(beyond);
        // A picture whose right edge stands that far beyond the view's.
        const int32_t pixels =
            (width + beyond - measured.left) * 100 / (measured.right - measured.left);
        Show("<body bgcolor=\"#ffffff\"><img src=\"w.gif\" width=" + std::to_string(pixels) +
             " height=10>");
        HTMLView *view = page_->view();
        HTMLDocument *document = page_->document();
        const int32_t extra = document->styleSheet->scrollExtraX;
        if (beyond < 0) {
            ASSERT_GT(document->width + extra, width);
            ASSERT_LE(document->width, width);
            EXPECT_EQ(view->hbarSpace, 0);
            EXPECT_EQ(document->scrollMaxX, 0);
        } else {
            ASSERT_GT(document->width, width);
            EXPECT_NE(view->hbarSpace, 0);
            EXPECT_EQ(document->scrollMaxX, document->width + extra - width);
        }
    }
}

// Every key of the drawing area's table, pressed as a user does: the toolkit
// delivers several of them as Motif's virtual keys (Home as osfBeginLine).
TEST_F(HtmlViewScreen, EveryScrollKeyMovesTheView) {
    Show(LongPage() + "<pre>" + std::string(300, 'w') + "</pre>");
    HTMLView *view = page_->view();
    HTMLDocument *document = HVIEW_Document(view);
    ASSERT_NE(view->layout.vbarSpace, 0);
    ASSERT_NE(view->hbarSpace, 0);
    HTMLElement *words = FindText("Words");
    ASSERT_NE(words, nullptr);
    MoveTo(words->rect.left + 2, words->rect.top + 2);
    Settle(200);
    const int32_t page = document->vSlider, lastY = document->vMaximum - document->vSlider;
    struct Case {
        const char *key;
        int32_t x, y;  // where the view is after the key
    } cases[] = {
        {"End", 0, lastY},    {"Home", 0, 0},    {"Next", 0, page},  {"Prior", 0, 0},
        {"KP_End", 0, lastY}, {"KP_Home", 0, 0}, {"space", 0, page}, {"BackSpace", 0, 0},
        {"Down", 0, 10},      {"Down", 0, 20},   {"Up", 0, 10},      {"Delete", 0, 0},
        {"Right", 10, 0},     {"Right", 20, 0},  {"Left", 10, 0},
    };
    for (const Case &c : cases) {
        Xdotool("key " + std::string(c.key));
        EXPECT_TRUE(
            Pump([&] { return view->layout.scrollX == c.x && view->layout.scrollY == c.y; }, 2000))
            << c.key << " left the view at " << view->layout.scrollX << "," << view->layout.scrollY;
    }
}

// On a page with form controls the drawing area is no focus target of
// Motif's; a click on the page still gives it the keys, and a click in a
// field gives them to the field.
TEST_F(HtmlViewScreen, AClickOnAPageWithFormControlsGivesItTheKeys) {
    Show("<form><input name=\"q\"> <input type=\"checkbox\" name=\"c\"></form>" + LongPage());
    HTMLView *view = page_->view();
    HTMLDocument *document = HVIEW_Document(view);
    ASSERT_NE(view->layout.vbarSpace, 0);
    Widget button = nullptr;
    ASSERT_NO_FATAL_FAILURE(ClickThePageWhileAButtonHasTheKeys(&button));
    ASSERT_TRUE(Pump([&] { return XmGetFocusWidget(button) != button; }));
    const int32_t last = document->vMaximum - document->vSlider;
    Xdotool("key End");
    EXPECT_TRUE(Pump([&] { return view->layout.scrollY == last; })) << view->layout.scrollY;
    Xdotool("key space");  // pages, and toggles no check box
    Xdotool("key Home");
    EXPECT_TRUE(Pump([&] { return view->layout.scrollY == 0; })) << view->layout.scrollY;

    Widget field = nullptr;
    for (HTMLElement *e = HTML_FirstElement(document->elements); e && !field; e = e->next)
        if (e->type == HTMLElementType::FormEdit && e->control)
            field = static_cast<Widget>(e->control->widget);
    ASSERT_NE(field, nullptr);
    Window child;
    int fx = 0, fy = 0;
    XTranslateCoordinates(app_.display, XtWindow(field), DefaultRootWindow(app_.display), 5, 5, &fx,
                          &fy, &child);
    Xdotool("mousemove " + std::to_string(fx) + " " + std::to_string(fy) + " click 1");
    ASSERT_TRUE(Pump([&] { return XmGetFocusWidget(field) == field; }));
    Xdotool("type typed");
    EXPECT_TRUE(Pump([&] {
        char *value = XmTextFieldGetString(field);
        const bool typed = value && std::string(value) == "typed";
        XtFree(value);
        return typed;
    }));
}

// The keys a click in the page gave to a page with form controls stay with
// it when the window is laid out again or regains the input focus: the
// toolkit then hands them to what it holds as the window's focus, which
// must be the page, not a control or the widget that had them before.
TEST_F(HtmlViewScreen, APageWithFormControlsKeepsTheKeysAcrossAResizeAndAFocusChange) {
    Show("<form><input name=\"q\"></form>" + LongPage());
    HTMLView *view = page_->view();
    HTMLDocument *document = HVIEW_Document(view);
    ASSERT_NE(view->layout.vbarSpace, 0);
    Widget button = nullptr;
    ASSERT_NO_FATAL_FAILURE(ClickThePageWhileAButtonHasTheKeys(&button));
    // Motif's own focus is the page's, not the field's nor the button's.
    EXPECT_TRUE(Pump([&] { return XmGetFocusWidget(button) == view->keys; }));

    // Away and back, as the window lays the view out; then the toolkit
    // gives the keys to its own focus again, as it does when it rechecks it.
    for (const RECT &rect : {RECT{0, 450, 0, 300}, RECT{0, 600, 0, 400}}) {
        XtVaSetValues(form_, XmNwidth, rect.right, XmNheight, rect.bottom, nullptr);
        HVIEW_Interface.SetGeometry(page_->handle(), &rect, &rect, 2);
        Settle(200);
    }
    XmProcessTraversal(XmGetFocusWidget(button), XmTRAVERSE_CURRENT);
    Settle(200);
    Xdotool("key End");
    EXPECT_TRUE(Pump([&] {
        return view->layout.scrollY == document->vMaximum - document->vSlider;
    })) << view->layout.scrollY;

    Window shell = XtWindow(app_.shell);
    XSetInputFocus(app_.display, None, RevertToNone, CurrentTime);
    Settle(200);
    XSetInputFocus(app_.display, shell, RevertToPointerRoot, CurrentTime);
    Settle(200);
    Xdotool("key Home");
    EXPECT_TRUE(Pump([&] { return view->layout.scrollY == 0; })) << view->layout.scrollY;

    // A click in the field still gives it the keys.
    HTMLElement *field = nullptr;
    for (HTMLElement *e = HTML_FirstElement(document->elements); e && !field; e = e->next)
        if (e->type == HTMLElementType::FormEdit && e->control) field = e;
    ASSERT_NE(field, nullptr);
    Widget text = static_cast<Widget>(field->control->widget);
    MoveTo(field->rect.left + 5, field->rect.top + 5);
    Xdotool("click 1");
    EXPECT_TRUE(Pump([&] { return XmGetFocusWidget(text) == text; }));
}

// Images that fail show their raised placeholder box as soon as they fail:
// one whose load failed gets the conductor's blank view, which says it is
// complete without a size; one whose attachment failed fails at once.
TEST_F(HtmlViewScreen, FailedImagesShowTheirPlaceholders) {
    Show(
        "<body bgcolor=\"#ffffff\"><p>x <img src=\"gone.gif\" alt=\"Missing picture\"> "
        "<img src=\"bad.gif\" alt=\"Unreadable picture\">");
    ASSERT_EQ(host_.loads.size(), 2u);
    HTMLObjectSlot *gone = page_->document()->objects;
    ASSERT_NE(gone, nullptr);
    HTMLObjectSlot *bad = gone->next;
    ASSERT_NE(bad, nullptr);
    // What is drawn in an image's box other than the page's white.
    auto drawn = [&](HTMLObjectSlot *slot) {
        XImage *image = Grab();
        const RECT &r = slot->element->rect;
        int count = 0;
        for (int y = r.top; image && y < r.bottom && y < image->height; y++)
            for (int x = r.left; x < r.right && x < image->width; x++)
                if ((XGetPixel(image, x, y) & 0xffffff) != 0xffffff) count++;
        if (image) XDestroyImage(image);
        return count;
    };
    EXPECT_EQ(drawn(gone), 0);  // requested images show nothing yet
    EXPECT_EQ(drawn(bad), 0);

    void *blank = nullptr;
    ASSERT_EQ(BLANK_ViewApi.Create(nullptr, 0, 0, nullptr, nullptr, &blank), 1);
    BLANK_SetError(blank, -404, "http://example.org/dir/gone.gif");
    ASSERT_EQ(HVIEW_Interface.AttachObject(page_->handle(), blank, &BLANK_ViewApi,
                                           host_.loads[0].request, 1),
              1);
    EXPECT_EQ(gone->state, 6);
    EXPECT_TRUE(Pump([&] { return drawn(gone) > 0; }, 2000));

    ASSERT_EQ(
        HVIEW_Interface.AttachObject(page_->handle(), nullptr, nullptr, host_.loads[1].request, -1),
        1);
    EXPECT_EQ(bad->state, 6);
    EXPECT_TRUE(Pump([&] { return drawn(bad) > 0; }, 2000));
}

// A failed image's ALT text is drawn inside its raised placeholder, in the
// text colour outside a link and the link colour inside one, and stays
// there when the page is laid out afresh. An image without ALT keeps its
// box the placeholder word's size.
TEST_F(HtmlViewScreen, FailedImagesShowTheirAltTextInsideThePlaceholder) {
    Show(
        "<body bgcolor=\"#ffffff\" text=\"#000000\" link=\"#0000ff\"><p>x "
        "<img src=\"logo.png\" alt=\"Server logo\"> "
        "<a href=\"next.html\"><img src=\"linked.png\" alt=\"Next page\"></a> "
        "<img src=\"plain.png\">");
    ASSERT_EQ(host_.loads.size(), 3u);
    HTMLObjectSlot *plain = page_->document()->objects;
    ASSERT_NE(plain, nullptr);
    HTMLObjectSlot *linked = plain->next;
    ASSERT_NE(linked, nullptr);
    HTMLObjectSlot *bare = linked->next;
    ASSERT_NE(bare, nullptr);
    // The pixels of a colour inside the box, its 2-pixel edge excluded.
    auto inside = [&](HTMLObjectSlot *slot, unsigned long rgb) {
        XImage *image = Grab();
        RECT r = slot->element->rect;
        RECT_Offset(&r, -page_->view()->layout.scrollX, -page_->view()->layout.scrollY);
        int count = 0;
        for (int y = r.top + 2; image && y < r.bottom - 2 && y < image->height; y++)
            for (int x = r.left + 2; x < r.right - 2 && x < image->width; x++)
                count += (XGetPixel(image, x, y) & 0xffffff) == rgb;
        if (image) XDestroyImage(image);
        return count;
    };
    for (size_t i = 0; i < 3; i++)
        ASSERT_EQ(HVIEW_Interface.AttachObject(page_->handle(), nullptr, nullptr,
                                               host_.loads[i].request, -1),
                  1);
    SystemFont *font = HTML_DefaultFont(page_->document());
    ASSERT_NE(font, nullptr);
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass ? "laid out again" : "as it failed");
        EXPECT_TRUE(Pump([&] { return inside(plain, 0x000000) >= 20; }, 2000))
            << inside(plain, 0x000000);
        EXPECT_TRUE(Pump([&] { return inside(linked, 0x0000ff) >= 20; }, 2000))
            << inside(linked, 0x0000ff);
        // The box holds the whole text with room inside its edge.
        const RECT &box = plain->element->rect;
        EXPECT_GE(box.right - box.left, HTML_FontTextWidth(font, "Server logo", 11) + 8);
        EXPECT_GE(box.bottom - box.top, font->height + 8);
        EXPECT_EQ(bare->element->rect.bottom - bare->element->rect.top, font->height);
        // A fresh layout at another width.
        RECT rect = {0, 590, 0, 400};
        HVIEW_Interface.SetGeometry(page_->handle(), &rect, &rect, 2);
        Settle(200);
    }
}

// A failed picture's long ALT text (a sentence of some 300 characters, as
// manuals give a diagram) keeps to the window: its box is no wider than the
// view, no horizontal bar appears, its runs of blanks read as one space and
// the text drawn in it ends in "..." where it is cut.
TEST_F(HtmlViewScreen, ALongAltTextIsCutToTheWindow) {
    std::string alt = "The  request\n comes in,\t\tthen";
    while (alt.size() < 300) alt += " each rule is read and may rewrite the address";
    Show("<body bgcolor=\"#ffffff\" text=\"#000000\"><p>Long: <img src=\"flow.gif\" alt=\"  " +
         alt + " \"><p>after");
    ASSERT_EQ(host_.loads.size(), 1u);
    HTMLObjectSlot *slot = page_->document()->objects;
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(
        HVIEW_Interface.AttachObject(page_->handle(), nullptr, nullptr, host_.loads[0].request, -1),
        1);
    Settle(200);
    const HTMLElement *image = slot->element;
    const std::string stored(HTML_TextAt(page_->document(), image->textOffset), image->textLength);
    EXPECT_EQ(stored.find("  "), std::string::npos) << stored;
    EXPECT_EQ(stored.rfind("The request comes in, then each rule", 0), 0u) << stored;
    EXPECT_NE(stored.back(), ' ');
    const RECT content = page_->view()->layout.contentRect;
    EXPECT_LE(image->rect.right, content.right - content.left);
    EXPECT_LE(page_->document()->width, content.right - content.left);
    EXPECT_EQ(page_->view()->hbarSpace, 0);
    // Ink at the box's right end: the "..." that ends the cut text.
    auto ink = [&](int32_t from, int32_t to) {
        XImage *grab = Grab();
        RECT r = image->rect;
        RECT_Offset(&r, -page_->view()->layout.scrollX, -page_->view()->layout.scrollY);
        int count = 0;
        for (int y = r.top + 2; grab && y < r.bottom - 2 && y < grab->height; y++)
            for (int x = r.left + from; x < r.left + to && x < grab->width; x++)
                count += (XGetPixel(grab, x, y) & 0xffffff) == 0;
        if (grab) XDestroyImage(grab);
        return count;
    };
    SystemFont *font = HTML_DefaultFont(page_->document());
    ASSERT_NE(font, nullptr);
    const int32_t w = image->rect.right - image->rect.left;
    const int32_t dots = HTML_FontTextWidth(font, "...", 3);
    EXPECT_TRUE(Pump([&] { return ink(w - 4 - 2 * dots, w - 2) > 0; }, 2000));
}

// An image submit whose picture fails reads as its ALT text, else as its
// value, inside its placeholder as an IMG's ALT text does.
TEST_F(HtmlViewScreen, AFailedImageSubmitShowsItsAltTextOrValue) {
    Show(
        "<body bgcolor=\"#ffffff\" text=\"#000000\" link=\"#0000ff\"><form>"
        "<input type=image name=find src=\"find.png\" alt=\"Search the site\"> "
        "<input type=image name=send src=\"send.png\" value=Send></form>");
    ASSERT_EQ(host_.loads.size(), 2u);
    auto inked = [&](const HTMLObjectSlot *slot) {
        XImage *image = Grab();
        const RECT &r = slot->element->rect;
        int count = 0;
        for (int y = r.top + 2; image && y < r.bottom - 2 && y < image->height; y++)
            for (int x = r.left + 2; x < r.right - 2 && x < image->width; x++)
                count += (XGetPixel(image, x, y) & 0xffffff) == 0x0000ff;
        if (image) XDestroyImage(image);
        return count;
    };
    for (size_t i = 0; i < 2; i++)
        ASSERT_EQ(HVIEW_Interface.AttachObject(page_->handle(), nullptr, nullptr,
                                               host_.loads[i].request, -1),
                  1);
    SystemFont *font = HTML_DefaultFont(page_->document());
    ASSERT_NE(font, nullptr);
    const HTMLObjectSlot *find = page_->document()->objects;
    for (const HTMLObjectSlot *slot : {find, static_cast<const HTMLObjectSlot *>(find->next)}) {
        EXPECT_EQ(slot->state, 6);
        EXPECT_TRUE(Pump([&] { return inked(slot) >= 20; }, 2000)) << inked(slot);
    }
    const RECT &box = find->element->rect;
    EXPECT_GE(box.right - box.left, HTML_FontTextWidth(font, "Search the site", 15) + 8);
}

TEST_F(HtmlViewScreen, LinksShowInTheStatusLineAndLoadWhenClicked) {
    Show(LongPage());
    HTMLElement *link = FindText("a link to follow");
    ASSERT_NE(link, nullptr);
    MoveTo(link->rect.left + 3, link->rect.top + 3);
    ASSERT_TRUE(Pump([&] { return StatusWas("Link: http://example.org/dir/next.html"); }));

    Xdotool("click 1");
    ASSERT_TRUE(Pump([&] { return !host_.loads.empty(); }));
    EXPECT_EQ(host_.loads.back().url, "http://example.org/dir/next.html");
    EXPECT_EQ(host_.loads.back().flags, 0u);

    Xdotool("keydown shift click 1 keyup shift");
    ASSERT_TRUE(Pump([&] { return host_.loads.size() >= 2; }));
    EXPECT_EQ(host_.loads.back().flags, 1u);  // a new window

    HTMLElement *plain = FindText("Words");
    MoveTo(plain->rect.left + 2, plain->rect.top + 2);
    ASSERT_TRUE(Pump([&] { return host_.calls.back() == "status "; }));
}

// Reads PRIMARY as another client does, while the view's toolkit answers.
std::string ReadPrimary(Display *display,
                        const std::function<bool(const std::function<bool()> &)> &pump) {
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    Atom property = XInternAtom(display, "OSTREL_PRIMARY", False);
    XConvertSelection(display, XA_PRIMARY, XA_STRING, property, window, CurrentTime);
    XFlush(display);
    std::string text;
    bool done = false;
    pump([&] {
        XEvent event;
        while (XPending(display)) {
            XNextEvent(display, &event);
            if (event.type == SelectionNotify) {
                done = true;
                if (event.xselection.property == None) return true;
                Atom type;
                int format;
                unsigned long count, after;
                unsigned char *data = nullptr;
                XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType,
                                   &type, &format, &count, &after, &data);
                if (data) {
                    text.assign(reinterpret_cast<char *>(data), count);
                    XFree(data);
                }
            }
        }
        return done;
    });
    XDestroyWindow(display, window);
    return text;
}

TEST_F(HtmlViewScreen, ADragSelectionIsThePrimarySelectionThatTextFieldsPaste) {
    Show(LongPage());
    HTMLElement *first = FindText("Line 1 ");
    HTMLElement *last = FindText("Line 3 ");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    MoveTo(first->rect.left + 1, first->rect.top + 4);
    Settle(100);
    Xdotool("mousedown 1");
    Settle(100);
    MoveTo((last->rect.left + last->rect.right) / 2, last->rect.top + 4);
    Settle(100);
    MoveTo((last->rect.left + last->rect.right) / 2 + 1, last->rect.top + 5);
    Settle(100);
    Xdotool("mouseup 1");
    HTMLDocument *document = page_->document();
    ASSERT_TRUE(
        Pump([&] { return document->selectionEnd.element != document->selectionStart.element; }));
    Settle();

    ByteBuffer *text = HTML_SelectionToText(document);
    ASSERT_NE(text, nullptr);
    const std::string expected(BBUF_Data(text), BBUF_Length(text));
    BBUF_Free(text);
    EXPECT_NE(expected.find("Line 1 of a long page."), std::string::npos) << expected;
    EXPECT_NE(expected.find("Line 2"), std::string::npos) << expected;
    EXPECT_EQ(expected.find("Line 4"), std::string::npos) << expected;

    Display *other = XOpenDisplay(server_->name().c_str());
    ASSERT_NE(other, nullptr);
    std::string primary =
        ReadPrimary(other, [&](const std::function<bool()> &done) { return Pump(done); });
    XCloseDisplay(other);
    EXPECT_EQ(primary, expected);

    // A Motif text field, such as the URL field, pastes it with button 2.
    Widget shell = XtVaAppCreateShell("paste", "Paste", topLevelShellWidgetClass, app_.display,
                                      XmNx, 650, XmNy, 450, nullptr);
    Widget field =
        XtVaCreateManagedWidget("field", xmTextFieldWidgetClass, shell, XmNcolumns, 60, nullptr);
    XtRealizeWidget(shell);
    ASSERT_TRUE(Pump([&] { return Viewable(field); }));
    Window child;
    int fx = 0, fy = 0;
    XTranslateCoordinates(app_.display, XtWindow(field), DefaultRootWindow(app_.display), 20, 10,
                          &fx, &fy, &child);
    Xdotool("mousemove " + std::to_string(fx) + " " + std::to_string(fy) + " click 2");
    std::string pasted;
    EXPECT_TRUE(Pump(
        [&] {
            char *value = XmTextFieldGetString(field);
            pasted = value ? value : "";
            XtFree(value);
            return !pasted.empty();
        },
        3000));
    EXPECT_EQ(pasted, expected);
    XtDestroyWidget(shell);
}

TEST_F(HtmlViewScreen, RepeatedResizesLayTheDocumentOutAgain) {
    Show(LongPage());
    HTMLView *view = page_->view();
    for (int i = 0; i < 30; i++) {
        const int32_t width = 200 + (i * 37) % 400, height = 100 + (i * 53) % 300;
        RECT rect = {0, width, 0, height};
        XtVaSetValues(form_, XmNwidth, width, XmNheight, height, nullptr);
        HVIEW_Interface.SetGeometry(page_->handle(), &rect, &rect, 2);
        Pump([] { return false; }, 20);
        EXPECT_EQ(view->width, width);
    }
    RECT small = {0, 0, 0, 0};
    HVIEW_Interface.SetGeometry(page_->handle(), &small, &small, 2);
    EXPECT_EQ(view->width, 1);
    Settle();
}

// A page of many controls goes in one piece once the window is idle; its
// windows must not each send back an event that only gets thrown away.
int g_destroyNotices = 0;
Boolean CountDestroyNotice(XEvent *event) {
    g_destroyNotices++;
    Widget widget = XtWindowToWidget(event->xany.display, event->xany.window);
    return widget ? XtDispatchEventToWidget(widget, event) : False;
}

TEST_F(HtmlViewScreen, APageOfManyFieldsGoesWithoutAnEventFromEachWindow) {
    std::string html = "<form>";
    for (int i = 0; i < 300; i++) html += "<input name=f" + std::to_string(i) + ">";
    Show(html + "</form>");
    Widget area = page_->view()->area;
    Cardinal fields = 0;
    XtVaGetValues(area, XmNnumChildren, &fields, nullptr);
    ASSERT_GE(fields, 300u);
    g_destroyNotices = 0;
    XtSetEventDispatcher(app_.display, DestroyNotify, CountDestroyNotice);
    bool gone = false;
    XtAddCallback(
        area, XmNdestroyCallback,
        [](Widget, XtPointer flag, XtPointer) { *static_cast<bool *>(flag) = true; }, &gone);
    page_.reset();
    ASSERT_TRUE(Pump([&] { return gone; }));
    Settle();
    XtSetEventDispatcher(app_.display, DestroyNotify, nullptr);
    EXPECT_LT(g_destroyNotices, 10);
}

}  // namespace
