// The browser program on a frameset, driven with xdotool as a user would: a
// link followed into the other frame takes the visited colour in the frame
// it stands in, as a link followed in the window does.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"

namespace {

using browsertest::WaitFor;

// python3's HTTP server, writing the path of every request to a file, one
// a line: /frames is a frameset of the frames "left" (/left, a link to
// /b.html into "right", blue, green once visited, magenta while active)
// and "right" (/empty).
struct FramesServer : testpeers::PythonHttpServer {
    bool Start() {
        return PythonHttpServer::Start(R"PY(
import http.server, sys
root, port = sys.argv[1], int(sys.argv[2])
pages = {
    '/frames': '<title>Frames</title><frameset cols="50%,50%"><frame name="left" src="/left">'
               '<frame name="right" src="/empty"></frameset>',
    '/left': '<title>Left</title><body bgcolor="#ffffff" text="#000000" link="#0000ff" '
             'vlink="#008000" alink="#ff00ff"><h1><a href="/b.html" target="right">Page B</a></h1>',
    '/empty': '<title>Empty</title><body bgcolor="#ffffff"><p>',
    '/b.html': '<title>B</title><body bgcolor="#ffffff" text="#000000"><p>Page B.',
}
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(root + '/requests', 'a') as log:
            log.write(self.path + '\n')
        if self.path not in pages:
            self.send_error(404)
            return
        data = pages[self.path].encode()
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
    bool Asked(const std::string &path) const {
        return testsupport::ReadFile(dir.path + "/requests").find(path + "\n") != std::string::npos;
    }
};

// The pixels of the screen of exactly the colour `rgb`, and where the first
// of them is.
struct Colour {
    int count = 0, x = -1, y = -1;
};

Colour PixelsOf(const std::string &display, unsigned long rgb) {
    Colour found;
    Display *d = XOpenDisplay(display.c_str());
    if (!d) return found;
    const int width = DisplayWidth(d, 0), height = DisplayHeight(d, 0);
    XImage *image = XGetImage(d, DefaultRootWindow(d), 0, 0, width, height, AllPlanes, ZPixmap);
    for (int y = 0; image && y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((XGetPixel(image, x, y) & 0xffffff) == rgb && found.count++ == 0)
                found.x = x, found.y = y;
    if (image) XDestroyImage(image);
    XCloseDisplay(d);
    return found;
}

class BrowserVisitedLinks : public browsertest::BrowserWindowScreenTest {
  protected:
    BrowserVisitedLinks() : BrowserWindowScreenTest("visited-screens") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BrowserWindowScreenTest::SetUp());
        ASSERT_TRUE(pages_.Start());
    }
    FramesServer pages_;
};

const unsigned long kLink = 0x0000ff, kVisited = 0x008000;

TEST_F(BrowserVisitedLinks, ALinkFollowedIntoAnotherFrameTakesTheVisitedColour) {
    browsertest::Program browser(home_, Display(), {"-url", pages_.Url("frames")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Frames")) << Name() << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return pages_.Asked("/left") && pages_.Asked("/empty"); }));
    Colour link;
    ASSERT_TRUE(WaitFor([&] { return (link = PixelsOf(Display(), kLink)).count > 20; }))
        << browser.Err();
    Settle();
    Screenshot("visited-before");
    EXPECT_EQ(PixelsOf(Display(), kVisited).count, 0);
    // A pixel of the link's own ink: the click lands on the link.
    link = PixelsOf(Display(), kLink);
    Xdo("mousemove " + std::to_string(link.x) + " " + std::to_string(link.y) + " click 1");
    ASSERT_TRUE(WaitFor([&] { return pages_.Asked("/b.html"); })) << browser.Err();
    EXPECT_TRUE(WaitFor([&] { return PixelsOf(Display(), kVisited).count >= link.count / 2; }))
        << browser.Err();
    Settle();
    Screenshot("visited-after");
    EXPECT_EQ(Name(), "Frames");
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

}  // namespace
