// Test support for the HTML view on a private X server: an application
// with the display services, a form to show views in, the toolkit pumped
// until a condition holds, xdotool for the pointer and keys, and the
// pixels of the drawing area.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <Xm/Form.h>
#include <Xm/PushB.h>
#include <Xm/Xm.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "html/view/htmlstream.h"
#include "html/view/options.h"
#include "html/view/view_test_support.h"
#include "include/api_system.h"
#include "testing/process.h"
#include "testing/xserver.h"

namespace viewtest {

// What the program's start-up hands the view, as shell/ hands it: the
// display opened on the browser's visual with its colours and fonts, an
// application shell to show views in, and the system services over them.
struct ScreenStart {
    XtAppContext app = nullptr;
    Display *display = nullptr;
    Widget shell = nullptr;
    const API_System *system = nullptr;
    std::shared_ptr<void> owner;  // holds the application until the test ends
};

// Opens the server's display as the program does; false when it could not.
// The test program defines it once (viewscreen_start_test.cpp).
bool StartScreen(const std::string &server, ScreenStart *out);

class HtmlViewScreen : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new testsupport::XServer({"-screen", "0", "800x600x24"});
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(server_->ok());
        if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is needed";
        ASSERT_TRUE(StartScreen(server_->name(), &app_));
        ApiEntry services[] = {{API_ID_SYSTEM, app_.system}};
        ASSERT_EQ(HTML_InitializeHandler(0, nullptr, services, 1), 1);
        XtVaSetValues(app_.shell, XmNwidth, 600, XmNheight, 400, XmNx, 0, XmNy, 0, nullptr);
        form_ = XtVaCreateManagedWidget("documentArea", xmFormWidgetClass, app_.shell, XmNwidth,
                                        600, XmNheight, 400, nullptr);
        XtRealizeWidget(app_.shell);
        Pump([&] { return Viewable(form_); });
    }
    void TearDown() override {
        page_.reset();
        if (form_) XtDestroyWidget(form_);
        HTML_TerminateHandler(0, 0);
    }

    // Runs the toolkit until `done` answers true, at most `ms` milliseconds.
    bool Pump(const std::function<bool()> &done, int ms = 5000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        XtAppContext app = app_.app;
        for (;;) {
            XFlush(app_.display);
            while (XtAppPending(app)) XtAppProcessEvent(app, XtIMAll);
            if (done()) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            struct pollfd p = {ConnectionNumber(app_.display), POLLIN, 0};
            poll(&p, 1, 10);
        }
    }
    // Lets queued work settle: events keep coming for a moment after input.
    void Settle(int ms = 300) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        Pump([&] { return std::chrono::steady_clock::now() > until; }, ms + 100);
    }

    bool Viewable(Widget widget) {
        if (!XtIsRealized(widget)) return false;
        XWindowAttributes attributes;
        return XGetWindowAttributes(app_.display, XtWindow(widget), &attributes) &&
               attributes.map_state == IsViewable;
    }

    void Show(const std::string &html) {
        page_ = std::make_unique<Page>(&host_, "http://example.org/dir/page.html",
                                       RECT{0, 600, 0, 400});
        page_->ShowIn(&form_);
        page_->Load(html);
        ASSERT_NE(page_->view(), nullptr);
        ASSERT_NE(page_->view()->area, nullptr);
        ASSERT_TRUE(Pump([&] { return Viewable(page_->view()->area); }));
        Settle();
    }

    void Xdotool(const std::string &arguments) {
        int status = -1;
        testsupport::RunCommand("env DISPLAY=" + server_->name() + " /usr/bin/xdotool " + arguments,
                                10, testsupport::Errors::Inherit, &status);
        EXPECT_EQ(status, 0) << arguments;
    }

    // A document point as a point of the screen.
    void ScreenPoint(int32_t x, int32_t y, int *sx, int *sy) {
        HTMLView *view = page_->view();
        Window child;
        XTranslateCoordinates(app_.display, XtWindow(view->area), DefaultRootWindow(app_.display),
                              x - view->layout.scrollX, y - view->layout.scrollY, sx, sy, &child);
    }

    void MoveTo(int32_t x, int32_t y) {
        int sx, sy;
        ScreenPoint(x, y, &sx, &sy);
        Xdotool("mousemove " + std::to_string(sx) + " " + std::to_string(sy));
    }

    // The keys start on a button elsewhere in the window, as on a tool bar;
    // then a click on the page's "Words". The button goes to *button.
    void ClickThePageWhileAButtonHasTheKeys(Widget *button) {
        *button = XtVaCreateManagedWidget("elsewhere", xmPushButtonWidgetClass, form_, nullptr);
        XmProcessTraversal(*button, XmTRAVERSE_CURRENT);
        ASSERT_TRUE(Pump([&] { return XmGetFocusWidget(*button) == *button; }));
        HTMLElement *words = FindText("Words");
        ASSERT_NE(words, nullptr);
        MoveTo(words->rect.left + 2, words->rect.top + 2);
        Xdotool("click 1");
    }

    // The drawing area's window as it is on the screen.
    XImage *Grab() {
        Window window = XtWindow(page_->view()->area);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(app_.display, window, &attributes)) return nullptr;
        return XGetImage(app_.display, window, 0, 0, attributes.width, attributes.height, AllPlanes,
                         ZPixmap);
    }

    // Pixels of the drawing area with the given 24-bit colour.
    int CountPixels(unsigned long rgb) {
        XImage *image = Grab();
        if (!image) return -1;
        int count = 0;
        for (int y = 0; y < image->height; y++)
            for (int x = 0; x < image->width; x++)
                if ((XGetPixel(image, x, y) & 0xffffff) == rgb) count++;
        XDestroyImage(image);
        return count;
    }

    std::string Checksum() {
        XImage *image = Grab();
        unsigned long long hash = 1469598103934665603ULL;
        for (int y = 0; image && y < image->height; y++)
            for (int x = 0; x < image->width; x++)
                hash = (hash ^ XGetPixel(image, x, y)) * 1099511628211ULL;
        if (image) XDestroyImage(image);
        return std::to_string(hash);
    }

    HTMLElement *FindText(const char *word) {
        HTMLDocument *document = page_->document();
        for (HTMLElement *e = HTML_FirstElement(document->elements); e; e = e->next)
            if (e->type == HTMLElementType::Text &&
                std::string(HTML_TextAt(document, e->textOffset), e->textLength).find(word) !=
                    std::string::npos)
                return e;
        return nullptr;
    }

    bool StatusWas(const std::string &text) {
        for (const std::string &call : host_.calls)
            if (call == "status " + text) return true;
        return false;
    }

    static testsupport::XServer *server_;
    ScreenStart app_;
    Widget form_ = nullptr;
    Host host_;
    std::unique_ptr<Page> page_;
};
inline testsupport::XServer *HtmlViewScreen::server_ = nullptr;

}  // namespace viewtest
