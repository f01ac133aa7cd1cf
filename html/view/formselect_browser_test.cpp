// The browser program itself with SELECTs of many options on a 1024x768
// screen, driven with xdotool as a user would: a click on the control opens
// its options in a window that fits the screen, the last option is chosen
// with the mouse, and the form sends it to a logging server.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/screentext.h"
#include "testing/xserver.h"

namespace {

using browsertest::WaitFor;

// The font of the form controls' labels, which the options show in.
const char kLabelFont[] = "-*-helvetica-bold-r-*-*-*-120-*-*-*-*-iso8859-*";
const int kScreenWidth = 1024, kScreenHeight = 768;

// python3's HTTP server: /select?N is a form of a SELECT of N options
// "Choice 0" to "Choice N-1" (values v0 to vN-1) and a submit button; the
// form's target logs each query it is sent, one a line.
struct SelectServer : testpeers::PythonHttpServer {
    bool Start() {
        return PythonHttpServer::Start(R"PY(
import http.server, sys
root, port = sys.argv[1], int(sys.argv[2])
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path, _, query = self.path.partition('?')
        if path == '/select':
            body = ('<title>Select %s</title><form action=/sent><select name=s>' % query +
                    ''.join('<option value=v%d>Choice %d' % (i, i) for i in range(int(query))) +
                    '</select> <input type=submit value=Send></form>')
        elif path == '/sent':
            with open(root + '/queries', 'a') as log:
                log.write(query + '\n')
            body = '<title>Sent</title><p>Sent.'
        else:
            self.send_error(404)
            return
        data = body.encode()
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
)PY");
    }
    std::string Queries() const { return testsupport::ReadFile(dir.path + "/queries"); }
};

// A window the browser pops up over the others (a menu, a drop-down's
// list): where it is on the screen.
struct Popup {
    bool shown = false;
    int x = 0, y = 0, width = 0, height = 0;
};

// The largest popup the screen shows (a window kept off the screen, as
// the toolkit keeps one, is none).
Popup ShownPopup(const std::string &name) {
    Popup popup;
    Display *display = XOpenDisplay(name.c_str());
    if (!display) return popup;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; i++) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable ||
                !a.override_redirect || a.x + a.width <= 0 || a.y + a.height <= 0 ||
                a.width * a.height <= popup.width * popup.height)
                continue;
            popup = {true, a.x, a.y, a.width, a.height};
        }
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    return popup;
}

class BrowserSelect : public browsertest::BrowserWindowScreenTest {
  protected:
    BrowserSelect() : BrowserWindowScreenTest("html/view/screenshots") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BrowserWindowScreenTest::SetUp());
        ASSERT_TRUE(pages_.Start());
    }
    // Where the screen shows the text in the label font: a point inside
    // its ink, waiting for it; false when it never showed.
    bool Find(const std::string &text, int *x, int *y) {
        int at[2] = {0, 0};
        if (!WaitFor([&] {
                return testsupport::ScreenShowsText(Display(), kLabelFont, text, 0, -1, at);
            }))
            return false;
        *x = at[0] + 3;
        *y = at[1] + 3;
        return true;
    }
    void Click(int x, int y) {
        Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    // On the page of a SELECT of `options`, opens it with a click on its
    // text, sees its options within the screen, chooses the last (through
    // the list's scroll bar when it `scrolls`) and sends the form.
    void ChooseLast(int options, bool scrolls, const browsertest::Program &browser) {
        const std::string count = std::to_string(options);
        const std::string last = std::to_string(options - 1);
        Open(pages_.Url("select?" + count));
        ASSERT_TRUE(Shows("Select " + count)) << Name() << browser.Err();
        int x = 0, y = 0;
        ASSERT_TRUE(Find("Choice 0", &x, &y)) << browser.Err();
        Settle();
        Click(x, y);
        Popup popup;
        ASSERT_TRUE(WaitFor([&] { return (popup = ShownPopup(Display())).shown; }))
            << browser.Err();
        Screenshot("select-" + count + "-open");
        ASSERT_TRUE(popup.x >= 0 && popup.y >= 0 && popup.x + popup.width <= kScreenWidth &&
                    popup.y + popup.height <= kScreenHeight)
            << popup.width << "x" << popup.height << "+" << popup.x << "+" << popup.y;
        if (scrolls) {
            // The scroll bar's thumb, at the top of its trough right of the
            // list, dragged below the list's end.
            const std::string thumb = std::to_string(popup.x + popup.width - 10) + " ";
            Xdo("mousemove " + thumb + std::to_string(popup.y + 19) + " mousedown 1 mousemove " +
                thumb + std::to_string(popup.y + popup.height / 2) + " mousemove " + thumb +
                std::to_string(popup.y + popup.height + 100) + " mouseup 1");
        }
        ASSERT_TRUE(Find("Choice " + last, &x, &y)) << browser.Err();
        Screenshot("select-" + count + "-last");
        Click(x, y);
        ASSERT_TRUE(WaitFor([&] { return !ShownPopup(Display()).shown; })) << browser.Err();
        ASSERT_TRUE(Find("Send", &x, &y)) << browser.Err();
        const std::string before = pages_.Queries();
        Click(x, y);
        ASSERT_TRUE(Shows("Sent")) << Name() << browser.Err();
        EXPECT_EQ(pages_.Queries(), before + "s=v" + last + "\n");
    }

    SelectServer pages_;
};

// The options open from a click on the control's text, whether they make
// an option menu (in columns) or a drop-down list (which scrolls): all
// within the screen, the last of them chosen with the mouse and sent. At
// 1024x768 a hundred fit a menu in columns, two thousand fit no menu.
TEST_F(BrowserSelect, EveryOptionOfALongSelectIsReachedWithTheMouseAndSent) {
    const struct {
        int options;
        bool scrolls;  // the last option is reached by the list's scroll bar
    } cases[] = {{100, false}, {2000, true}, {6000, true}};
    browsertest::Program browser(home_, Display(), {"-url", pages_.Url("select?1")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Select 1")) << Name() << browser.Err();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        ChooseLast(c.options, c.scrolls, browser);
        // What a failed case left open goes before the next.
        Xdo("key Escape");
    }
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// What the README tells of long SELECTs is what the screen shows: at
// 1024x768 a SELECT of 3,000 options, fewer than the 5,000 beyond which
// every SELECT is one, opens as a drop-down list whose list scrolls.
TEST_F(BrowserSelect, TheReadmeSaysWhichSelectsAreDropDownLists) {
    const std::string readme =
        testsupport::Words(testsupport::ReadFile(std::string(OSTREL_SOURCE_DIR) + "/README.md"));
    const size_t told = readme.find("is a drop-down list rather than an option menu");
    ASSERT_NE(told, std::string::npos);
    const std::string sentence =
        readme.substr(readme.rfind(';', told) + 1, told - readme.rfind(';', told));
    EXPECT_NE(sentence.find("do not fit the screen"), std::string::npos) << sentence;

    browsertest::Program browser(home_, Display(), {"-url", pages_.Url("select?1")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Select 1")) << Name() << browser.Err();
    ChooseLast(3000, true, browser);
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

}  // namespace
