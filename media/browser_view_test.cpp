// The browser program itself on the private X server at depths 24 and 8:
// a GIF opened alone shows in the image view, and an HTML page shows its
// inline GIF in the window; the screen then holds the pixels giflib reads
// from the file.
#include <gtest/gtest.h>

#include <string>

#include "media/view_test_support.h"
#include "testing/browser_program.h"

using namespace media_test;
using namespace view_test;

namespace {

// Blocks of colours every colour cube holds exactly (each channel 0 or
// 255), so that the picture is the same at every depth, dithered or not.
const char kBlocks[] =
    "-size 120x90 xc:black -fill red -draw 'rectangle 0,0 39,44' -fill lime "
    "-draw 'rectangle 40,0 79,44' -fill blue -draw 'rectangle 80,0 119,44' -fill yellow "
    "-draw 'rectangle 0,45 39,89' -fill cyan -draw 'rectangle 40,45 79,89' -fill magenta "
    "-draw 'rectangle 80,45 119,89' -fill white -draw 'rectangle 10,10 29,19'";

Rgb ScreenShot(const std::string &display) {
    const Pnm pnm = ParsePnm(testsupport::RunCommand(
        "/usr/bin/import -display " + display + " -window root -depth 8 ppm:-", 120));
    Rgb rgb;
    rgb.width = pnm.width;
    rgb.height = pnm.height;
    rgb.samples = pnm.samples;
    return rgb;
}

// Where the picture lies in the screenshot with at most `allowed` pixels
// differing, or (-1, -1).
std::pair<int, int> Find(const Rgb &shot, const Rgb &picture, int allowed) {
    for (int y = 0; y + picture.height <= shot.height; ++y)
        for (int x = 0; x + picture.width <= shot.width; ++x) {
            if (shot.at(x, y) != picture.at(0, 0)) continue;
            const int differences =
                Differences(Crop(shot, x, y, picture.width, picture.height), picture);
            if (differences >= 0 && differences <= allowed) return {x, y};
        }
    return {-1, -1};
}

TEST(BrowserViews, AGifAloneAndAnInlineGifShowAsGiflibReadsThem) {
    ASSERT_TRUE(Server().ok()) << "no Xvfb";
    const std::string gif_path = TempPath("blocks.gif");
    RunTool(std::string("/usr/bin/convert ") + kBlocks + " " + gif_path);
    const std::string rgb_path = TempPath("blocks.rgb");
    RunTool("gif2rgb -1 -o " + rgb_path + " " + gif_path);
    Rgb picture;
    picture.width = 120;
    picture.height = 90;
    picture.samples = ReadFile(rgb_path);
    ASSERT_EQ(picture.samples.size(), size_t(120 * 90 * 3));
    const std::string page_path = TempPath("page.html");
    WriteFile(page_path,
              "<html><head><title>Inline</title></head><body>"
              "<h1>A picture</h1><p>Before <img src=\"" +
                  gif_path + "\" width=120 height=90> after.</p></body></html>\n");

    for (const char *screen : {".0", ".1"}) {
        // On the 8-bit screen the decoder dithers onto the browser's own
        // cube, whose steps need not divide 255 evenly: a pixel here and
        // there is pushed to a neighbouring colour.
        const int allowed = screen[1] == '0' ? 0 : 120 * 90 / 50;
        for (const std::string &url : {"file://" + gif_path, "file://" + page_path}) {
            SCOPED_TRACE(std::string(screen) + " " + url);
            const std::string display = Server().name() + screen;
            // The last browser's window is gone before this one starts.
            ASSERT_TRUE(browsertest::WaitFor([&] {
                return testsupport::RunCommand("env DISPLAY=" + display +
                                                   " xdotool search --onlyvisible --class Ostrel",
                                               120)
                    .empty();
            }));
            browsertest::BrowserHome home;
            browsertest::Program browser(home, display, {"-url", url});
            std::pair<int, int> at{-1, -1};
            const bool shown = browsertest::WaitFor([&] {
                at = Find(ScreenShot(display), picture, allowed);
                return at.first >= 0;
            });
            EXPECT_TRUE(shown) << browser.Err();
            // Opened alone, the image sits at the document area's corner,
            // below the bars; in the page, after the heading and text.
            if (shown) {
                EXPECT_GT(at.second, 50);
            }
        }
    }
}

}  // namespace
