// The browser program ended from outside as a session or a user ends it:
// SIGTERM (a kill), SIGHUP (a logout), SIGINT and SIGQUIT (Ctrl+C and
// Ctrl+\ in the terminal it was started from) and the X server going away,
// each while a page is still arriving, just after its last visit and while
// a download is under way. The program saves what File > Exit saves
// (global history, disk cache index, cookie jar), leaves no unfinished
// cache file nor the download's partial file behind and exits with status
// 0. So does the X server going away while a heavy page is being built.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <signal.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/tempdir.h"

namespace {

using browsertest::BrowserHome;
using browsertest::Program;
using browsertest::WaitFor;

// One page that sets a cookie kept across runs, and one that links a file
// that never finishes arriving, renames itself two thousand times and then
// keeps the connection open, sending a byte now and then: the history
// changes faster than it is written, and the page is still being cached
// when the program is told to end.
const char kServer[] = R"PY(
import http.server, sys, time
root, port = sys.argv[1], int(sys.argv[2])
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path != '/slow.bin':
            self.send_response(200)
            self.send_header('Content-Type', 'text/html')
        if self.path == '/one.html':
            body = b'<title>Page one</title><p>The first page.\n'
            self.send_header('Set-Cookie',
                             'visit=one; expires=Wed, 01-Jan-2031 00:00:00 GMT; path=/')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if self.path == '/slow.bin':
            self.send_response(200)
            self.send_header('Content-Type', 'application/octet-stream')
            self.send_header('Content-Length', '1000000')
            self.end_headers()
            try:
                self.wfile.write(b'x' * 20000)
                self.wfile.flush()
                for _ in range(6000):
                    time.sleep(0.1)
                    self.wfile.write(b'x')
                    self.wfile.flush()
            except OSError:
                pass
            return
        self.end_headers()
        names = '<h1><a href="/slow.bin">Slow file</a></h1>' + ''.join('<title>Name %d</title><p>Paragraph %d.\n' % (i, i) for i in range(2000))
        try:
            self.wfile.write((names + '<title>Last name</title><p>More to come.\n').encode())
            self.wfile.flush()
            for _ in range(6000):
                time.sleep(0.1)
                self.wfile.write(b'. ')
                self.wfile.flush()
        except OSError:
            pass
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
)PY";

std::vector<std::string> Names(const std::string &folder) {
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir)) names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

// The download's file or its unfinished temporary beside it.
std::vector<std::string> Downloads(const std::string &home) {
    std::vector<std::string> found;
    for (const std::string &name : Names(home))
        if (name.rfind("slow", 0) == 0) found.push_back(name);
    return found;
}

TEST(BrowserTermination, SignalsAndALostDisplaySaveWhatExitSavesAndExitWithStatusZero) {
    testpeers::PythonHttpServer pages;
    ASSERT_TRUE(pages.Start(kServer));
    const struct {
        const char *name;
        int signal;  // 0: the X server goes away
    } endings[] = {
        {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},  {"SIGINT", SIGINT},
        {"SIGQUIT", SIGQUIT}, {"lost display", 0},
    };
    for (const auto &ending : endings) {
        SCOPED_TRACE(ending.name);
        browsertest::OwnScreenBrowser session;
        ASSERT_NO_FATAL_FAILURE(session.Start({"-url", pages.Url("one.html")}, "Page one"));
        const std::string &display = session.display, &window = session.window;
        const BrowserHome &home = session.home;
        Program &browser = *session.browser;
        ASSERT_TRUE(browsertest::OpenUrl(display, window, pages.Url("names.html")))
            << browser.Err();
        ASSERT_TRUE(browsertest::WaitForTitle(display, window, "Last name")) << browser.Err();
        // Ctrl+click saves the link into the home; its file never finishes.
        // A click that came before the link was laid out is made again.
        ASSERT_TRUE(WaitFor([&] {
            browsertest::Xdo(display, "mousemove --window " + window +
                                          " 100 170 keydown ctrl click 1 keyup ctrl");
            return WaitFor([&] { return !Downloads(home.Home()).empty(); }, 30000);
        })) << browser.Err();
        ASSERT_FALSE(Downloads(home.Home()).empty()) << "the download is under way";
        ASSERT_TRUE(session.End(ending.signal)) << browser.Err();
        EXPECT_EQ(browser.status, 0) << browser.Err();

        const std::string history = testsupport::ReadFile(home.Home() + "/history.html");
        EXPECT_NE(history.find(">Page one<"), std::string::npos) << history;
        EXPECT_NE(history.find(">Last name<"), std::string::npos) << history;
        EXPECT_NE(testsupport::ReadFile(home.Home() + "/cookie.jar").find("visit=one;"),
                  std::string::npos);
        // Every cache file is one the index names: the finished page's is
        // kept, the unfinished one's is gone.
        const std::string cache = home.Home() + "/cache";
        const std::string index = testsupport::ReadFile(cache + "/main.ndx");
        EXPECT_NE(index.find(pages.Url("one.html")), std::string::npos) << index;
        int files = 0;
        for (const std::string &name : Names(cache)) {
            if (name.rfind("vo", 0) != 0) continue;
            ++files;
            EXPECT_NE(index.find(cache + "/" + name), std::string::npos) << name << "\n" << index;
        }
        EXPECT_EQ(files, 1) << index;
        EXPECT_EQ(Downloads(home.Home()), std::vector<std::string>{}) << "a partial download";
        // The program said why it ended.
        EXPECT_NE(browser.Err().find(ending.signal ? "saving and exiting"
                                                   : "lost the connection to the X server"),
                  std::string::npos)
            << browser.Err();
    }
}

// A Ctrl+click download ended by SIGKILL left its unfinished file beside
// the user's for good. The browser knows its own by their names: the next
// start removes such a file, says so, and leaves alone one that a running
// browser still writes (here the test holds its lock, as that browser
// would) and the user's own files.
TEST(BrowserTermination, AKilledDownloadsUnfinishedFileGoesAtTheNextStart) {
    testpeers::PythonHttpServer pages;
    ASSERT_TRUE(pages.Start(kServer));
    browsertest::OwnScreenBrowser session;
    ASSERT_NO_FATAL_FAILURE(session.Start({"-url", pages.Url("names.html")}, "Last name"));
    const std::string home = session.home.Home();
    ASSERT_TRUE(WaitFor([&] {
        browsertest::Xdo(session.display, "mousemove --window " + session.window +
                                              " 100 170 keydown ctrl click 1 keyup ctrl");
        return WaitFor([&] { return !Downloads(home).empty(); }, 30000);
    })) << session.browser->Err();
    const std::vector<std::string> left = Downloads(home);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("slow.bin.ostrel-part-", 0), 0u) << left[0];
    ASSERT_TRUE(session.End(SIGKILL));
    EXPECT_EQ(Downloads(home), left) << "SIGKILL leaves it";

    const std::string held = home + "/slower.bin.ostrel-part-Abc123";
    testsupport::WriteFile(held, "still written");
    const int writer = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    testsupport::WriteFile(home + "/slow.bin.part", "the user's");

    ASSERT_NO_FATAL_FAILURE(session.Start({"-url", pages.Url("one.html")}, "Page one"));
    const std::string removed = "Removed " + home + "/" + left[0] +
                                ", an unfinished download left by a browser that ended.";
    EXPECT_TRUE(WaitFor([&] { return session.browser->Err().find(removed) != std::string::npos; }))
        << session.browser->Err();
    std::vector<std::string> kept = Downloads(home);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"slow.bin.part", "slower.bin.ostrel-part-Abc123"}));
    browsertest::Screenshot(session.display, "root", "shell/screenshots", "leftover-removed");
    EXPECT_EQ(testsupport::ReadFile(held), "still written");
    close(writer);
    ASSERT_TRUE(session.End(SIGTERM));
    EXPECT_EQ(session.browser->status, 0) << session.browser->Err();
}

// The user's record of unfinished saves a named pipe: the first download
// held the browser in open() for good, and SIGTERM did not end it. Now the
// record is opened without waiting and only as a regular file: the
// download starts, the pipe stays a pipe, and SIGTERM ends the browser.
TEST(BrowserTermination, ARecordOfSavesThatIsAPipeHoldsNeitherADownloadNorTheExit) {
    testpeers::PythonHttpServer pages;
    ASSERT_TRUE(pages.Start(kServer));
    browsertest::OwnScreenBrowser session;
    const std::string home = session.home.Home(), record = home + "/.ostrel-saves";
    ASSERT_EQ(mkfifo(record.c_str(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(session.Start({"-url", pages.Url("names.html")}, "Last name"));
    ASSERT_TRUE(WaitFor([&] {
        browsertest::Xdo(session.display, "mousemove --window " + session.window +
                                              " 100 170 keydown ctrl click 1 keyup ctrl");
        return WaitFor([&] { return !Downloads(home).empty(); }, 30000);
    })) << session.browser->Err();
    ASSERT_TRUE(session.End(SIGTERM)) << session.browser->Err();
    EXPECT_EQ(session.browser->status, 0) << session.browser->Err();
    EXPECT_EQ(Downloads(home), std::vector<std::string>{}) << "a partial download";
    struct stat info;
    EXPECT_TRUE(lstat(record.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
}

// Pages that keep the browser building for a long while, each titled
// "Heavy" at its start; a cookie kept across runs comes with every answer.
//   /grid: a frameset of 60 x 60 frames of text;
//   /pictures: a frameset of 60 x 60 frames, each a picture;
//   /fields: a form of 20,000 text fields;
//   /select: a SELECT of 100,000 options;
//   /big: a page of 12 MB of paragraphs.
const char kHeavyServer[] = R"PY(
import http.server, sys
root, port = sys.argv[1], int(sys.argv[2])
# A 1 x 1 GIF, at a different address in each frame.
gif = bytes.fromhex('47494638396101000100800000ffffff00000021f90401000000002c00000000'
                    '010001000002024401003b')
def frameset(kind):
    return ('<title>Heavy</title><frameset cols="%s" rows="%s">' %
            (','.join(['*'] * 60), ','.join(['*'] * 60)) +
            ''.join('<frame src="/%s?%d">' % (kind, i) for i in range(3600)) + '</frameset>')
pages = {
    '/grid': lambda: frameset('cell'),
    '/pictures': lambda: frameset('picture'),
    '/fields': lambda: '<title>Heavy</title><form>' +
        ''.join('<input name=f%d value=v%d>' % (i, i) for i in range(20000)) + '</form>',
    '/select': lambda: '<title>Heavy</title><form><select name=s>' +
        ''.join('<option value=v%d>Choice %d' % (i, i) for i in range(100000)) + '</select></form>',
    '/big': lambda: '<title>Heavy</title>' +
        ''.join('<p>Paragraph %08d of the big page, with <b>some</b> words in it.\n' % i
                for i in range(12 * 1024 * 1024 // 64)),
}
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.partition('?')[0]
        if path == '/picture':
            data, kind = gif, 'image/gif'
        elif path == '/cell':
            data, kind = b'<title>Cell</title><p>A cell.', 'text/html'
        elif path == '/one.html':
            data, kind = b'<title>Page one</title><p>The first page.', 'text/html'
        elif path in pages:
            data, kind = pages[path]().encode(), 'text/html'
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header('Content-Type', kind)
        self.send_header('Set-Cookie', 'visit=one; expires=Wed, 01-Jan-2031 00:00:00 GMT; path=/')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
)PY";

// The X server goes away while the page is still being built: nothing of
// the page may run on without it. The program saves what the exit saves and
// ends with status 0.
TEST(BrowserTermination, ALostDisplayWhileAHeavyPageIsBuiltSavesAndExitsWithStatusZero) {
    testpeers::PythonHttpServer pages;
    ASSERT_TRUE(pages.Start(kHeavyServer));
    for (const char *heavy : {"grid", "pictures", "fields", "select", "big"}) {
        SCOPED_TRACE(heavy);
        browsertest::OwnScreenBrowser session;
        ASSERT_NO_FATAL_FAILURE(session.Start({"-url", pages.Url("one.html")}, "Page one"));
        const std::string &display = session.display, &window = session.window;
        Program &browser = *session.browser;
        ASSERT_TRUE(browsertest::OpenUrl(display, window, pages.Url(heavy))) << browser.Err();
        ASSERT_TRUE(browsertest::WaitForTitle(display, window, "Heavy")) << browser.Err();
        ASSERT_TRUE(session.End(0)) << browser.Err();
        EXPECT_EQ(browser.status, 0) << browser.Err();
        EXPECT_NE(browser.Err().find("lost the connection to the X server"), std::string::npos)
            << browser.Err();
        const std::string &home = session.home.Home();
        EXPECT_NE(testsupport::ReadFile(home + "/cookie.jar").find("visit=one;"),
                  std::string::npos);
        EXPECT_NE(testsupport::ReadFile(home + "/history.html").find(">Page one<"),
                  std::string::npos);
        EXPECT_NE(testsupport::ReadFile(home + "/cache/main.ndx").find(pages.Url("one.html")),
                  std::string::npos);
    }
}

// Stands between the program and an X server as display :N (an abstract
// socket): passes the program's requests on until its first MapWindow (the
// splash window, early in the start-up, before the history is read), then
// cuts the connection. argv: the X server's display number, a file to write
// N into.
const char kCuttingProxy[] = R"PY(
import os, socket, sys, threading
target, ready = sys.argv[1], sys.argv[2]
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
for number in range(600, 1000):
    try:
        listener.bind('\0/tmp/.X11-unix/X%d' % number)
        break
    except OSError:
        pass
listener.listen(1)
with open(ready + '.tmp', 'w') as f:
    f.write(':%d\n' % number)
os.rename(ready + '.tmp', ready)
client, _ = listener.accept()
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.connect('/tmp/.X11-unix/X' + target)
def answers():
    try:
        while True:
            data = server.recv(65536)
            if not data:
                break
            client.sendall(data)
    except OSError:
        pass
threading.Thread(target=answers, daemon=True).start()
def exact(n):
    data = b''
    while len(data) < n:
        chunk = client.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data
head = exact(12)
order = 'little' if head[0:1] == b'l' else 'big'
def number(b):
    return int.from_bytes(b, order)
def pad(n):
    return (n + 3) & ~3
server.sendall(head + exact(pad(number(head[6:8])) + pad(number(head[8:10]))))
while True:
    request = exact(4)
    length = number(request[2:4])
    if length == 0:
        request += exact(4)
        length = number(request[4:8])
    body = exact(length * 4 - len(request))
    if request[0] == 8:
        print('cut at the first MapWindow', flush=True)
        break
    server.sendall(request + body)
for end in (client, server):
    try:
        end.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    end.close()
)PY";

// The X server goes away in the first moments of the start-up, before the
// history is read: the program takes the orderly exit too (status 0, the
// message), and the user's files, not yet read, are left as they were.
TEST(BrowserTermination, ADisplayLostInTheFirstMomentsTakesTheOrderlyExit) {
    testsupport::XServer screen({"-screen", "0", "1024x768x24"});
    ASSERT_TRUE(screen.ok());
    BrowserHome home;
    const std::string history =
        "<title>Global History</title>\n<h1>Global History</h1>\n"
        "<a href=\"http://kept.example/\" ADD_DATE=\"1700000000\">Kept visit</a>\n";
    const std::string jar =
        "kept=yes; expires=Wed, 01-Jan-2031 00:00:00 GMT; path=/; domain=kept.example\n";
    testsupport::WriteFile(home.Home() + "/history.html", history);
    testsupport::WriteFile(home.Home() + "/cookie.jar", jar);

    testsupport::TempDir dir{"ostrel-cut"};
    const std::string ready = dir.File("display"), log = dir.File("log");
    const pid_t proxy = testpeers::SpawnAsIs(
        {"python3", "-c", kCuttingProxy, screen.name().substr(screen.name().find(':') + 1), ready},
        log);
    ASSERT_TRUE(WaitFor([&] { return !testsupport::ReadFile(ready).empty(); }, 30000));
    std::string display = testsupport::ReadFile(ready);
    display.erase(display.find('\n'));
    {
        Program browser(home, display, {});
        ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
        EXPECT_NE(testsupport::ReadFile(log).find("cut at the first MapWindow"), std::string::npos)
            << testsupport::ReadFile(log);
        EXPECT_EQ(browser.status, 0) << browser.Err();
        EXPECT_NE(browser.Err().find("lost the connection to the X server"), std::string::npos)
            << browser.Err();
    }
    testpeers::Stop(proxy);
    EXPECT_EQ(testsupport::ReadFile(home.Home() + "/history.html"), history);
    EXPECT_EQ(testsupport::ReadFile(home.Home() + "/cookie.jar"), jar);
}

// Stands between the program and an X server as display :N (an abstract
// socket), passing everything on both ways, and cuts the connection at
// the point argv[3] names: "bN" once the program has sent N bytes (in the
// middle of the connection's set-up, or of a request), "tN" N ms after it
// connected; 3 s after it connected at the latest. argv: the X server's
// display number, a file to write :N into, the point.
const char kCutAtProxy[] = R"PY(
import os, socket, sys, threading, time
target, ready, point = sys.argv[1], sys.argv[2], sys.argv[3]
kind, limit = point[0], int(point[1:])
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
for number in range(600, 1000):
    try:
        listener.bind('\0/tmp/.X11-unix/X%d' % number)
        break
    except OSError:
        pass
listener.listen(1)
with open(ready + '.tmp', 'w') as f:
    f.write(':%d\n' % number)
os.rename(ready + '.tmp', ready)
client, _ = listener.accept()
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.connect('/tmp/.X11-unix/X' + target)
cut = threading.Event()
def pump(source, sink, counted):
    sent = 0
    try:
        while not cut.is_set():
            data = source.recv(65536)
            if not data:
                break
            if counted and kind == 'b':
                data = data[:limit - sent]
                sent += len(data)
            sink.sendall(data)
            if counted and kind == 'b' and sent >= limit:
                break
    except OSError:
        pass
    cut.set()
for ends in ((client, server, True), (server, client, False)):
    threading.Thread(target=pump, args=ends, daemon=True).start()
cut.wait(limit / 1000 if kind == 't' else 3)
for end in (client, server):
    try:
        end.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    end.close()
print('cut at', point, flush=True)
)PY";

// The X server goes away at one moment after another of the start-up:
// within the connection's set-up (the display cannot be opened, and the
// program says so), in the middle of the requests that open the display
// (Xlib's own exit took these), and tens of milliseconds to seconds after
// it connected. Every time the program ends through its own exit, saying
// why, never through Xlib's, and whatever it wrote of the user's history
// and cookie jar holds what they held: a visit of today, one whose time
// the history does not read (dated in another attribute), and a cookie.
TEST(BrowserTermination, ADisplayLostAtAnyMomentOfTheStartEndsThroughTheBrowsersOwnExit) {
    testsupport::XServer screen({"-screen", "0", "1024x768x24"});
    ASSERT_TRUE(screen.ok());
    BrowserHome home;
    const std::string number = screen.name().substr(screen.name().find(':') + 1);
    const std::string today = std::to_string(time(nullptr));
    const std::string history =
        "<title>Global History</title>\n<h1>Global History</h1>\n"
        "<a href=\"http://kept.example/\" name=\"" +
        today +
        "\">Kept visit</a><p>\n"
        "<a href=\"http://undated.example/\" ADD_DATE=\"" +
        today + "\">Undated visit</a><p>\n";
    const std::string jar =
        "kept=yes; expires=Wed, 01-Jan-2031 00:00:00 GMT; path=/; domain=kept.example\n";
    int lost = 0, unopened = 0;
    for (const char *point : {"b1", "b12", "b40", "b128", "b500", "t10", "t40", "t120", "t3000"}) {
        SCOPED_TRACE(point);
        testsupport::WriteFile(home.Home() + "/history.html", history);
        testsupport::WriteFile(home.Home() + "/cookie.jar", jar);
        testsupport::TempDir dir{"ostrel-cut"};
        const std::string ready = dir.File("display"), log = dir.File("log");
        const pid_t proxy =
            testpeers::SpawnAsIs({"python3", "-c", kCutAtProxy, number, ready, point}, log);
        ASSERT_TRUE(WaitFor([&] { return !testsupport::ReadFile(ready).empty(); }, 30000));
        std::string display = testsupport::ReadFile(ready);
        display.erase(display.find('\n'));
        Program browser(home, display, {});
        ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
        testpeers::Stop(proxy);
        const std::string err = browser.Err();
        const std::string saved = testsupport::ReadFile(home.Home() + "/history.html");
        for (const char *visit : {">Kept visit<", ">Undated visit<"})
            EXPECT_NE(saved.find(visit), std::string::npos) << saved << err;
        EXPECT_NE(testsupport::ReadFile(home.Home() + "/cookie.jar").find("kept=yes"),
                  std::string::npos);
        for (const char *xlib : {"XIO", "X connection to", "fatal IO error"})
            EXPECT_EQ(err.find(xlib), std::string::npos) << err;
        if (browser.status == 1 && err.find("cannot open display") != std::string::npos) {
            ++unopened;
            continue;
        }
        ++lost;
        EXPECT_EQ(browser.status, 0) << err;
        EXPECT_NE(err.find("lost the connection to the X server"), std::string::npos) << err;
    }
    std::printf("lost while starting: %d; not opened: %d\n", lost, unopened);
    // Both kinds of moment were met.
    EXPECT_GT(lost, 0);
    EXPECT_GT(unopened, 0);
}

}  // namespace
