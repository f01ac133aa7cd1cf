// The HTML view on a private X server: painting in the document's colours,
// Page Down, the status line and clicks on links, a drag selection read
// back as PRIMARY by another client, and resizing. Pointer and keys come
// from xdotool, as a user's would.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <Xm/Form.h>
#include <Xm/Xm.h>
#include <X11/Xatom.h>

#include <chrono>
#include <functional>
#include <string>

#include "html/engine/plaintext.h"
#include "html/view/htmlstream.h"
#include "html/view/options.h"
#include "html/view/view_test_support.h"
#include "runtime/bytebuf.h"
#include "shell/colors.h"
#include "shell/display.h"
#include "shell/test_app.h"
#include "testing/process.h"
#include "testing/xserver.h"

namespace {

using viewtest::Host;
using viewtest::Page;

class HtmlViewScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new testsupport::XServer({"-screen", "0", "800x600x24"}); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(server_->ok());
        if (access("/usr/bin/xdotool", X_OK) != 0)
            GTEST_SKIP() << "xdotool is needed";
        ASSERT_TRUE(app_.Open(server_->name(), {}));
        MAIN_InitSystemComponent();
        ApiEntry services[] = {{API_ID_SYSTEM, &VO_SYS_Api}};
        ASSERT_EQ(HTML_InitializeHandler(0, nullptr, services, 1), 1);
        XtVaSetValues(app_.shell, XmNwidth, 600, XmNheight, 400, XmNx, 0, XmNy, 0, nullptr);
        form_ = XtVaCreateManagedWidget("documentArea", xmFormWidgetClass, app_.shell, XmNwidth, 600,
                                        XmNheight, 400, nullptr);
        XtRealizeWidget(app_.shell);
        Pump([&] { return Viewable(form_); });
    }
    void TearDown() override
    {
        page_.reset();
        if (form_)
            XtDestroyWidget(form_);
        HTML_TerminateHandler(0, 0);
    }

    // Runs the toolkit until `done` answers true, at most `ms` milliseconds.
    bool Pump(const std::function<bool()>& done, int ms = 5000)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        XtAppContext app = app_.app;
        for (;;) {
            XFlush(app_.display);
            while (XtAppPending(app))
                XtAppProcessEvent(app, XtIMAll);
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > until)
                return false;
            struct pollfd p = {ConnectionNumber(app_.display), POLLIN, 0};
            poll(&p, 1, 10);
        }
    }
    // Lets queued work settle: events keep coming for a moment after input.
    void Settle(int ms = 300)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        Pump([&] { return std::chrono::steady_clock::now() > until; }, ms + 100);
    }

    bool Viewable(Widget widget)
    {
        if (!XtIsRealized(widget))
            return false;
        XWindowAttributes attributes;
        return XGetWindowAttributes(app_.display, XtWindow(widget), &attributes) &&
               attributes.map_state == IsViewable;
    }

    void Show(const std::string& html)
    {
        page_ = std::make_unique<Page>(&host_, "http://example.org/dir/page.html", RECT{0, 600, 0, 400});
        page_->ShowIn(&form_);
        page_->Load(html);
        ASSERT_NE(page_->view(), nullptr);
        ASSERT_NE(page_->view()->area, nullptr);
        ASSERT_TRUE(Pump([&] { return Viewable(page_->view()->area); }));
        Settle();
    }

    void Xdotool(const std::string& arguments)
    {
        int status = -1;
        testsupport::RunCommand("env DISPLAY=" + server_->name() + " /usr/bin/xdotool " + arguments, 10,
                                testsupport::Errors::Inherit, &status);
        EXPECT_EQ(status, 0) << arguments;
    }

    // A document point as a point of the screen.
    void ScreenPoint(int32_t x, int32_t y, int* sx, int* sy)
    {
        HTMLView* view = page_->view();
        Window child;
        XTranslateCoordinates(app_.display, XtWindow(view->area), DefaultRootWindow(app_.display),
                              x - view->layout.scrollX, y - view->layout.scrollY, sx, sy, &child);
    }

    void MoveTo(int32_t x, int32_t y)
    {
        int sx, sy;
        ScreenPoint(x, y, &sx, &sy);
        Xdotool("mousemove " + std::to_string(sx) + " " + std::to_string(sy));
    }

    // The drawing area's window as it is on the screen.
    XImage* Grab()
    {
        Window window = XtWindow(page_->view()->area);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(app_.display, window, &attributes))
            return nullptr;
        return XGetImage(app_.display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    }

    // Pixels of the drawing area with the given 24-bit colour.
    int CountPixels(unsigned long rgb)
    {
        XImage* image = Grab();
        if (!image)
            return -1;
        int count = 0;
        for (int y = 0; y < image->height; y++)
            for (int x = 0; x < image->width; x++)
                if ((XGetPixel(image, x, y) & 0xffffff) == rgb)
                    count++;
        XDestroyImage(image);
        return count;
    }

    std::string Checksum()
    {
        XImage* image = Grab();
        unsigned long long hash = 1469598103934665603ULL;
        for (int y = 0; image && y < image->height; y++)
            for (int x = 0; x < image->width; x++)
                hash = (hash ^ XGetPixel(image, x, y)) * 1099511628211ULL;
        if (image)
            XDestroyImage(image);
        return std::to_string(hash);
    }

    HTMLElement* FindText(const char* word)
    {
        HTMLDocument* document = page_->document();
        for (HTMLElement* e = HTML_FirstElement(document->elements); e; e = e->next)
            if (e->type == HTMLElementType::Text &&
                std::string(HTML_TextAt(document, e->textOffset), e->textLength).find(word) != std::string::npos)
                return e;
        return nullptr;
    }

    bool StatusWas(const std::string& text)
    {
        for (const std::string& call : host_.calls)
            if (call == "status " + text)
                return true;
        return false;
    }

    static testsupport::XServer* server_;
    testx::TestApp app_;
    Widget form_ = nullptr;
    Host host_;
    std::unique_ptr<Page> page_;
};
testsupport::XServer* HtmlViewScreen::server_ = nullptr;

std::string LongPage()
{
    std::string html =
        "<body text=\"#800000\" link=\"#008000\" bgcolor=\"#ffffff\"><h1>Title</h1>"
        "<p>Words in the text colour and <a href=\"next.html\">a link to follow</a> here.";
    for (int i = 0; i < 80; i++)
        html += "<p>Line " + std::to_string(i) + " of a long page.";
    return html;
}

TEST_F(HtmlViewScreen, WordsAndLinksShowInTheDocumentsColoursAndPageDownMoves)
{
    Show(LongPage());
    EXPECT_GT(CountPixels(0x800000), 50);
    EXPECT_GT(CountPixels(0x008000), 20);

    HTMLView* view = page_->view();
    ASSERT_NE(view->layout.vbarSpace, 0);
    const std::string before = Checksum();
    HTMLElement* words = FindText("Words");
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

TEST_F(HtmlViewScreen, LinksShowInTheStatusLineAndLoadWhenClicked)
{
    Show(LongPage());
    HTMLElement* link = FindText("a link to follow");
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

    HTMLElement* plain = FindText("Words");
    MoveTo(plain->rect.left + 2, plain->rect.top + 2);
    ASSERT_TRUE(Pump([&] { return host_.calls.back() == "status "; }));
}

// Reads PRIMARY as another client does, while the view's toolkit answers.
std::string ReadPrimary(Display* display, const std::function<bool(const std::function<bool()>&)>& pump)
{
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
                if (event.xselection.property == None)
                    return true;
                Atom type;
                int format;
                unsigned long count, after;
                unsigned char* data = nullptr;
                XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                                   &count, &after, &data);
                if (data) {
                    text.assign(reinterpret_cast<char*>(data), count);
                    XFree(data);
                }
            }
        }
        return done;
    });
    XDestroyWindow(display, window);
    return text;
}

TEST_F(HtmlViewScreen, ADragSelectionIsThePrimarySelection)
{
    Show(LongPage());
    HTMLElement* first = FindText("Line 1 ");
    HTMLElement* last = FindText("Line 3 ");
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
    HTMLDocument* document = page_->document();
    ASSERT_TRUE(Pump([&] { return document->selectionEnd.element != document->selectionStart.element; }));
    Settle();

    ByteBuffer* text = HTML_SelectionToText(document);
    ASSERT_NE(text, nullptr);
    const std::string expected(BBUF_Data(text), BBUF_Length(text));
    BBUF_Free(text);
    EXPECT_NE(expected.find("Line 1 of a long page."), std::string::npos) << expected;
    EXPECT_NE(expected.find("Line 2"), std::string::npos) << expected;
    EXPECT_EQ(expected.find("Line 4"), std::string::npos) << expected;

    Display* other = XOpenDisplay(server_->name().c_str());
    ASSERT_NE(other, nullptr);
    std::string primary = ReadPrimary(other, [&](const std::function<bool()>& done) { return Pump(done); });
    XCloseDisplay(other);
    EXPECT_EQ(primary, expected);
}

TEST_F(HtmlViewScreen, RepeatedResizesLayTheDocumentOutAgain)
{
    Show(LongPage());
    HTMLView* view = page_->view();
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

}  // namespace
