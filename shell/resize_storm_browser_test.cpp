// The browser program showing a frameset of ten thousand frames (its
// window keeps a few of them), resized again and again as a window's edge
// is dragged, beside stress-ng keeping every processor busy: a URL typed
// and asked for meanwhile is fetched, and Stop pressed on its slow page
// ends the load, while the resizes go on, not once they have ended.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <string>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/tempdir.h"

namespace {

using browsertest::WaitFor;

// python3's HTTP server, writing the path of every request to the file
// "requests", one a line: /small, a small page; /nest, framesets of 10
// rows, each of 10 columns, each of 10 rows, each of 10 columns of frames.
const char kPages[] = R"PY(
import http.server, sys, time
root, port = sys.argv[1], int(sys.argv[2])
def nest(depth, rows=True):
    if depth == 0:
        return '<frame src="/frame">'
    return ('<frameset %s="%s">' % ('rows' if rows else 'cols', ','.join(['*'] * 10)) +
            nest(depth - 1, not rows) * 10 + '</frameset>')
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(root + '/requests', 'a') as log:
            log.write(self.path + '\n')
        path = self.path.partition('?')[0]
        if path == '/small':
            body = '<title>Small</title><p>A small page.'
        elif path == '/nest':
            body = '<title>Frames</title>' + nest(4)
        elif path == '/frame':
            body = '<title>Frame</title><p>A frame.'
        elif path == '/slow':
            self.slow()
            return
        else:
            self.send_error(404)
            return
        data = body.encode()
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    # A page that keeps coming for a minute; "closed" and the path are
    # written once the browser has dropped the connection.
    def slow(self):
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.end_headers()
        try:
            self.wfile.write(b'<title>Slow</title><p>A slow page.')
            for _ in range(1200):
                self.wfile.flush()
                time.sleep(0.05)
                self.wfile.write(b' .')
        except OSError:
            with open(root + '/requests', 'a') as log:
                log.write('closed ' + self.path + '\n')
    def log_message(self, *args):
        pass
class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
Server(('127.0.0.1', port), Handler).serve_forever()
)PY";

// Resizes the window (argv: display, window, folder) for a minute at most,
// 20000 times at most, ten sizes a command as quick as a dragged edge,
// until the file "stop" is made in the folder; writes how many it made to
// "count" after each command.
const char kStorm[] = R"SH(
display=$1 window=$2 folder=$3
end=$(( $(date +%s) + 60 ))
i=0
while [ $i -lt 20000 ] && [ "$(date +%s)" -lt $end ] && [ ! -e "$folder/stop" ]; do
    sizes=
    for k in 0 1 2 3 4 5 6 7 8 9; do
        i=$((i + 1))
        sizes="$sizes windowsize $window $((900 + i % 10 * 37)) $((700 + i % 7 * 29))"
    done
    DISPLAY=$display xdotool $sizes
    echo $i > "$folder/count.tmp" && mv "$folder/count.tmp" "$folder/count"
done
)SH";

// Ten times what a user should wait for on a busy machine, and a third of
// the minute the resizes go on: a generous bound, not a measure. A loop
// that lays out every resize waiting before the Return, one at a time, and
// gives the load no turn while resizes keep coming shows a typed page half
// a minute and more after Return on a slow machine, or once they end.
const int kAnswerMs = 20000;

// Where the tool bar's Stop button is in the window.
const char kStopButton[] = "414 53";

TEST(BrowserResizeStorm, ATypedUrlAndStopAreAnsweredWhileAHugeFramesetIsResizedAgainAndAgain) {
    testpeers::PythonHttpServer pages;
    ASSERT_TRUE(pages.Start(kPages));
    const std::string requests = pages.dir.path + "/requests";
    browsertest::OwnScreenBrowser session;
    ASSERT_NO_FATAL_FAILURE(
        session.Start({"-geometry", "1000x800", "-url", pages.Url("small")}, "Small"));
    const std::string &display = session.display, &window = session.window;
    browsertest::Program &browser = *session.browser;
    ASSERT_TRUE(browsertest::OpenUrl(display, window, pages.Url("nest"))) << browser.Err();
    ASSERT_TRUE(browsertest::WaitForTitle(display, window, "Frames")) << browser.Err();

    testsupport::TempDir dir{"ostrel-storm"};
    const pid_t hog =
        testpeers::SpawnAsIs({"stress-ng", "--cpu", std::to_string(sysconf(_SC_NPROCESSORS_ONLN)),
                              "--timeout", "60s", "--quiet"},
                             dir.File("stress.log"));
    const pid_t storm = testpeers::SpawnAsIs(
        {"sh", "-c", kStorm, "storm", display, window, dir.path}, dir.File("storm.log"));
    auto resizes = [&] { return atoi(testsupport::ReadFile(dir.File("count")).c_str()); };
    // The resizes are under way.
    EXPECT_TRUE(WaitFor([&] { return resizes() >= 5; }))
        << testsupport::ReadFile(dir.File("storm.log"));
    ASSERT_TRUE(browsertest::OpenUrl(display, window, pages.Url("slow?typed"))) << browser.Err();
    long long asked = browsertest::NowMilliseconds();
    const bool fetched = browsertest::WaitForFileHolding(requests, "/slow?typed", kAnswerMs);
    const long long answered = browsertest::NowMilliseconds() - asked;
    const int resizesAtFetch = resizes();
    asked = browsertest::NowMilliseconds();
    browsertest::Xdo(display, "mousemove --window " + window + " " + kStopButton + " click 1");
    const bool stopped =
        fetched && browsertest::WaitForFileHolding(requests, "closed /slow?typed", kAnswerMs);
    const long long stoppedIn = browsertest::NowMilliseconds() - asked;
    // The resizes were still going on then.
    const bool stormLasted = waitpid(storm, nullptr, WNOHANG) == 0;
    const int resizesAtStop = resizes();
    testsupport::WriteFile(dir.File("stop"), "");
    testpeers::Stop(storm);
    testpeers::Stop(hog);
    EXPECT_TRUE(fetched) << "resizes so far: " << resizesAtFetch << "\n" << browser.Err();
    EXPECT_TRUE(stopped) << "resizes so far: " << resizesAtStop << "\n" << browser.Err();
    EXPECT_TRUE(stormLasted) << "the resizes had ended: " << resizesAtStop;
    std::printf(
        "typed URL fetched %lld ms after Return (%d resizes so far), its load stopped "
        "%lld ms after Stop (%d resizes)\n",
        answered, resizesAtFetch, stoppedIn, resizesAtStop);
    // Stop may come before the slow page's first bytes are shown, so the
    // title is not asked for: the browser is still there.
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

}  // namespace
