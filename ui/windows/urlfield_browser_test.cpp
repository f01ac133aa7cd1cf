// The browser program's URL field while a page loads: once the user types
// into it, the page's own loads wait and leave the text as typed, Escape
// puts the page's address back and lets them go on, and no key typed into
// the field of a page that reloads itself is lost.
#include <gtest/gtest.h>

#include <string>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/screentext.h"

namespace {

using browsertest::WaitFor;

// /pull: a page that loads itself again each second, until the file "go"
// is there; then twice more, and then it is "Done" and stays.
const char kServer[] = R"PY(
import http.server, os, sys
root, port = sys.argv[1], int(sys.argv[2])
after = [0]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path != '/pull':
            self.send_error(404)
            return
        if os.path.exists(root + '/go'):
            after[0] += 1
        if after[0] > 2:
            data = b'<title>Done</title><p>Done.'
        else:
            data = b'<title>Pull</title><meta http-equiv="Refresh" content="1"><p>Again.'
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *args):
        pass
http.server.HTTPServer(('127.0.0.1', port), Handler).serve_forever()
)PY";

class BrowserUrlField : public browsertest::BrowserScreenTest {};

TEST_F(BrowserUrlField, WhatTheUserTypesStaysWhileThePageLoadsUntilEscape) {
    testpeers::PythonHttpServer pages;
    ASSERT_TRUE(pages.Start(kServer));
    const std::string display = server_.name(), page = pages.Url("pull");
    browsertest::Program browser(home_, display, {"-url", page});
    const std::string window = browsertest::BrowserWindow(display);
    ASSERT_FALSE(window.empty()) << browser.Err();
    ASSERT_TRUE(browsertest::WaitForTitle(display, window, "Pull")) << browser.Err();
    // The page's own loads wait while the field holds what the user typed,
    // and go on after Escape.
    const std::string typed = "http://127.0.0.1:1/typed/while/loading";
    ASSERT_TRUE(browsertest::TypeIntoField(display, window, browsertest::kUrlField, typed))
        << browser.Err();
    testsupport::WriteFile(pages.dir.path + "/go", "");
    // The field's whole text, selected, is the PRIMARY selection.
    const std::string click =
        "mousemove --window " + window + " " + browsertest::kUrlField + " click 1 ";
    auto field = [&] {
        Xdo(click + "key End shift+Home");
        return testsupport::PrimarySelection(display);
    };
    EXPECT_EQ(field(), typed) << browser.Err();
    Xdo(click + "key Escape");
    ASSERT_TRUE(browsertest::WaitForTitle(display, window, "Done")) << browser.Err();
    browsertest::SettleWindow(display, window);
    std::string seen;
    EXPECT_TRUE(WaitFor([&] { return (seen = field()) == page; })) << seen;
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// A page that reloads itself every second: the user clicks into the URL
// field, and the page reloads meanwhile (the field insensitive each time);
// then types an address, slowly or quickly, and presses Return. Every key
// reaches the field (it gets the focus back after each reload, and keys
// typed during one wait for it), the page's reload waits while the field
// holds the typing, and Return loads the address.
TEST_F(BrowserUrlField, TypingIntoAPageThatReloadsItselfReachesTheFieldAndReturnLoads) {
    testpeers::LoggingHttpServer pages;
    ASSERT_TRUE(pages.Start());
    testsupport::WriteFile(pages.dir.path + "/reload.html",
                           "<title>Reloading</title><meta http-equiv=\"refresh\" content=\"1\">"
                           "<p>This page reloads itself every second.\n");
    testsupport::WriteFile(pages.dir.path + "/typed.html", "<title>Typed</title><p>Arrived.\n");
    const std::string display = server_.name(), reload = pages.Url("reload.html");
    browsertest::Program browser(home_, display, {"-url", reload});
    const std::string window = browsertest::BrowserWindow(display);
    ASSERT_FALSE(window.empty()) << browser.Err();
    ASSERT_TRUE(browsertest::WaitForTitle(display, window, "Reloading")) << browser.Err();
    auto reloaded = [&](int times) {
        const int before = pages.Requests("/reload.html");
        return WaitFor([&] { return pages.Requests("/reload.html") >= before + times; });
    };
    const struct {
        const char *name;
        int delayMs;
    } typings[] = {{"slowly", 120}, {"quickly", 5}};
    for (const auto &typing : typings) {
        SCOPED_TRACE(typing.name);
        // After two reloads the field still has the focus: the keys select
        // its text. (A click while a reload keeps the field insensitive
        // misses it: the user clicks again.)
        ASSERT_TRUE(WaitFor([&] {
            Xdo("mousemove --window " + window + " " + browsertest::kUrlField + " click 1");
            if (!reloaded(2)) return false;
            Xdo("key End shift+Home");
            return testsupport::PrimarySelection(display) == reload;
        })) << browser.Err();
        Xdo("type --delay " + std::to_string(typing.delayMs) + " " + pages.Url("typed.html"));
        Xdo("key Return");
        ASSERT_TRUE(browsertest::WaitForTitle(display, window, "Typed")) << browser.Err();
        ASSERT_TRUE(browsertest::OpenUrl(display, window, reload)) << browser.Err();
        ASSERT_TRUE(browsertest::WaitForTitle(display, window, "Reloading")) << browser.Err();
    }
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

}  // namespace
