// The browser program's URL field while a page loads: once the user types
// into it, the page's own loads leave the text as typed, and Escape puts
// the page's address back.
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
    // The page goes on loading itself while the user types, and after.
    const std::string typed = "http://127.0.0.1:1/typed/while/loading";
    ASSERT_TRUE(browsertest::TypeIntoField(display, window, browsertest::kUrlField, typed))
        << browser.Err();
    testsupport::WriteFile(pages.dir.path + "/go", "");
    ASSERT_TRUE(browsertest::WaitForTitle(display, window, "Done")) << browser.Err();
    browsertest::SettleWindow(display, window);
    // The field's whole text, selected, is the PRIMARY selection.
    const std::string click =
        "mousemove --window " + window + " " + browsertest::kUrlField + " click 1 ";
    auto field = [&] {
        Xdo(click + "key End shift+Home");
        return testsupport::PrimarySelection(display);
    };
    EXPECT_EQ(field(), typed) << browser.Err();
    Xdo(click + "key Escape");
    std::string seen;
    EXPECT_TRUE(WaitFor([&] { return (seen = field()) == page; })) << seen;
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

}  // namespace
