// The browser program itself on pages of very many form controls and
// frames, driven with xdotool as a user would: a SELECT of 100,000 options
// shows while its page still loads, and Stop and a typed URL get through;
// a form of 20,000 text fields shows whole and the window takes the next
// URL; a frameset of more frames than the window can give a pane is cut,
// the status line says so, and the frames without a pane are never asked
// for; so is a form of more controls than a window can traverse, which
// then takes a Tab; a field takes text however it is first reached.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/process.h"
#include "testing/screentext.h"
#include "testing/xserver.h"

namespace {

using browsertest::WaitFor;

// Where the window's controls are: the tool bar's Stop button (a pixel of
// its red sign) and the URL field.
const int kStopX = 407, kStopY = 53;
using browsertest::kUrlField;

// How long a wait may last at most: a sanitizer build on a loaded machine
// takes many times what a user sees, and taking down twenty thousand fields
// took it over four minutes. The speed is the benchmark's.
const int kWaitMs = 10 * 60 * 1000;

// The fonts of the form controls' labels and texts, and of the status line.
const char kLabelFont[] = "-*-helvetica-bold-r-*-*-*-120-*-*-*-*-iso8859-*";
const char kTextFont[] = "-*-courier-medium-r-*-*-*-120-*-*-*-*-iso8859-*";
const char kStatusFont[] = "-*-helvetica-medium-r-normal-*-14-*-*-*-*-*-iso8859-1";

// python3's HTTP server making the pages, writing the path of every
// request to a file, one a line:
//   /small?any: a small page titled "Small";
//   /select?N: a SELECT of N options "Choice 0" to "Choice N-1", the page
//     held open after it, so that its load goes on until Stop;
//   /fields?N: a form of N text fields holding "field-0" to "field-N-1";
//   /frames?N: a frameset of N rows of frames /frame?1 to /frame?N;
//   /form: a text field, a password field and a text area, one a line,
//     and a button sending them to /sent.
struct PageServer : testpeers::PythonHttpServer {
    bool Start() {
        return PythonHttpServer::Start(R"PY(
import http.server, sys, time
root, port = sys.argv[1], int(sys.argv[2])
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(root + '/requests', 'a') as log:
            log.write(self.path + '\n')
        path, _, query = self.path.partition('?')
        hold = False
        if path == '/small':
            body = '<title>Small</title><p>A small page.'
        elif path == '/select':
            body = ('<title>Options</title><form><select name=s>' +
                    ''.join('<option value=v%d>Choice %d' % (i, i) for i in range(int(query))) +
                    '</select></form><p>After the list.')
            hold = True
        elif path == '/fields':
            body = ('<title>Fields</title><form>' +
                    ''.join('<input name=f%d value=field-%d>' % (i, i) for i in range(int(query))) +
                    '</form>')
        elif path == '/frames':
            n = int(query)
            body = ('<title>Frames</title><frameset rows="%s">' % ','.join(['*'] * n) +
                    ''.join('<frame src="/frame?%d">' % i for i in range(1, n + 1)) + '</frameset>')
        elif path == '/frame':
            body = '<title>Frame</title><p>Frame %s.' % query
        elif path == '/form':
            body = ('<title>Form</title><form action=/sent><input name=a><br>'
                    '<input type=password name=p><br><textarea name=t rows=2 cols=20></textarea>'
                    '<br><input type=submit value=Send></form>')
        elif path == '/sent':
            body = '<title>Sent</title><p>Sent.'

        else:
            self.send_error(404)
            return
        data = body.encode()
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        if not hold:
            self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()
        if hold:
            time.sleep(300)
    def log_message(self, *args):
        pass
class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
Server(('127.0.0.1', port), Handler).serve_forever()
)PY");
    }
    // The requests whose path begins with `prefix`.
    int Requests(const std::string &prefix) const {
        const std::string log = testsupport::ReadFile(dir.path + "/requests");
        int count = 0;
        for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
            count += log.compare(at, prefix.size(), prefix) == 0;
        return count;
    }
};

class BrowserBigPages : public browsertest::SharedScreenTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(display_->ok());
        ASSERT_TRUE(pages_.Start());
    }
    std::string Xdo(const std::string &arguments) {
        return browsertest::Xdo(display_->name(), arguments);
    }
    // The browser on the small page, its window found.
    void Start(browsertest::Program *browser) {
        window_ = browsertest::BrowserWindow(display_->name());
        ASSERT_FALSE(window_.empty()) << browser->Err();
        ASSERT_TRUE(Shows("Small")) << Name() << browser->Err();
    }
    std::string Name() { return browsertest::WindowName(display_->name(), window_); }
    bool Shows(const std::string &name, int ms = kWaitMs) {
        return WaitFor([&] { return Name() == name; }, ms);
    }
    bool ScreenShows(const std::string &font, const std::string &text, int ms = kWaitMs) {
        return WaitFor([&] { return testsupport::ScreenShowsText(display_->name(), font, text); },
                       ms);
    }
    // Whether the tool bar's Stop button shows its red sign: a load is under
    // way.
    bool Loading() {
        const std::string pixel =
            testsupport::RunCommand("env DISPLAY=" + display_->name() + " import -window " +
                                        window_ + " -crop 1x1+" + std::to_string(kStopX) + "+" +
                                        std::to_string(kStopY) + " -depth 8 rgb:- | od -An -tu1",
                                    120);
        int red = 0, green = 0, blue = 0;
        return std::sscanf(pixel.c_str(), "%d %d %d", &red, &green, &blue) == 3 && red > 150 &&
               green < 100;
    }
    // Types the URL into the window's URL field and asks for it.
    void Open(const std::string &url) {
        EXPECT_TRUE(browsertest::OpenUrl(display_->name(), window_, url)) << url;
    }
    void ClickStop() {
        Xdo("mousemove --window " + window_ + " " + std::to_string(kStopX + 7) + " " +
            std::to_string(kStopY) + " click 1");
    }
    void Screenshot(const std::string &name) {
        browsertest::Screenshot(display_->name(), "root", "html/view/screenshots", name);
    }

    browsertest::BrowserHome home_;
    PageServer pages_;
    std::string window_;
};

TEST_F(BrowserBigPages, ASelectOfAHundredThousandOptionsShowsAndStopAndATypedUrlGetThrough) {
    browsertest::Program browser(home_, display_->name(), {"-url", pages_.Url("small")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    Open(pages_.Url("select?100000"));
    ASSERT_TRUE(Shows("Options")) << Name() << browser.Err();
    // The list shows its first choice while its page still loads.
    ASSERT_TRUE(ScreenShows(kLabelFont, "Choice 0")) << browser.Err();
    EXPECT_TRUE(Loading());
    Screenshot("bigpages-select");
    ClickStop();
    ASSERT_TRUE(WaitFor([&] { return !Loading(); }, kWaitMs)) << browser.Err();
    Open(pages_.Url("small?after"));
    EXPECT_TRUE(Shows("Small")) << Name() << browser.Err();
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

TEST_F(BrowserBigPages, AFormOfTwentyThousandFieldsShowsWholeAndTheWindowTakesTheNextUrl) {
    browsertest::Program browser(home_, display_->name(), {"-url", pages_.Url("small")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    Open(pages_.Url("fields?20000"));
    ASSERT_TRUE(Shows("Fields")) << Name() << browser.Err();
    ASSERT_TRUE(ScreenShows(kTextFont, "field-0")) << browser.Err();
    // The load ends, every field made: the URL field takes a URL again.
    ASSERT_TRUE(WaitFor([&] { return !Loading(); }, kWaitMs)) << browser.Err();
    Screenshot("bigpages-fields");
    Open(pages_.Url("small?after"));
    EXPECT_TRUE(Shows("Small")) << Name() << browser.Err();
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

TEST_F(BrowserBigPages, AFramesetOfMoreFramesThanTheWindowCanShowIsCutAndSaysSo) {
    browsertest::Program browser(home_, display_->name(), {"-url", pages_.Url("small")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    Open(pages_.Url("frames?10000"));
    ASSERT_TRUE(Shows("Frames")) << Name() << browser.Err();
    EXPECT_TRUE(ScreenShows(kStatusFont, "Frameset cut: the window shows")) << browser.Err();
    EXPECT_TRUE(ScreenShows(kStatusFont, "of its 10000 frames.")) << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return !Loading(); }, kWaitMs)) << browser.Err();
    Screenshot("bigpages-frameset-cut");
    // Only the frames shown were asked for: a pane of a pixel at least,
    // with a border of six between two, in a window a few hundred high.
    const int asked = pages_.Requests("/frame?");
    EXPECT_GT(asked, 0);
    EXPECT_LT(asked, 200);
    Open(pages_.Url("small?after"));
    EXPECT_TRUE(Shows("Small")) << Name() << browser.Err();
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

TEST_F(BrowserBigPages, AFormOfMoreControlsThanAWindowCanTraverseIsCutSaysSoAndTakesATab) {
    browsertest::Program browser(home_, display_->name(), {"-url", pages_.Url("small")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    Open(pages_.Url("fields?66000"));
    ASSERT_TRUE(Shows("Fields")) << Name() << browser.Err();
    EXPECT_TRUE(ScreenShows(kStatusFont,
                            "Form cut: the window shows 30000 of the page's 66000 "
                            "controls."))
        << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return !Loading(); }, kWaitMs)) << browser.Err();
    Screenshot("bigpages-form-cut");
    // Tab has the toolkit look over every control the window can traverse.
    Xdo("mousemove --window " + window_ + " " + kUrlField + " click 1");
    Xdo("key Tab");
    Open(pages_.Url("small?after"));
    EXPECT_TRUE(Shows("Small")) << Name() << browser.Err();
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// Text fields become editable as the user first reaches them: by a click,
// by Tab, and by the middle button's paste into one never reached.
TEST_F(BrowserBigPages, AFieldTakesTextHoweverItIsFirstReached) {
    browsertest::Program browser(home_, display_->name(), {"-url", pages_.Url("form")});
    window_ = browsertest::BrowserWindow(display_->name());
    ASSERT_FALSE(window_.empty()) << browser.Err();
    ASSERT_TRUE(Shows("Form")) << Name() << browser.Err();
    browsertest::SettleWindow(display_->name(), window_);  // the fields drawn where clicked
    auto at = [&](const char *place) { return "mousemove --window " + window_ + " " + place; };
    Xdo(at("135 156") + " click 1");
    Xdo("type --delay 20 one");
    Xdo("key Tab");
    Xdo("type --delay 20 two");
    // A double click selects the first field's word; the middle button
    // pastes it into the text area.
    Xdo(at("50 156") + " click --repeat 2 --delay 80 1");
    Xdo(at("135 245") + " click 2");
    Xdo(at("58 315") + " click 1");
    ASSERT_TRUE(Shows("Sent")) << Name() << browser.Err();
    EXPECT_EQ(pages_.Requests("/sent?a=one&p=two&t=one"), 1)
        << testsupport::ReadFile(pages_.dir.path + "/requests");
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

}  // namespace
