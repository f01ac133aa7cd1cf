// The browser program itself on pages of very many form controls and
// frames, driven with xdotool as a user would: a SELECT of 100,000 options
// shows while its page still loads, and Stop and a typed URL get through;
// a form of 20,000 text fields shows whole and the window takes the next
// URL; a frameset of more frames than the window can give a pane is cut,
// the status line says so, and the frames without a pane are never asked
// for; so is a form of more controls than a window can traverse, which
// then takes a Tab; a field takes text however it is first reached.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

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
//   /fields?N[,P]: a form of N text fields holding "P-0" to "P-N-1" (P:
//     "field" when not given);
//   /cutform?N: a form posting to /sent N text fields f0=v0 to fN-1=vN-1,
//     then a check box checked and one not, a SELECT whose second option is
//     SELECTED, a text area of two lines, a hidden field and a submit
//     button; a POST's body is kept in the file "posted";
//   /grid?CxR: a frameset of C columns and R rows of frames;
//   /nested?RxC: a frameset of R rows, each a frameset of C frames;
//   /frames?N: a frameset of N rows of frames /frame?1 to /frame?N;
//   /heldgrid?CxR, /heldnested?RxC: the frameset of /grid or /nested with
//     all its frames, whose end is held back until the file "release"
//     is made;
//   /form: a text field, a password field and a text area, one a line,
//     and a button sending them to /sent.
struct PageServer : testpeers::PythonHttpServer {
    bool Start() {
        return PythonHttpServer::Start(R"PY(
import http.server, os, sys, time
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
            count, _, prefix = query.partition(',')
            prefix = prefix or 'field'
            body = ('<title>Fields</title><form>' +
                    ''.join('<input name=f%d value=%s-%d>' % (i, prefix, i)
                            for i in range(int(count))) + '</form>')
        elif path == '/cutform':
            body = ('<title>Cut form</title><form method=post action=/sent>' +
                    ''.join('<input name=f%d value=v%d>' % (i, i) for i in range(int(query))) +
                    '<input type=checkbox name=c value=on checked><input type=checkbox name=d>'
                    '<select name=s><option value=a>A<option value=b selected>B</select>'
                    '<textarea name=t>one\ntwo</textarea><input type=hidden name=h value=end>'
                    '<input type=submit name=go value=Send></form>')
        elif path in ('/grid', '/heldgrid'):
            columns, rows = (int(n) for n in query.split('x'))
            body = ('<title>Frames</title><frameset cols="%s" rows="%s">' %
                    (','.join(['*'] * columns), ','.join(['*'] * rows)) +
                    ''.join('<frame src="/frame?%d">' % i for i in range(1, columns * rows + 1)) +
                    '</frameset>')
        elif path in ('/nested', '/heldnested'):
            rows, columns = (int(n) for n in query.split('x'))
            row = ('<frameset cols="%s">' % ','.join(['*'] * columns) +
                   '<frame src="/frame?n">' * columns + '</frameset>')
            body = ('<title>Frames</title><frameset rows="%s">' % ','.join(['*'] * rows) +
                    row * rows + '</frameset>')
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
        held = b''
        if path.startswith('/held'):
            data, held = data[:-len('</frameset>')], data[-len('</frameset>'):]
            hold = True
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        if not hold:
            self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()
        if held:
            for _ in range(6000):
                if os.path.exists(root + '/release'):
                    break
                time.sleep(0.05)
            self.wfile.write(held)
        elif hold:
            time.sleep(300)
    def do_POST(self):
        data = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        with open(root + '/posted', 'wb') as posted:
            posted.write(data)
        with open(root + '/requests', 'a') as log:
            log.write('POST ' + self.path + '\n')
        body = b'<title>Sent</title><p>Sent.'
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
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

// A process spinning on each processor while it lives, as other programs
// keep a busy machine.
struct ProcessorHog {
    std::vector<pid_t> pids;
    ProcessorHog() {
        for (long i = 0; i < sysconf(_SC_NPROCESSORS_ONLN); i++) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (volatile unsigned long n = 0;; n++) {}
            }
            if (pid > 0) pids.push_back(pid);
        }
    }
    ~ProcessorHog() {
        for (pid_t pid : pids) kill(pid, SIGKILL);
        for (pid_t pid : pids) waitpid(pid, nullptr, 0);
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
    // The page says so too, where it stays: in a note over the frames.
    EXPECT_TRUE(ScreenShows(kLabelFont, "of its 10000 frames.")) << browser.Err();
    Screenshot("bigpages-frameset-cut");
    // Only the frames shown were asked for: a pane of a usable height at
    // least, with a border of six between two, in a window a few hundred
    // high.
    const int asked = pages_.Requests("/frame?");
    EXPECT_GT(asked, 0);
    EXPECT_LT(asked, 40);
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

// Framesets inside framesets are cut by the rule of one: 100 rows of 1,000
// frames each keep the frames that have a usable pane, and the page says
// how many of all of them it shows.
TEST_F(BrowserBigPages, ANestedFramesetIsCutAsAFlatOneAndSaysSo) {
    browsertest::Program browser(home_, display_->name(), {"-url", pages_.Url("small")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    Open(pages_.Url("nested?100x1000"));
    ASSERT_TRUE(Shows("Frames")) << Name() << browser.Err();
    EXPECT_TRUE(ScreenShows(kLabelFont, "of its 100000 frames.")) << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return !Loading(); }, kWaitMs)) << browser.Err();
    Screenshot("bigpages-nested-cut");
    const int asked = pages_.Requests("/frame?n");
    EXPECT_GT(asked, 0);
    EXPECT_LT(asked, 600);
    Open(pages_.Url("small?after"));
    EXPECT_TRUE(Shows("Small")) << Name() << browser.Err();
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// The cut is decided again when the window changes size: a grid of 6 x 6
// frames is cut in a small window and says so; grown, the window gives
// every frame a pane, asks for them all and no longer says it cuts them;
// shrunk again, it cuts them and says so again.
TEST_F(BrowserBigPages, AResizedWindowCutsTheFramesetAgainAndItsNoteStaysTrue) {
    browsertest::Program browser(home_, display_->name(),
                                 {"-geometry", "500x400", "-url", pages_.Url("small")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    Open(pages_.Url("grid?6x6"));
    ASSERT_TRUE(Shows("Frames")) << Name() << browser.Err();
    const char note[] = "of its 36 frames.";
    EXPECT_TRUE(ScreenShows(kLabelFont, note)) << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return !Loading(); }, kWaitMs)) << browser.Err();
    EXPECT_LT(pages_.Requests("/frame?"), 36);
    Screenshot("bigpages-resized-small");
    Xdo("windowsize " + window_ + " 1000 700");
    EXPECT_TRUE(WaitFor([&] { return pages_.Requests("/frame?") >= 36; }, kWaitMs))
        << pages_.Requests("/frame?") << browser.Err();
    EXPECT_TRUE(WaitFor(
        [&] { return !testsupport::ScreenShowsText(display_->name(), kLabelFont, note); }, kWaitMs))
        << browser.Err();
    Screenshot("bigpages-resized-large");
    Xdo("windowsize " + window_ + " 500 400");
    EXPECT_TRUE(ScreenShows(kLabelFont, note)) << browser.Err();
    Screenshot("bigpages-resized-small-again");
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// A frameset is cut while it arrives, not once it ends: with the end of
// a grid of 3,600 frames, or of 100 framesets of 100 frames, held back by
// the server, the page already says what the window shows of it, and only
// the frames shown were asked for; the end changes neither.
TEST_F(BrowserBigPages, AFramesetStillArrivingIsCutAndSaysSoBeforeItEnds) {
    const struct {
        const char *page, *note, *shot;
    } framesets[] = {
        {"heldgrid?60x60", "of its 3600 frames.", "bigpages-arriving-grid"},
        {"heldnested?100x100", "of its 10000 frames.", "bigpages-arriving-nested"},
    };
    browsertest::Program browser(home_, display_->name(), {"-url", pages_.Url("small")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    const std::string release = pages_.dir.path + "/release";
    for (const auto &frameset : framesets) {
        SCOPED_TRACE(frameset.page);
        unlink(release.c_str());
        const int before = pages_.Requests("/frame?");
        Open(pages_.Url(frameset.page));
        ASSERT_TRUE(Shows("Frames")) << Name() << browser.Err();
        EXPECT_TRUE(ScreenShows(kLabelFont, frameset.note)) << browser.Err();
        EXPECT_TRUE(Loading());
        Screenshot(frameset.shot);
        // A window of the test screen's size has panes for a few dozen.
        const int asked = pages_.Requests("/frame?") - before;
        EXPECT_GT(asked, 0);
        EXPECT_LT(asked, 200);
        testsupport::WriteFile(release, "");
        ASSERT_TRUE(WaitFor([&] { return !Loading(); }, kWaitMs)) << browser.Err();
        EXPECT_TRUE(ScreenShows(kLabelFont, frameset.note)) << browser.Err();
        EXPECT_LT(pages_.Requests("/frame?") - before, 200);
    }
    Open(pages_.Url("small?after"));
    EXPECT_TRUE(Shows("Small")) << Name() << browser.Err();
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// On a machine whose every processor other programs keep busy, the user's
// Stop and a typed URL get through on a grid of 3,600 frames.
TEST_F(BrowserBigPages, BesideAProcessorHogStopAndATypedUrlGetThroughAGridOfFrames) {
    browsertest::Program browser(home_, display_->name(), {"-url", pages_.Url("small")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ProcessorHog hog;
    Open(pages_.Url("grid?60x60"));
    ASSERT_TRUE(Shows("Frames")) << Name() << browser.Err();
    ClickStop();
    ASSERT_TRUE(WaitFor([&] { return !Loading(); }, kWaitMs)) << browser.Err();
    Open(pages_.Url("small?between"));
    ASSERT_TRUE(Shows("Small")) << Name() << browser.Err();
    Open(pages_.Url("grid?60x60"));
    ASSERT_TRUE(Shows("Frames")) << Name() << browser.Err();
    Open(pages_.Url("small?after"));
    EXPECT_TRUE(Shows("Small")) << Name() << browser.Err();
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// A form cut by the window's bound sends all it holds: the fields past the
// cut with the page's values, the check box checked, the option selected,
// the text area's lines; its submit button past the cut still sends it,
// and the page says it is cut where it stays after a scroll.
TEST_F(BrowserBigPages, ACutFormSendsEveryControlAndItsButtonPastTheCut) {
    const int fields = 30100;
    browsertest::Program browser(home_, display_->name(), {"-url", pages_.Url("small")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    Open(pages_.Url("cutform?" + std::to_string(fields)));
    ASSERT_TRUE(Shows("Cut form")) << Name() << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return !Loading(); }, kWaitMs)) << browser.Err();
    const std::string note = "Form cut: the window shows 30001 of the page's 30105 controls.";
    ASSERT_TRUE(ScreenShows(kLabelFont, note)) << browser.Err();
    // To the page's end, where its button is.
    Xdo("mousemove --window " + window_ + " 12 300 click 1");
    Xdo("key End");
    int at[2] = {0, 0};
    ASSERT_TRUE(WaitFor(
        [&] {
            return testsupport::ScreenShowsText(display_->name(), kLabelFont, "Send", 0, -1, at);
        },
        kWaitMs))
        << browser.Err();
    EXPECT_TRUE(ScreenShows(kLabelFont, note)) << browser.Err();
    Screenshot("bigpages-form-cut-end");
    Xdo("mousemove " + std::to_string(at[0] + 4) + " " + std::to_string(at[1] + 4) + " click 1");
    ASSERT_TRUE(Shows("Sent")) << Name() << browser.Err();
    const std::string posted = testsupport::ReadFile(pages_.dir.path + "/posted");
    std::string wanted;
    for (int i = 0; i < fields; i++)
        wanted += "f" + std::to_string(i) + "=v" + std::to_string(i) + "&";
    wanted += "c=on&s=b&t=one%0D%0Atwo&h=end&go=Send";
    EXPECT_EQ(posted.size(), wanted.size());
    EXPECT_TRUE(posted == wanted) << posted.substr(posted.size() > 200 ? posted.size() - 200 : 0);
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// The bound is each window's: a second window shows a whole form of
// 30,000 fields beside the first one's, and Tab in either leaves the
// program running.
TEST_F(BrowserBigPages, EachWindowHasABoundOfItsOwn) {
    browsertest::Program browser(home_, display_->name(), {"-url", pages_.Url("small")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    Open(pages_.Url("fields?30000"));
    ASSERT_TRUE(Shows("Fields")) << Name() << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return !Loading(); }, kWaitMs)) << browser.Err();
    const std::string first = window_;
    Xdo("mousemove --window " + first + " " + std::to_string(kStopX) + " " +
        std::to_string(kStopY) + " key ctrl+n");
    ASSERT_TRUE(WaitFor(
        [&] {
            std::istringstream ids(Xdo("search --onlyvisible --class Ostrel"));
            for (std::string id; std::getline(ids, id);)
                if (!id.empty() && id != first) window_ = id;
            return window_ != first;
        },
        kWaitMs))
        << browser.Err();
    browsertest::SettleWindow(display_->name(), window_);
    Open(pages_.Url("fields?30000,second"));
    ASSERT_TRUE(Shows("Fields")) << Name() << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return !Loading(); }, kWaitMs)) << browser.Err();
    EXPECT_TRUE(ScreenShows(kTextFont, "second-0")) << browser.Err();
    EXPECT_FALSE(ScreenShows(kLabelFont, "Form cut", 2000)) << browser.Err();
    Screenshot("bigpages-second-window");
    for (const std::string &window : {window_, first}) {
        Xdo("windowraise " + window);
        Xdo("mousemove --window " + window + " " + kUrlField + " click 1");
        Xdo("key Tab");
    }
    window_ = first;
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
    // The first field shows what was typed before the double click below
    // reaches for it.
    Xdo(at("135 156") + " click 1");
    Xdo("type --delay 20 one");
    ASSERT_TRUE(ScreenShows(kTextFont, "one")) << browser.Err();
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
