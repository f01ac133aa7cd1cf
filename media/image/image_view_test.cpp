// The image view on a private X server at depths 24 and 8: pictures read
// back from the screen by ImageMagick's import against the pixels giflib,
// djpeg and ImageMagick decode from the same files.
#include <gtest/gtest.h>

#include <Xm/DrawingA.h>
#include <Xm/ScrollBar.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "media/image/gif_stream.h"
#include "media/image/image_view.h"
#include "media/image/jpeg_stream.h"
#include "media/image/xbm.h"
#include "media/view_test_support.h"

using namespace media_test;
using namespace view_test;

namespace {

std::string MakeGif(const std::string &name, const std::string &args) {
    const std::string path = TempPath(name + ".gif");
    RunTool("/usr/bin/convert " + args + " " + path);
    return ReadFile(path);
}

// giflib's reading of a GIF as RGB.
Rgb GifReference(const std::string &gif, const std::string &name, int width, int height) {
    const std::string in = TempPath(name + "_ref.gif"), out = TempPath(name + "_ref.rgb");
    WriteFile(in, gif);
    RunTool("gif2rgb -1 -o " + out + " " + in);
    Rgb rgb;
    rgb.width = width;
    rgb.height = height;
    rgb.samples = ReadFile(out);
    return rgb;
}

class ImageViewTest : public testing::Test {
  protected:
    TestScreen *screen = nullptr;
    Host host;

    void Use(int depth, bool dither = false, bool progressive = true) {
        screen = OpenScreen(depth);
        ASSERT_NE(screen, nullptr) << "no Xvfb";
        IMAGE_SetViewHooks(IVIEW_Hooks());
        IMAGE_SetSystemServices(System());
        IMAGE_SetDefaults();
        IMAGE_SetOption("Dither_Colors", dither ? "TRUE" : "FALSE");
        IMAGE_SetOption("Progressive_Image_Display", progressive ? "TRUE" : "FALSE");
        host = Host{};
        host.display = screen->display;
    }
    void TearDown() override { IMAGE_SetViewHooks(nullptr); }

    // Decodes the whole data through a data sink: the document object.
    void *Decode(const API_Stream *sink, const std::string &data) {
        FakeRequest request;
        std::vector<size_t> cuts;
        for (size_t at = 4096; at < data.size(); at += 4096) cuts.push_back(at);
        return FeedSink(sink, &request, data, cuts);
    }

    Window AreaWindow(void *view) {
        ImageView *v = IVIEW_Of(view);
        return v && v->area ? XtWindow(v->area) : 0;
    }
};

// What an 8-bit display shows for an RGB colour taken to its nearest cube
// colour.
uint32_t NearestCube(TestScreen *s, uint32_t rgb) {
    auto level = [](int v) { return (v + 25) / 51 > 5 ? 5 : (v + 25) / 51; };
    const int e = (level(rgb >> 16) * 6 + level((rgb >> 8) & 255)) * 6 + level(rgb & 255);
    return s->PixelRgb(unsigned(s->cube.pixels[e]));
}

TEST_F(ImageViewTest, AGifInAWindowShowsTheDecodedPixels) {
    const std::string gif = MakeGif("window", "-seed 4 -size 120x90 plasma:fractal -colors 200");
    for (int depth : {24, 8}) {
        SCOPED_TRACE(depth);
        ASSERT_NO_FATAL_FAILURE(Use(depth));
        void *object = Decode(&GIF_StreamTable.stream, gif);
        ASSERT_NE(object, nullptr);
        void *view = ShowInWindow(&IVIEW_ViewTable, object, &host, screen, RECT{0, 400, 0, 300});
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(screen->WaitViewable(AreaWindow(view)));
        const Rgb shot = screen->Shot(AreaWindow(view));
        Rgb expected = GifReference(gif, "window", 120, 90);
        if (depth == 8)
            for (size_t i = 0; i < expected.samples.size(); i += 3) {
                const uint32_t c = NearestCube(screen, expected.at(int(i / 3) % 120, int(i / 3) / 120));
                expected.samples[i] = char(c >> 16);
                expected.samples[i + 1] = char(c >> 8);
                expected.samples[i + 2] = char(c);
            }
        ASSERT_GE(shot.width, 120);
        EXPECT_EQ(Differences(Crop(shot, 0, 0, 120, 90), expected), 0);
        // Beyond the image: the area's background.
        EXPECT_EQ(shot.at(200, 50), screen->PixelRgb(screen->info.background));
        // The last view of a document no request holds takes it along.
        IVIEW_ViewTable.Destroy(view);
        screen->Settle();
    }
}

}  // namespace
