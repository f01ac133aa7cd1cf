// The browser program's URL field while a page loads: it keeps its keys
// and focus, what the user types over a load's address replaces it, once
// the user types into it the page's own loads wait and leave the text as
// typed, Escape puts the page's address back and lets them go on, and the
// page keys scroll the page while the field is not being edited.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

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
// field, and the page reloads meanwhile; then types an address, slowly or
// quickly, and presses Return. Every key reaches the field (it keeps the
// focus through each reload), the page's reload waits while the field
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
        // its text.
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

// Logs every request's path, one a line, to the file "requests", and
// serves: /slow, a page that trickles for a minute (after a 60 x 60 table,
// which takes its time to lay out, when its query holds "grid"); /long, a
// page of many lines; and any other path, a short page titled "Typed".
const char kLoggingServer[] = R"PY(
import http.server, sys, time
root, port = sys.argv[1], int(sys.argv[2])
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'
    def do_GET(self):
        with open(root + '/requests', 'a') as log:
            log.write(self.path + '\n')
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.end_headers()
        try:
            if self.path.startswith('/slow'):
                self.wfile.write(b'<title>Slow</title>')
                if 'grid' in self.path:
                    row = '<tr>' + '<td>cell' * 60 + '\n'
                    self.wfile.write(('<table border>' + row * 60 + '</table>').encode())
                self.wfile.write(b'<p>Arriving')
                for _ in range(600):
                    self.wfile.write(b' .')
                    self.wfile.flush()
                    time.sleep(0.1)
            elif self.path == '/long':
                lines = ''.join('<p>Line %d of a long page.\n' % n for n in range(400))
                self.wfile.write(('<title>Long</title>' + lines).encode())
            else:
                self.wfile.write(b'<title>Typed</title><p>Arrived.')
        except (BrokenPipeError, ConnectionResetError):
            pass
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
)PY";

struct LoggingServer : testpeers::PythonHttpServer {
    bool Start() { return PythonHttpServer::Start(kLoggingServer); }
    std::vector<std::string> Requests() const {
        std::vector<std::string> lines;
        const std::string log = testsupport::ReadFile(dir.path + "/requests");
        for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(log.substr(at, end - at));
        return lines;
    }
    // Waits until the path was asked for.
    bool WaitForRequest(const std::string &path) const {
        return WaitFor([&] {
            for (const std::string &line : Requests())
                if (line == path) return true;
            return false;
        });
    }
    // The typed address of `path`, as a user types it: without a scheme.
    std::string Typed(const std::string &path) const {
        return "127.0.0.1:" + std::to_string(port) + path;
    }
};

// A command run by sh beside the test, ended with the test.
struct Beside {
    pid_t pid = -1;
    explicit Beside(const std::string &command) {
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~Beside() {
        if (pid <= 0) return;
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// The window's first load still arriving, the user clicks into the URL
// field and types an address without a scheme: the keys replace the load's
// address, and Return loads exactly what was typed. Then, on a load the
// user started from the field, the same.
TEST_F(BrowserUrlField, KeysTypedDuringALoadReplaceItsAddressAndReturnLoadsThem) {
    LoggingServer pages;
    ASSERT_TRUE(pages.Start());
    const std::string display = server_.name();
    browsertest::Program browser(home_, display, {"-url", pages.Url("slow?1")});
    const std::string window = browsertest::BrowserWindow(display);
    ASSERT_FALSE(window.empty()) << browser.Err();
    ASSERT_TRUE(pages.WaitForRequest("/slow?1")) << browser.Err();
    Xdo("mousemove --window " + window + " " + browsertest::kUrlField + " click 1");
    Xdo("type --delay 20 " + pages.Typed("/typed-ahead"));
    Xdo("key Return");
    ASSERT_TRUE(pages.WaitForRequest("/typed-ahead")) << browser.Err();
    ASSERT_TRUE(browsertest::WaitForTitle(display, window, "Typed")) << browser.Err();
    EXPECT_EQ(pages.Requests(), (std::vector<std::string>{"/slow?1", "/typed-ahead"}));

    ASSERT_TRUE(browsertest::OpenUrl(display, window, pages.Url("slow?2"))) << browser.Err();
    ASSERT_TRUE(pages.WaitForRequest("/slow?2")) << browser.Err();
    Xdo("type --delay 20 " + pages.Typed("/typed-next"));
    Xdo("key Return");
    ASSERT_TRUE(pages.WaitForRequest("/typed-next")) << browser.Err();
    EXPECT_EQ(pages.Requests(),
              (std::vector<std::string>{"/slow?1", "/typed-ahead", "/slow?2", "/typed-next"}));
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// Beside stress-ng on every processor, while a large page still arrives,
// the window resized again and again as the user types an address: each
// key reaches the field once, in order, and Return loads the address
// typed.
TEST_F(BrowserUrlField, KeysTypedDuringAResizeStormBesideStressNgArriveOnceInOrder) {
    LoggingServer pages;
    ASSERT_TRUE(pages.Start());
    const std::string display = server_.name();
    browsertest::Program browser(home_, display,
                                 {"-geometry", "900x700", "-url", pages.Url("slow?grid")});
    const std::string window = browsertest::BrowserWindow(display);
    ASSERT_FALSE(window.empty()) << browser.Err();
    ASSERT_TRUE(browsertest::WaitForTitle(display, window, "Slow")) << browser.Err();
    const std::string path = "/storm/abcdefghijklmnopqrstuvwxyz-0123456789/mmnopqrssttu";
    const std::string typed = pages.Typed(path);
    {
        Beside hog("exec stress-ng --cpu " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
                   " --timeout 20 --quiet");
        // The pointer stays over the field (no window manager: the keys go
        // to the window under it) as the window's edge moves.
        Xdo("mousemove --window " + window + " " + browsertest::kUrlField + " click 1");
        Beside storm("for i in $(seq 40); do xdotool windowsize " + window +
                     " 700 560 windowsize " + window + " 1000 740; done");
        Xdo("type --delay 15 " + typed);
    }
    std::string seen;
    ASSERT_TRUE(WaitFor(
        [&] {
            Xdo("key End shift+Home");
            return (seen = testsupport::PrimarySelection(display)) == typed;
        },
        30000))
        << seen << browser.Err();
    Xdo("key Return");
    ASSERT_TRUE(pages.WaitForRequest(path)) << browser.Err();
    EXPECT_EQ(pages.Requests(), (std::vector<std::string>{"/slow?grid", path}));
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// After a load the user typed, the field not edited since, Page Down and
// Page Up scroll the page.
TEST_F(BrowserUrlField, PageKeysAfterATypedLoadScrollThePage) {
    LoggingServer pages;
    ASSERT_TRUE(pages.Start());
    const std::string display = server_.name();
    browsertest::Program browser(home_, display, {"-url", pages.Url("first")});
    const std::string window = browsertest::BrowserWindow(display);
    ASSERT_FALSE(window.empty()) << browser.Err();
    ASSERT_TRUE(browsertest::WaitForTitle(display, window, "Typed")) << browser.Err();
    ASSERT_TRUE(browsertest::OpenUrl(display, window, pages.Url("long"))) << browser.Err();
    ASSERT_TRUE(browsertest::WaitForTitle(display, window, "Long")) << browser.Err();
    browsertest::SettleWindow(display, window);
    const std::string top = browsertest::Picture(display, window);
    browsertest::Screenshot(display, window, "ui/windows/screenshots", "typed-load-top");
    Xdo("key Next");
    EXPECT_TRUE(browsertest::WaitForRedraw(display, window, top, 30000)) << browser.Err();
    browsertest::SettleWindow(display, window);
    browsertest::Screenshot(display, window, "ui/windows/screenshots", "typed-load-page-down");
    Xdo("key Prior");
    EXPECT_TRUE(WaitFor([&] { return browsertest::Picture(display, window) == top; }, 30000))
        << browser.Err();
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

}  // namespace
