// The whole browser under a private X server saying what went wrong where a
// user meets it: a picture's place answered with a page (a login page
// served with 200) shows its ALT text as a missing picture does; a refresh
// or a picture's client pull to an address a document may not open says so
// in the status line and names its kind; a redirect to the browser's own
// error pages is refused; and a port nobody listens on gives the system's
// reason on the error page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/process.h"
#include "testing/screentext.h"

namespace {

using browsertest::Program;
using browsertest::WaitFor;

// Pictures, pages served in a picture's place, redirects and client pull;
// other paths are files of the served folder. Every request's path is
// logged, one a line.
const char kServer[] = R"PY(
import http.server, os, sys, urllib.parse
root, port = sys.argv[1], int(sys.argv[2])
LOGIN = b'<html><head><title>Sign in</title></head><body><p>Sign in here</body></html>'
PIXEL = (b'GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff'
         b',\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;')
class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, code, body, kind, extra=()):
        self.send_response(code)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        with open(root + '/requests', 'a') as log:
            log.write(self.path + '\n')
        path, _, query = self.path.partition('?')
        query = urllib.parse.unquote(query)
        if path == '/login.gif':
            self.answer(200, LOGIN, 'text/html')
        elif path == '/redirect':
            self.answer(302, b'', 'text/html', [('Location', query)])
        elif path == '/pull':
            self.answer(200, PIXEL, 'image/gif', [('Refresh', '0; URL=' + query)])
        else:
            name = os.path.join(root, os.path.basename(path))
            if not os.path.isfile(name):
                self.answer(404, b'<title>Not Found</title><h1>Not Found</h1>', 'text/html')
                return
            self.answer(200, open(name, 'rb').read(), 'text/html')
    def log_message(self, *args):
        pass
class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
Server(('127.0.0.1', port), Handler).serve_forever()
)PY";

class BrowserMessages : public browsertest::BrowserWindowScreenTest {
  protected:
    BrowserMessages() : BrowserWindowScreenTest("ui/windows/screenshots") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BrowserWindowScreenTest::SetUp());
        ASSERT_TRUE(server_.Start(kServer));
    }
    std::string Url(const std::string &path) const { return server_.Url(path); }
    int Requests(const std::string &path) const {
        const std::string log = testsupport::ReadFile(server_.dir.path + "/requests");
        int count = 0;
        for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
            count += log.compare(at, end - at, path) == 0;
        return count;
    }
    // The font the page's text is drawn in: the first of the server's fonts
    // that shows `text` on the screen now (the family of the default
    // settings tried first); "" when none does.
    std::string FontShowing(const std::string &text) {
        const std::string list = testsupport::RunCommand(
            "env DISPLAY=" + Display() +
                " xlsfonts -fn '-*-*-medium-r-normal--*-*-*-*-*-*-iso8859-1'",
            120);
        std::vector<std::string> fonts;
        for (size_t at = 0, end; (end = list.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string font = list.substr(at, end - at);
            // Bitmap fonts, each once: the page draws in one of a fixed size.
            if (font.find("--0-") == std::string::npos &&
                std::find(fonts.begin(), fonts.end(), font) == fonts.end())
                fonts.push_back(font);
        }
        std::stable_partition(fonts.begin(), fonts.end(), [](const std::string &font) {
            return font.find("new century schoolbook") != std::string::npos;
        });
        for (const std::string &font : fonts)
            if (testsupport::ScreenShowsText(Display(), font, text)) return font;
        return "";
    }

    testpeers::PythonHttpServer server_;
};

// A login page served with 200 in a picture's place is no picture: IMG and
// INPUT TYPE=image show their ALT text, as for a picture the server does
// not have, while an inline frame of the same address shows the page.
TEST_F(BrowserMessages, APageServedForAPictureShowsItsAltTextAsAMissingPictureDoes) {
    const std::string page =
        server_.Page("pictures.html",
                     "<html><head><title>Pictures</title></head><body>"
                     "<p><img src=\"/login.gif\" alt=\"Login page\"> and <img src=\"/gone.gif\" "
                     "alt=\"Gone picture\">"
                     "<form action=\"/x\"><p><input type=image src=\"/login.gif\" name=go alt=\"Go "
                     "button\"></form>"
                     "<p><iframe src=\"/login.gif\" width=300 height=80></iframe></body></html>");
    Program browser(home_, Display(), {"-url", page});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Pictures")) << Name() << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return Requests("/gone.gif") == 1; }));
    Settle();
    Screenshot("messages-page-for-a-picture");
    // The missing picture's ALT text tells which font the page draws in.
    std::string font;
    ASSERT_TRUE(WaitFor([&] { return !(font = FontShowing("Gone picture")).empty(); }));
    EXPECT_TRUE(ScreenShowsIn(font, "Login page")) << browser.Err();
    EXPECT_TRUE(ScreenShowsIn(font, "Go button")) << browser.Err();
    EXPECT_TRUE(ScreenShowsIn(font, "Sign in here")) << browser.Err();
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// A refresh or a picture's client pull to a kind of address a document may
// not open by itself stays where it is, and the status line names the kind
// when its time comes; a redirect to the browser's own error page ends in
// the error page that says where the server pointed.
TEST_F(BrowserMessages, ARefusedRefreshOrPullSaysWhichKindOfAddressItAskedFor) {
    struct Case {
        std::string to, said;
    } cases[] = {
        {"file:///etc/passwd",
         "Not followed: the document may not open file: addresses by itself."},
        {"mailto:desk@x.example",
         "Not followed: the document may not open mailto: addresses by itself."},
        {"error:-13?http://bank.example/",
         "Not followed: the document may not open error: addresses by itself."},
        {"ftp://victim:secret@127.0.0.1:9/x.gif",
         "Not followed: the document may not log in at an ftp: address by itself."},
    };
    const std::string start = server_.Page("start.html", "<title>Start</title><p>Start.");
    Program browser(home_, Display(), {"-url", start});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Start")) << Name() << browser.Err();
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to);
        const std::string title = "Refresh " + std::to_string(++n);
        Open(server_.Page("refresh" + std::to_string(n) + ".html",
                          "<html><head><title>" + title +
                              "</title><meta http-equiv=\"refresh\" content=\"0; url=" + c.to +
                              "\"></head><body><p>Going on.</body></html>"));
        ASSERT_TRUE(Shows(title)) << Name() << browser.Err();
        EXPECT_TRUE(ScreenShows(c.said)) << browser.Err();
        EXPECT_EQ(Name(), title);
    }
    Screenshot("messages-refused-refresh");

    // A picture shown in the window, whose Refresh header pulls mail.
    Open(Url("pull?mailto:desk@x.example"));
    ASSERT_TRUE(WaitFor([&] { return Requests("/pull?mailto:desk@x.example") == 1; }));
    EXPECT_TRUE(ScreenShows("Not followed: the document may not open mailto: addresses by itself."))
        << browser.Err();
    EXPECT_EQ(Name().rfind("mailto:", 0), std::string::npos) << Name();

    Open(Url("redirect?error:-13?http://bank.example/"));
    ASSERT_TRUE(Shows("Error")) << Name() << browser.Err();
    const std::string text = PageText();
    EXPECT_NE(text.find("Error: Invalid Server Redirect"), std::string::npos) << text;
    EXPECT_NE(text.find("The server redirected the current request to a kind of address that a "
                        "remote page may not open (error:)."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Connect Failure"), std::string::npos) << text;
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// A status message longer than the window is wide is read whole: the
// status line takes the lines it needs, at every width, and goes back to
// one line when the window is wide enough.
TEST_F(BrowserMessages, ALongStatusMessageIsReadWholeInANarrowWindow) {
    const std::string said = "Not followed: the document may not open file: addresses by itself.";
    const std::string page =
        server_.Page("narrow.html",
                     "<html><head><title>Narrow</title><meta http-equiv=\"refresh\" content=\"0; "
                     "url=file:///etc/passwd\"></head><body><p>Going on.</body></html>");
    Program browser(home_, Display(), {"-geometry", "400x300", "-url", page});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Narrow")) << Name() << browser.Err();
    std::vector<std::string> words;
    for (size_t at = 0, end; at < said.size(); at = end + 1) {
        end = std::min(said.find(' ', at), said.size());
        words.push_back(said.substr(at, end - at));
    }
    for (const int width : {400, 300, 640}) {
        SCOPED_TRACE(width);
        Xdo("windowsize " + window_ + " " + std::to_string(width) + " 300");
        Settle();
        for (const std::string &word : words) EXPECT_TRUE(ScreenShows(word)) << word;
        Screenshot("messages-narrow-" + std::to_string(width));
    }
    Xdo("windowsize " + window_ + " 1000 300");
    Settle();
    EXPECT_TRUE(ScreenShows(said)) << browser.Err();
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// A port nobody listens on: the page says the host refused, after the
// words the page of a connect failure always has.
TEST_F(BrowserMessages, AClosedPortSaysTheConnectionWasRefused) {
    const int closed = testpeers::FreePort();
    const std::string url = "http://127.0.0.1:" + std::to_string(closed) + "/x.html";
    Program browser(home_, Display(), {"-url", url});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Error")) << Name() << browser.Err();
    const std::string text = PageText();
    EXPECT_NE(text.find("Could not connect to the requested host. The connection to 127.0.0.1 "
                        "port " +
                        std::to_string(closed) + " failed: Connection refused."),
              std::string::npos)
        << text;
    Screenshot("messages-refused-port");
}

// The error page of an address with a password names it without the
// password, in its words and in its link.
TEST_F(BrowserMessages, TheErrorPageOfAnAddressWithAPasswordShowsNone) {
    const int closed = testpeers::FreePort();
    const std::string host = "127.0.0.1:" + std::to_string(closed);
    Program browser(home_, Display(), {"-url", "http://u:secretpw@" + host + "/x.html"});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Error")) << Name() << browser.Err();
    const std::string text = PageText();
    EXPECT_NE(text.find("Unable to access http://u@" + host + "/x.html."), std::string::npos)
        << text;
    EXPECT_EQ(text.find("secretpw"), std::string::npos) << text;
    Screenshot("messages-refused-password");
}

}  // namespace
