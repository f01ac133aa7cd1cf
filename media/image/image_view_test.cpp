// The image view on a private X server at depths 24 and 8: pictures read
// back from the screen by ImageMagick's import against the pixels giflib,
// djpeg and ImageMagick decode from the same files.
#include <gtest/gtest.h>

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

// The file suffix picks the output format, since convert goes by the name it writes to. The path
// is fixed by name and suffix, so a second call with the same two overwrites the first file.
std::string Make(const std::string &name, const std::string &args, const std::string &suffix) {
    const std::string path = TempPath(name + suffix);
    RunTool("/usr/bin/convert " + args + " " + path);
    return ReadFile(path);
}

// An independent tool's reading of a file as RGB.
Rgb ReadWith(const std::string &command_before, const std::string &data, const std::string &name,
             const std::string &suffix, const std::string &after = "") {
    // The data goes to a file named with "_ref", so the reference copy does not overwrite a file
    // that Make wrote under the same name and suffix.
    const std::string in = TempPath(name + "_ref" + suffix);
    WriteFile(in, data);
    const Pnm pnm = ParsePnm(RunTool(command_before + " " + in + after));
    Rgb rgb;
    rgb.width = pnm.width;
    rgb.height = pnm.height;
    if (pnm.channels == 3) {
        rgb.samples = pnm.samples;
    } else {
        // A grey picture has one sample a pixel; each is repeated three times, so a grey value
        // 0x40 becomes 0x40 0x40 0x40 and the result can be compared byte by byte with an RGB
        // screen shot.
        for (char grey : pnm.samples) rgb.samples += std::string(3, grey);
    }
    return rgb;
}

// ImageMagick's reading of a GIF.
Rgb ConvertRead(const std::string &gif, const std::string &name) {
    // "ppm:-" sends the picture to standard output, and "-depth 8" keeps it at one byte a sample,
    // the layout that Rgb holds.
    return ReadWith("/usr/bin/convert", gif, name, ".gif", " -depth 8 ppm:-");
}

// Nearest-neighbour sampling of a picture to another size, target row i
// from source row i x H / h, as the view scales.
Rgb Sample(const Rgb &in, int w, int h) {
    Rgb out;
    out.width = w;
    out.height = h;
    // The integer division rounds down, so the last target row never reads past the source: from
    // 30 rows to 77, row 76 comes from 76 x 30 / 77 = 29. The product is taken in 64 bits so that
    // large sizes cannot overflow it.
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            out.samples +=
                in.samples.substr((size_t(int64_t(i) * in.height / h) * size_t(in.width) +
                                   size_t(int64_t(j) * in.width / w)) *
                                      3,
                                  3);
    return out;
}

void SetPixel(Rgb *rgb, int x, int y, uint32_t c) {
    // Colours are 0xRRGGBB and samples are stored row by row, three bytes a pixel. In a picture
    // 120 wide, pixel (2, 1) starts at byte (1 x 120 + 2) x 3 = 366. There is no range check: x
    // and y must lie inside the picture and samples must already have its full size.
    const size_t i = (size_t(y) * size_t(rgb->width) + size_t(x)) * 3;
    rgb->samples[i] = char(c >> 16);
    rgb->samples[i + 1] = char(c >> 8);
    rgb->samples[i + 2] = char(c);
}

Rgb Filled(int w, int h, uint32_t c) {
    Rgb rgb;
    rgb.width = w;
    rgb.height = h;
    // The samples get their full size first, because SetPixel writes by index and does not grow
    // the string.
    rgb.samples.resize(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SetPixel(&rgb, x, y, c);
    return rgb;
}

// A picture every pixel of which tells where it is.
uint32_t Pattern(int x, int y) {
    // Pixel (3, 2) gives red 21, green 10 and blue 3 ^ 2 = 1, that is 0x150A01. Because 7 and 5
    // are odd, red repeats only after 256 columns and green only after 256 rows, so a picture
    // displaced by less than that differs at every pixel. A displacement of exactly 256 cannot be
    // seen.
    return uint32_t((x * 7) & 255) << 16 | uint32_t((y * 5) & 255) << 8 | uint32_t((x ^ y) & 255);
}

// A complete 24-bit document drawn from Pattern.
void *PatternDocument(int w, int h) {
    // Builds a finished document without any decoder, so a test can choose the size freely and
    // compute every expected pixel from Pattern. The rows are handed to the document and not freed
    // here.
    ImageDocObject *object = IMAGE_NewDocument("http://h/pattern");
    auto *rows = static_cast<uint8_t *>(MEM_Alloc(size_t(w) * size_t(h) * 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = Pattern(x, y);
            uint8_t *p = rows + (size_t(y) * size_t(w) + size_t(x)) * 3;
            // Document rows hold blue, green, red, the reverse of the order in Rgb: pixel (3, 2)
            // is stored as 0x01, 0x0A, 0x15.
            p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
        }
    IMAGE_SetSize(object->document, w, h);
    IMAGE_SetPixels(object->document, rows, nullptr, nullptr, -1, 24, IMAGE_FLAGS_MAPPED);
    // With every row counted as ready and the final mark set before the state changes to complete,
    // the document never claims to be complete while its rows still count as outstanding.
    object->document->rows_ready = h;
    object->document->final = 1;
    IMAGE_SetDecodeState(object->document, IMAGE_STATE_COMPLETE);
    return object;
}

Rgb PatternRgb(int x0, int y0, int w, int h) {
    // Gives what a w by h window should show when its top left corner lies over pixel (x0, y0) of
    // the pattern document, which is how the scrolling test predicts the screen.
    Rgb rgb = Filled(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SetPixel(&rgb, x, y, Pattern(x0 + x, y0 + y));
    return rgb;
}

bool Mapped(Widget bar) {
    // The variable has to be a Boolean: Xt writes as many bytes as the resource's own type has,
    // and an int would be filled only in part. What is read is the widget's resource, not the
    // window's state on the server.
    Boolean mapped = False;
    XtVaGetValues(bar, XmNmappedWhenManaged, &mapped, nullptr);
    return mapped;
}

int Resource(Widget bar, const char *name) {
    // Fit only for resources of type int, such as a scroll bar's maximum, slider size and
    // increments, since Xt stores the value straight into this variable.
    int value = 0;
    XtVaGetValues(bar, name, &value, nullptr);
    return value;
}

// The shared ground of the tests. A test calls Use before anything else, as screen is null until
// then. Views keep working with the addresses of host and page, so a test destroys its views
// before it ends.
class ImageViewTest : public testing::Test {
  protected:
    TestScreen *screen = nullptr;
    Host host;
    IViewTarget page{};  // the record of an HTML page the inline views draw into

    // Request services that show the document in a 400x300 view the moment it
    // is ready; the view lands in *shown, which must outlive the load.
    API_Request ShowingWhenReady(void **shown) {
        // The lambda below captures nothing and can therefore stand in a table of plain functions;
        // what it needs is kept in statics. There is one set of them, so a later call also
        // redirects the tables returned by earlier ones.
        static TestScreen *s;
        static Host *h;
        static void **out;
        s = screen, h = &host, out = shown;
        // Works on a copy, so the common fake table keeps its own DocumentReady, which the
        // replacement still calls after making the view.
        API_Request services = *FakeRequestTable();
        services.DocumentReady = [](void *r, void *document) {
            *out = ShowInWindow(&IVIEW_ViewTable, document, h, s, RECT{0, 400, 0, 300});
            return FakeDocumentReady(r, document);
        };
        return services;
    }

    // Can be called again within a test, once for each depth or option, and then replaces the
    // screen, the host's records and the page. A failed assertion leaves only this function, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void Use(int depth, bool dither = false, bool progressive = true) {
        screen = OpenScreen(depth);
        ASSERT_NE(screen, nullptr) << "no Xvfb";
        IMAGE_SetViewHooks(IVIEW_Hooks());
        IMAGE_SetSystemServices(System());
        IMAGE_SetDefaults();
        IMAGE_SetOption("Dither_Colors", dither ? "TRUE" : "FALSE");
        IMAGE_SetOption("Progressive_Image_Display", progressive ? "TRUE" : "FALSE");
        // A new Host drops the size hints and load states of the round before. Its display is lost
        // with them and is set again on the next line.
        host = Host{};
        host.display = screen->display;
        page = IViewTarget{screen->area, XtWindow(screen->area)};
        // Setting a window's background changes no pixel already on screen; the clear paints it.
        // Without the clear, pictures from an earlier round could remain where a test expects
        // plain background.
        XSetWindowBackground(screen->display, page.window, screen->info.background);
        XClearWindow(screen->display, page.window);
    }
    // Takes back the hooks that Use installed, so that no document event reaches the view code
    // once the test is over.
    void TearDown() override { IMAGE_SetViewHooks(nullptr); }

    // Decodes the whole data in 4 KB blocks: the document object.
    void *Decode(const API_Stream *sink, const std::string &data) {
        FakeRequest request;
        std::vector<size_t> cuts;
        // The cuts are the inner block borders only: 10000 bytes give 4096 and 8192, and data of
        // up to 4096 bytes gives none and goes in as one block.
        for (size_t at = 4096; at < data.size(); at += 4096) cuts.push_back(at);
        return FeedSink(sink, &request, data, cuts);
    }

    // An image placed in a page as the HTML view places it; the page then
    // paints it.
    void *Inline(void *document, RECT geometry, int kind = IVIEW_KIND_INLINE, int mode = 1,
                 int style = 3) {
        // RECT lists left, right, top, bottom, so {10, 111, 20, 97} is a place 101 wide and 77
        // high. The steps are checked with EXPECT because ASSERT returns without a value and
        // cannot be used in a function that returns one.
        void *view = nullptr;
        EXPECT_EQ(IVIEW_ViewTable.Create(document, 0, 0, nullptr, nullptr, &view), 1);
        EXPECT_EQ(IVIEW_ViewTable.SetHost(view, &host, HostTable()), 1);
        // An embedded view gets the page's target record as its parent, where a window's view gets
        // a Widget. It draws into that record's window and has no widgets of its own.
        EXPECT_EQ(IVIEW_ViewTable.SetParent(view, &page, kind, mode, style), 1);
        EXPECT_EQ(IVIEW_ViewTable.SetGeometry(view, &geometry, &geometry, 2), 1);
        EXPECT_EQ(IVIEW_ViewTable.Activate(view, 1), 1);
        EXPECT_EQ(IVIEW_ViewTable.Redraw(view, 0, &geometry, nullptr), 1);
        return view;
    }

    Window AreaWindow(void *view) {
        ImageView *v = IVIEW_Of(view);
        // Gives 0 for an embedded view, which has no drawing area, and also once the area widget
        // is gone.
        return v && v->area ? XtWindow(v->area) : 0;
    }

    Rgb ShotOfArea(void *view) {
        // A window's pixels can be read back only while it is viewable, and mapping takes effect
        // some time after the request, so this waits first.
        EXPECT_TRUE(screen->WaitViewable(AreaWindow(view)));
        return screen->Shot(AreaWindow(view));
    }

    // A pixel value is not a colour by itself; at depth 8 it is an index into the colormap. It is
    // turned into RGB here so that it can be compared with a shot.
    uint32_t Background() { return screen->PixelRgb(screen->info.background); }
};

// What an 8-bit display shows for an RGB colour taken to its nearest cube
// colour.
uint32_t NearestCube(TestScreen *s, uint32_t rgb) {
    // The cube has six levels, 51 apart, and adding 25 rounds to the nearest: 127 gives 152 / 51 =
    // 2 (level 102), while 128 gives 153 / 51 = 3 (level 153).
    auto level = [](int v) { return (v + 25) / 51 > 5 ? 5 : (v + 25) / 51; };
    // Red counts most and blue least: 0xFF8000 has levels 5, 3 and 0 and becomes entry (5 x 6 + 3)
    // x 6 + 0 = 198 of 0 to 215.
    const int e = (level(rgb >> 16) * 6 + level((rgb >> 8) & 255)) * 6 + level(rgb & 255);
    return s->PixelRgb(unsigned(s->cube.pixels[e]));
}

TEST_F(ImageViewTest, AGifInAWindowShowsGiflibsPixelsAtBothDepths) {
    const std::string gif =
        Make("window", "-seed 4 -size 120x90 plasma:fractal -colors 200", ".gif");
    for (int depth : {24, 8}) {
        SCOPED_TRACE(depth);
        ASSERT_NO_FATAL_FAILURE(Use(depth));
        void *object = Decode(&GIF_StreamTable.stream, gif);
        ASSERT_NE(object, nullptr);
        void *view = ShowInWindow(&IVIEW_ViewTable, object, &host, screen, RECT{0, 400, 0, 300});
        ASSERT_NE(view, nullptr);
        const Rgb shot = ShotOfArea(view);
        const std::string in = TempPath("window_giflib.gif"), out = TempPath("window_giflib.rgb");
        WriteFile(in, gif);
        // With -1, gif2rgb writes one file of bare RGB triplets without a header, so the width and
        // height have to be filled in by hand below.
        RunTool("gif2rgb -1 -o " + out + " " + in);
        Rgb expected;
        expected.width = 120;
        expected.height = 90;
        expected.samples = ReadFile(out);
        // An 8-bit screen shows cube colours only, so giflib's colours are taken to their nearest
        // cube entry before comparing. This holds because Use leaves dithering off by default.
        if (depth == 8)
            for (int y = 0; y < 90; ++y)
                for (int x = 0; x < 120; ++x)
                    SetPixel(&expected, x, y, NearestCube(screen, expected.at(x, y)));
        ASSERT_GE(shot.width, 200);
        EXPECT_EQ(Differences(Crop(shot, 0, 0, 120, 90), expected), 0);
        // This point lies to the right of the 120 pixel wide picture, where the drawing area must
        // still show its plain background.
        EXPECT_EQ(shot.at(200, 50), Background());
        // The host learnt the size (height first) and that the load is done.
        ASSERT_FALSE(host.size_hints.empty());
        EXPECT_EQ(host.size_hints.back(), std::make_pair(90, 120));
        ASSERT_FALSE(host.load_states.empty());
        EXPECT_EQ(host.load_states.back(), 1);
        // The pointers themselves are compared: the host must have been given the view's own
        // target record, not another one with equal contents.
        EXPECT_EQ(host.value, IVIEW_Of(view)->target);
        // The last view of a document no request holds takes it along.
        IVIEW_ViewTable.Destroy(view);
        screen->Settle();
    }
}

TEST_F(ImageViewTest, AJpegInAWindowShowsDjpegsPixelsAtBothDepths) {
    const std::string ppm = TempPath("photo.ppm"), jpg = TempPath("photo.jpg");
    // The source is made only once, outside the loop. It does not serve as the reference, because
    // JPEG loses detail; the expected pixels come from decoding the JPEG file.
    RunTool("/usr/bin/convert -seed 6 -size 150x110 plasma:fractal ppm:" + ppm);
    RunTool("cjpeg -quality 85 -outfile " + jpg + " " + ppm);
    const std::string jpeg = ReadFile(jpg);
    for (int depth : {24, 8}) {
        SCOPED_TRACE(depth);
        ASSERT_NO_FATAL_FAILURE(Use(depth));
        std::string flags = "-pnm";
        if (depth == 8) {
            // The cube as a colour-map file: djpeg quantises onto it as the
            // decoder does.
            std::string map = "P6\n216 1\n255\n";
            // The map's entries stand in the order of the cube's own index, written as red, green,
            // blue after a header for a picture 216 wide and 1 high.
            for (int e = 0; e < 216; ++e) {
                const uint32_t c = screen->PixelRgb(unsigned(screen->cube.pixels[e]));
                map += char(c >> 16), map += char(c >> 8), map += char(c);
            }
            const std::string path = TempPath("cube_map.ppm");
            WriteFile(path, map);
            flags = "-map " + path + " -dither fs -ppm";
        }
        // No difference at all is allowed, and libjpeg's DCT methods round differently, so the
        // reference has to name the fast one explicitly.
        const Rgb expected = ReadWith("djpeg -dct fast " + flags, jpeg, "photo", ".jpg");
        void *object = Decode(&JPEG_StreamTable, jpeg);
        ASSERT_NE(object, nullptr);
        void *view = ShowInWindow(&IVIEW_ViewTable, object, &host, screen, RECT{0, 400, 0, 300});
        const Rgb shot = ShotOfArea(view);
        EXPECT_EQ(Differences(Crop(shot, 0, 0, 150, 110), expected), 0);
        IVIEW_ViewTable.Destroy(view);
    }
}

TEST_F(ImageViewTest, ScrollBarsAppearWithTheirRangesWhenTheImageIsLarger) {
    ASSERT_NO_FATAL_FAILURE(Use(24));
    // Each case gives the image and view sizes, which bars must show, the bars' maxima and the
    // document's scroll limits. For 201x150 in 200x150 the bars leave 184 x 134 visible, so the
    // limits are 201 - 184 = 17 and 150 - 134 = 16. For 125x50 in 100x100 the 84 rows left still
    // hold the image, so no vertical bar follows.
    const struct {
        int image_w, image_h, view_w, view_h;
        bool hbar, vbar;
        int h_max, v_max, limit_x, limit_y;
    } cases[] = {
        {200, 150, 200, 150, false, false, 0, 0, 0, 0},
        // One pixel wider: the bar takes 16 rows from the height, the
        // vertical bar then 16 columns from the width.
        {201, 150, 200, 150, true, true, 210, 150, 17, 16},
        {125, 50, 100, 100, true, false, 130, 0, 25, 0},
        {120, 50, 100, 100, true, false, 120, 0, 20, 0},
        {50, 300, 100, 100, false, true, 0, 300, 0, 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.image_w) + "x" + std::to_string(c.image_h));
        host = Host{};
        void *object = PatternDocument(c.image_w, c.image_h);
        void *view =
            ShowInWindow(&IVIEW_ViewTable, object, &host, screen, RECT{0, c.view_w, 0, c.view_h});
        ImageView *v = IVIEW_Of(view);
        ImageDocument *doc = IMAGE_DocumentOf(object);
        EXPECT_EQ(Mapped(v->hbar), c.hbar);
        EXPECT_EQ(Mapped(v->vbar), c.vbar);
        if (c.hbar) {
            // The horizontal maximum is the image width taken up to a multiple of the increment,
            // 10: widths 201 and 125 give 210 and 130, while 120 stays as it is.
            EXPECT_EQ(Resource(v->hbar, XmNmaximum), c.h_max);
            EXPECT_EQ(Resource(v->hbar, XmNsliderSize), v->view_width);
            EXPECT_EQ(Resource(v->hbar, XmNincrement), 10);
            EXPECT_EQ(Resource(v->hbar, XmNpageIncrement), c.image_w);
        }
        if (c.vbar) {
            EXPECT_EQ(Resource(v->vbar, XmNmaximum), c.v_max);
            EXPECT_EQ(Resource(v->vbar, XmNsliderSize), v->view_height);
        }
        // The limit is the image size less the visible size and can be smaller than the bar's own
        // reach. In the 201 wide case the bar could go to 210 - 184 = 26, yet the limit is 17.
        EXPECT_EQ(doc->scroll_limit_x, c.limit_x);
        EXPECT_EQ(doc->scroll_limit_y, c.limit_y);
        IVIEW_ViewTable.Destroy(view);
    }
    // A view made smaller shows its bars; made large again, hides them.
    void *object = PatternDocument(150, 100);
    void *view = ShowInWindow(&IVIEW_ViewTable, object, &host, screen, RECT{0, 200, 0, 150});
    ImageView *v = IVIEW_Of(view);
    EXPECT_FALSE(Mapped(v->hbar));
    const RECT small{0, 100, 0, 80};
    // The same view gets a new size here, so the bars have to follow a change of geometry and not
    // only the first layout.
    IVIEW_ViewTable.SetGeometry(view, &small, &small, 2);
    EXPECT_TRUE(Mapped(v->hbar));
    EXPECT_TRUE(Mapped(v->vbar));
    // The image is 100 high; of the view's 80 rows the horizontal bar takes 16, which leaves 64
    // visible and 36 to scroll.
    EXPECT_EQ(IMAGE_DocumentOf(object)->scroll_limit_y, 100 - (80 - 16));
    const RECT large{0, 300, 0, 200};
    IVIEW_ViewTable.SetGeometry(view, &large, &large, 2);
    EXPECT_FALSE(Mapped(v->hbar));
    EXPECT_FALSE(Mapped(v->vbar));
    IVIEW_ViewTable.Destroy(view);
}

TEST_F(ImageViewTest, ScrollingMovesThePictureAndRepaintsWhatComesIntoView) {
    ASSERT_NO_FATAL_FAILURE(Use(24));
    void *object = PatternDocument(700, 600);
    // A window's view fills its document area.
    void *view = ShowInWindow(&IVIEW_ViewTable, object, &host, screen, RECT{0, 400, 0, 300});
    ImageView *v = IVIEW_Of(view);
    const Window area = AreaWindow(view);
    ASSERT_TRUE(screen->WaitViewable(area));
    XWindowAttributes attributes;
    // The true size is asked from the server, because the bars and the frame take part of the
    // 400x300. The comparison below then covers the area to its last pixel.
    XGetWindowAttributes(screen->display, area, &attributes);
    const int w = attributes.width, h = attributes.height;
    // Small steps copy pixels and repaint a strip; large ones repaint all.
    const struct {
        bool vertical;
        // This is the position to scroll to, not a step: after 7, the value 40 moves down by 33,
        // and the later 25 moves back up by 15. Both directions and both sizes of step therefore
        // occur.
        int value;
    } moves[] = {{true, 7},   {true, 40},   {false, 13}, {true, 25},   {false, 5},
                 {true, 300}, {false, 300}, {true, 290}, {false, 270}, {true, 0}};
    for (const auto &m : moves) {
        SCOPED_TRACE(std::string(m.vertical ? "down to " : "right to ") + std::to_string(m.value));
        // A zero leaves the slider size and the increments as they are. The final True makes the
        // bar call its value-changed callbacks; without it the slider would move and the view
        // would not hear of it.
        XmScrollBarSetValues(m.vertical ? v->vbar : v->hbar, m.value, 0, 0, 0, True);
        const Rgb shot = screen->Shot(area);
        EXPECT_EQ(Differences(shot, PatternRgb(v->scroll_x, v->scroll_y, w, h)), 0);
    }
    // The loop compares the screen with the offsets the view itself reports, so a view that never
    // scrolled would pass it. These two checks tie the offsets to the last values set: 0 down and
    // 270 to the right.
    EXPECT_EQ(v->scroll_y, 0);
    EXPECT_EQ(v->scroll_x, 270);
    IVIEW_ViewTable.Destroy(view);
}

TEST_F(ImageViewTest, ProgressiveImagesRepaintAsRowsArrive) {
    const std::string plain =
        Make("rows", "-seed 9 -size 160x120 plasma:fractal -colors 128", ".gif");
    const std::string interlaced =
        Make("passes", "-seed 8 -size 160x120 plasma:fractal -colors 128 -interlace GIF", ".gif");
    ASSERT_NO_FATAL_FAILURE(Use(24));
    for (const std::string *gif : {&plain, &interlaced}) {
        SCOPED_TRACE(gif == &plain ? "plain" : "interlaced");
        const Rgb expected = ConvertRead(*gif, "rows");
        FakeRequest request;
        void *shown = nullptr;
        // The view is made from inside the load, at the moment the document is announced, so the
        // rows that follow arrive while it is already on screen.
        API_Request services = ShowingWhenReady(&shown);
        void *instance = nullptr;
        ASSERT_EQ(GIF_StreamTable.stream.Create(&request, &services, &instance), 1);
        ASSERT_EQ(GIF_StreamTable.stream.Begin(instance, nullptr, nullptr, 0, nullptr, nullptr), 1);
        std::vector<size_t> cuts;
        for (size_t at = 97; at < gif->size(); at += 97) cuts.push_back(at);
        const size_t half = cuts.size() / 2;
        // The first part ends at cuts[half] and is itself cut at the borders before it. The border
        // at cuts[half] is the seam between the two writes and belongs to neither list.
        WriteCuts(&GIF_StreamTable.stream, instance, gif->substr(0, cuts[half]),
                  std::vector<size_t>(cuts.begin(), cuts.begin() + long(half)));
        ASSERT_NE(shown, nullptr);
        ImageDocument *doc = IMAGE_DocumentOf(request.ready);
        // Only the plain file fills the picture from the top down. An interlaced GIF brings every
        // eighth row first, so half way through there is no simple border between finished rows
        // and background.
        if (gif == &plain) {
            // Half way: the rows in are shown, the rest is still background.
            const int ready = doc->rows_ready;
            // The bounds keep both crops below from being empty: with at least 6 and at most 114
            // rows in, the lower crop has 119 - ready rows, no fewer than 5.
            ASSERT_GT(ready, 5);
            ASSERT_LT(ready, 115);
            const Rgb shot = ShotOfArea(shown);
            EXPECT_EQ(Differences(Crop(shot, 0, 0, 160, ready), Crop(expected, 0, 0, 160, ready)),
                      0);
            // Row number ready is left out of both comparisons: with 60 rows in, rows 0 to 59 must
            // show the picture and rows 61 to 119 the background.
            EXPECT_EQ(Differences(Crop(shot, 0, ready + 1, 160, 119 - ready),
                                  Filled(160, 119 - ready, Background())),
                      0);
        }
        std::vector<size_t> rest;
        // The borders are measured from the start of the second part: with blocks of 97 bytes, the
        // first one after the seam becomes 97.
        for (size_t i = half + 1; i < cuts.size(); ++i) rest.push_back(cuts[i] - cuts[half]);
        WriteCuts(&GIF_StreamTable.stream, instance, gif->substr(cuts[half]), rest);
        int hold;
        GIF_StreamTable.stream.End(instance, 1, &hold);
        const Rgb shot = ShotOfArea(shown);
        EXPECT_EQ(Differences(Crop(shot, 0, 0, 160, 120), expected), 0);
        // The finished picture is one pixmap, shared with later views.
        EXPECT_EQ(IVIEW_Of(shown)->image, nullptr);
        EXPECT_EQ(IVIEW_Of(shown)->pixmap, doc->shared_pixmap);
        IVIEW_ViewTable.Destroy(shown);
    }
}

// Large enough that the picture goes to the server in more than one strip.
TEST_F(ImageViewTest, AProgressiveJpegShownScanByScanEndsAsTheWholeFileDecoded) {
    const std::string ppm = TempPath("scans.ppm"), jpg = TempPath("scans.jpg");
    RunTool("/usr/bin/convert -seed 5 -size 380x270 plasma:fractal ppm:" + ppm);
    RunTool("cjpeg -quality 85 -progressive -outfile " + jpg + " " + ppm);
    const std::string jpeg = ReadFile(jpg);
    const Rgb expected = ReadWith("djpeg -dct fast -pnm", jpeg, "scans", ".jpg");
    for (bool progressive : {true, false}) {
        SCOPED_TRACE(progressive ? "shown as it loads" : "shown at the end");
        // Use runs again for each value of the option, which also starts the second round with a
        // new host and a cleared page.
        ASSERT_NO_FATAL_FAILURE(Use(24, false, progressive));
        FakeRequest request;
        void *shown = nullptr;
        API_Request services = ShowingWhenReady(&shown);
        void *instance = nullptr;
        ASSERT_EQ(JPEG_StreamTable.Create(&request, &services, &instance), 1);
        ASSERT_EQ(JPEG_StreamTable.Begin(instance, nullptr, nullptr, 0, nullptr, nullptr), 1);
        std::vector<size_t> cuts;
        for (size_t at = 509; at < jpeg.size(); at += 509) cuts.push_back(at);
        const size_t half = cuts.size() / 2;
        WriteCuts(&JPEG_StreamTable, instance, jpeg.substr(0, cuts[half]),
                  std::vector<size_t>(cuts.begin(), cuts.begin() + long(half)));
        if (progressive) {
            ASSERT_NE(shown, nullptr);
            // Half way: an early scan is on screen, not yet the final picture.
            ASSERT_GT(IMAGE_DocumentOf(request.ready)->pass, 1);
            const Rgb early = Crop(ShotOfArea(shown), 0, 0, 380, 270);
            // Neither check is enough alone: the picture must differ from the final one, which
            // shows it is an early scan, and from plain background, which shows that something was
            // drawn.
            EXPECT_GT(Differences(early, expected), 0);
            EXPECT_GT(Differences(early, Filled(380, 270, Background())), 0);
        } else {
            // With progressive display off, the document has not been announced half way, so the
            // lambda that makes the view has not run yet.
            EXPECT_EQ(shown, nullptr);
        }
        // Every later push puts only the rows that changed; at the end the
        // screen holds the whole file's picture.
        std::vector<size_t> rest;
        for (size_t i = half + 1; i < cuts.size(); ++i) rest.push_back(cuts[i] - cuts[half]);
        WriteCuts(&JPEG_StreamTable, instance, jpeg.substr(cuts[half]), rest);
        int hold;
        JPEG_StreamTable.End(instance, 1, &hold);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(Differences(Crop(ShotOfArea(shown), 0, 0, 380, 270), expected), 0);
        if (progressive) {
            EXPECT_EQ(IVIEW_Of(shown)->image, nullptr);
        }
        IVIEW_ViewTable.Destroy(shown);
    }
}

TEST_F(ImageViewTest, InlineImagesAreScaledToThePlaceThePageGivesThem) {
    const std::string gif = Make("inline", "-seed 2 -size 40x30 plasma:fractal -colors 64", ".gif");
    for (int depth : {24, 8}) {
        SCOPED_TRACE(depth);
        ASSERT_NO_FATAL_FAILURE(Use(depth));
        Rgb expected = ConvertRead(gif, "inline");
        if (depth == 8)
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x)
                    SetPixel(&expected, x, y, NearestCube(screen, expected.at(x, y)));
        // Enlarged (by uneven factors) while it loads, shrunk, and as is.
        const RECT places[] = {
            {10, 10 + 101, 20, 20 + 77}, {150, 150 + 25, 20, 20 + 13}, {200, 240, 100, 130}};
        FakeRequest request;
        void *instance = BeginSink(&GIF_StreamTable.stream, &request);
        std::vector<void *> views;
        // The file arrives in blocks of 50 bytes, and the three views are made once, after the
        // first block that makes the document ready. The rest of the picture thus reaches views
        // that are already scaled.
        for (size_t at = 0; at < gif.size(); at += 50) {
            WriteCuts(&GIF_StreamTable.stream, instance, gif.substr(at, 50), {});
            if (request.ready && views.empty())
                for (const RECT &place : places) views.push_back(Inline(request.ready, place));
        }
        ASSERT_EQ(views.size(), 3u);
        int hold;
        GIF_StreamTable.stream.End(instance, 1, &hold);
        // The three places do not overlap in the page's window, so one shot serves them all.
        const Rgb shot = screen->Shot(page.window);
        for (const RECT &place : places) {
            const int w = place.right - place.left, h = place.bottom - place.top;
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            // The expected picture may be taken to the cube before it is scaled, because
            // nearest-neighbour sampling copies pixels and mixes no new colours.
            EXPECT_EQ(Differences(Crop(shot, place.left, place.top, w, h), Sample(expected, w, h)),
                      0);
        }
        for (void *view : views) IVIEW_ViewTable.Destroy(view);
    }
}

TEST_F(ImageViewTest, TransparentPixelsShowWhatLiesBehind) {
    const std::string gif = Make(
        "clear", "-size 30x20 xc:white -fill blue -draw 'rectangle 4,3 20,12' -transparent white",
        ".gif");
    // ImageMagick's reading with alpha: clear pixels have alpha 0.
    const std::string in = TempPath("clear_alpha.gif");
    WriteFile(in, gif);
    // Four bytes a pixel: red, green, blue and alpha. Both corners of a drawn rectangle belong to
    // it, so 17 x 10 pixels are opaque and the rest of the 30x20 are clear.
    const std::string rgba = RunTool("/usr/bin/convert " + in + " -depth 8 rgba:-");
    ASSERT_EQ(rgba.size(), size_t(30 * 20 * 4));
    for (int depth : {24, 8}) {
        SCOPED_TRACE(depth);
        ASSERT_NO_FATAL_FAILURE(Use(depth));
        XColor red{};
        red.red = 0xffff;
        red.flags = DoRed | DoGreen | DoBlue;
        XAllocColor(screen->display, screen->info.colormap, &red);
        // The page's window keeps the background that Use gave it; red is only what the host
        // reports. Red at a clear pixel therefore shows that the view went by the host's answer.
        host.background_pixel = red.pixel;
        host.background_window = page.window;
        void *object = Decode(&GIF_StreamTable.stream, gif);
        // The window view further down is made from the same object, so the document has to
        // outlive the inline view. The value goes back to 1 before the view that is destroyed
        // last.
        host.unshared = 0;
        void *inline_view = Inline(object, RECT{30, 60, 40, 60});
        const Rgb page_shot = screen->Shot(page.window);
        EXPECT_GT(host.background_requests, 0);
        IVIEW_ViewTable.Destroy(inline_view);
        host.unshared = 1;
        void *window_view =
            ShowInWindow(&IVIEW_ViewTable, object, &host, screen, RECT{0, 400, 0, 300});
        const Rgb window_shot = ShotOfArea(window_view);
        const uint32_t behind_inline = screen->PixelRgb(red.pixel), behind_window = Background();
        int wrong_inline = 0, wrong_window = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) {
                // Read as unsigned bytes: where char is signed, a sample above 127 would turn
                // negative and spoil the colour put together from the three.
                const unsigned char *p =
                    reinterpret_cast<const unsigned char *>(rgba.data()) + (y * 30 + x) * 4;
                const uint32_t rgb = uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
                const uint32_t opaque = depth == 8 ? NearestCube(screen, rgb) : rgb;
                // The inline view sits at (30, 40) in the page, while the window's view starts at
                // the corner of its own area. Wrong pixels are counted and checked once, so a bad
                // picture gives one failure and not hundreds.
                wrong_inline += page_shot.at(30 + x, 40 + y) != (p[3] ? opaque : behind_inline);
                wrong_window += window_shot.at(x, y) != (p[3] ? opaque : behind_window);
            }
        EXPECT_EQ(wrong_inline, 0);
        EXPECT_EQ(wrong_window, 0);
        IVIEW_ViewTable.Destroy(window_view);
    }
}

TEST_F(ImageViewTest, ABitmapIsDrawnOnlyWhereItsBitsAreSet) {
    const std::string path = TempPath("mark.xbm");
    RunTool(
        "/usr/bin/convert -size 21x11 xc:white -fill black -draw 'line 0,0 20,10' -draw 'rectangle "
        "12,1 18,4' " +
        path);
    const std::string xbm = ReadFile(path);
    // A raw PBM packs eight pixels to a byte with a set bit for black, and pads each row to whole
    // bytes, so 21 pixels take 3 bytes.
    const Pnm bits = ParsePnm(RunTool("/usr/bin/convert " + path + " pbm:-"));
    for (int depth : {24, 8}) {
        SCOPED_TRACE(depth);
        ASSERT_NO_FATAL_FAILURE(Use(depth));
        XColor green{};
        green.green = 0xffff;
        green.flags = DoRed | DoGreen | DoBlue;
        XAllocColor(screen->display, screen->info.colormap, &green);
        host.background_pixel = green.pixel;
        host.background_window = page.window;
        FakeRequest request;
        void *object = FeedSink(&XBM_StreamTable, &request, xbm, {});
        ASSERT_NE(object, nullptr);
        void *view = Inline(object, RECT{5, 26, 5, 16});
        const Rgb shot = screen->Shot(page.window);
        int wrong = 0;
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 21; ++x) {
                // The leftmost pixel is the highest bit: for x = 9 the byte is y x 3 + 1 and the
                // mask 0x80 >> 1 = 0x40.
                const bool set = uint8_t(bits.samples[size_t(y * 3 + x / 8)]) & (0x80 >> (x & 7));
                wrong += shot.at(5 + x, 5 + y) != (set ? screen->PixelRgb(screen->info.foreground)
                                                       : screen->PixelRgb(green.pixel));
            }
        EXPECT_EQ(wrong, 0);
        IVIEW_ViewTable.Destroy(view);
    }
}

TEST_F(ImageViewTest, ASmallPageBackgroundIsTiled) {
    ASSERT_NO_FATAL_FAILURE(Use(24));
    void *object = PatternDocument(30, 40);
    // The page gives its background no place of its own and has it paint
    // what the page repaints.
    void *view = Inline(object, RECT{0, 0, 0, 0}, IVIEW_KIND_BACKGROUND, 3, 2);
    const RECT all{0, 400, 0, 300};
    // The redraw inside Inline covered an empty rectangle, so this call is the one that has to
    // fill the page.
    EXPECT_EQ(IVIEW_ViewTable.Redraw(view, 0, &all, nullptr), 1);
    ImageDocument *doc = IMAGE_DocumentOf(object);
    // The tile is built of whole copies of the 30x40 picture, 4 across and 5 down. Only with whole
    // copies does the pattern run on without a seam from one tile to the next.
    EXPECT_EQ(doc->tile_width, 120);
    EXPECT_EQ(doc->tile_height, 200);
    const Rgb shot = screen->Shot(page.window);
    Rgb expected = Filled(400, 300, 0);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) SetPixel(&expected, x, y, Pattern(x % 30, y % 40));
    EXPECT_EQ(Differences(shot, expected), 0);
    IVIEW_ViewTable.Destroy(view);
}

TEST_F(ImageViewTest, ASecondViewWaitsForTheSharedPictureOfAnImageStillLoading) {
    const std::string gif =
        Make("shared", "-seed 11 -size 80x60 plasma:fractal -colors 100", ".gif");
    ASSERT_NO_FATAL_FAILURE(Use(24));
    const Rgb expected = ConvertRead(gif, "shared");
    FakeRequest request;
    void *instance = BeginSink(&GIF_StreamTable.stream, &request);
    WriteCuts(&GIF_StreamTable.stream, instance, gif.substr(0, gif.size() / 2), {});
    ASSERT_NE(request.ready, nullptr);
    host.unshared = 0;
    void *first = Inline(request.ready, RECT{0, 80, 0, 60});
    void *second = Inline(request.ready, RECT{200, 280, 0, 60});
    Rgb shot = screen->Shot(page.window);
    // The second view's place must still be plain background: while the image loads, it has no
    // shared picture to draw yet.
    EXPECT_EQ(Differences(Crop(shot, 200, 0, 80, 60), Filled(80, 60, Background())), 0);
    WriteCuts(&GIF_StreamTable.stream, instance, gif.substr(gif.size() / 2), {});
    int hold;
    GIF_StreamTable.stream.End(instance, 1, &hold);
    const RECT place{200, 280, 0, 60};
    // The second view is asked to paint again, as a page would ask it, now that the load has ended
    // and the shared picture exists.
    IVIEW_ViewTable.Redraw(second, 0, &place, nullptr);
    shot = screen->Shot(page.window);
    EXPECT_EQ(Differences(Crop(shot, 0, 0, 80, 60), expected), 0);
    EXPECT_EQ(Differences(Crop(shot, 200, 0, 80, 60), expected), 0);
    // Both views must name one and the same pixmap on the server, not two equal ones. For that
    // reason the first view's end must leave it in place for the second.
    EXPECT_EQ(IVIEW_Of(first)->pixmap, IVIEW_Of(second)->pixmap);
    IVIEW_ViewTable.Destroy(first);
    host.unshared = 1;
    IVIEW_ViewTable.Destroy(second);
}

TEST_F(ImageViewTest, AFailedLoadTakesThePictureAwayWithoutHarm) {
    const std::string gif =
        Make("broken", "-seed 12 -size 90x70 plasma:fractal -colors 100", ".gif");
    ASSERT_NO_FATAL_FAILURE(Use(8));
    FakeRequest request;
    void *instance = BeginSink(&GIF_StreamTable.stream, &request);
    WriteCuts(&GIF_StreamTable.stream, instance, gif.substr(0, gif.size() / 2), {});
    ASSERT_NE(request.ready, nullptr);
    host.unshared = 0;
    void *window_view =
        ShowInWindow(&IVIEW_ViewTable, request.ready, &host, screen, RECT{0, 200, 0, 150});
    void *inline_view = Inline(request.ready, RECT{250, 340, 0, 70});
    screen->Shot(AreaWindow(window_view));
    int hold;
    // A negative status ends the load as failed, although half of the picture has already been
    // decoded and shown by two views.
    GIF_StreamTable.stream.End(instance, -14, &hold);
    EXPECT_EQ(IMAGE_DocumentOf(request.ready)->state, IMAGE_STATE_FAILED);
    EXPECT_EQ(host.load_states.back(), IMAGE_STATE_FAILED);
    // Exposed again, the views draw nothing and touch nothing freed.
    XClearArea(screen->display, AreaWindow(window_view), 0, 0, 0, 0, True);
    const RECT place{250, 340, 0, 70};
    IVIEW_ViewTable.Redraw(inline_view, 0, &place, nullptr);
    const Rgb shot = screen->Shot(AreaWindow(window_view));
    // The place where the half-loaded picture stood must show the area's background again.
    EXPECT_EQ(Differences(Crop(shot, 0, 0, 90, 70), Filled(90, 70, Background())), 0);
    IVIEW_ViewTable.Destroy(inline_view);
    host.unshared = 1;
    IVIEW_ViewTable.Destroy(window_view);
}

// A frameset of pictures leaves as many views and pictures, each too small
// to have the heap trimmed alone: together they are enough. Whichever goes
// in numbers, the program's next pause gives the heap back.
TEST_F(ImageViewTest, ManyViewsOrPicturesGoingHaveTheHeapTrimmed) {
    ASSERT_NO_FATAL_FAILURE(Use(24));
    // The two cases load the heap differently: 180 views share one small picture of 16 x 16 x 3 =
    // 768 bytes, while 70 pictures of 256 x 256 x 3 = 196608 bytes come to more than 13 million
    // bytes without any view.
    struct Case {
        const char *what;
        int views;     // views of one picture
        int pictures;  // pictures alone
        int side;
    } cases[] = {
        {"views of one picture", 180, 1, 16},
        {"pictures without a view", 0, 70, 256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        void *shared = PatternDocument(c.side, c.side);
        std::vector<void *> views;
        for (int i = 0; i < c.views; i++)
            views.push_back(Inline(shared, RECT{0, c.side, 0, c.side}));
        // The last view of the picture takes it along (the host holds it
        // no longer).
        std::vector<void *> pictures;
        // The shared picture is listed for destruction only when no view was made. With views, the
        // last one to go takes it along, and a second Destroy would reach a document that is
        // already freed.
        if (views.empty()) pictures.push_back(shared);
        for (int i = 1; i < c.pictures; i++) pictures.push_back(PatternDocument(c.side, c.side));
        // Trimming between the making and the destroying keeps the work of the setup out of the
        // result, so the check below speaks for the objects destroyed in between.
        MEM_Trim();
        for (void *view : views) EXPECT_EQ(IVIEW_ViewTable.Destroy(view), 1);
        for (void *picture : pictures) IMAGE_DocumentTable.Destroy(picture);
        EXPECT_EQ(MEM_TrimIfDue(), 1);
        EXPECT_EQ(MEM_TrimIfDue(), 0) << "trimmed once";
    }
}

// A window that closes takes the view's widgets with its own before the
// view is destroyed: the view forgets them and touches none of them later.
TEST_F(ImageViewTest, WidgetsThatGoWithTheWindowAreForgotten) {
    ASSERT_NO_FATAL_FAILURE(Use(24));
    void *object = PatternDocument(150, 100);
    // The view gets a form of its own inside the screen's area, so that destroying this window
    // takes the view's widgets and leaves the shared test screen usable.
    Widget window = XtVaCreateManagedWidget("closingWindow", xmFormWidgetClass, screen->area,
                                            XmNwidth, 400, XmNheight, 300, nullptr);
    void *view = nullptr;
    ASSERT_EQ(IVIEW_ViewTable.Create(object, 0, 0, nullptr, nullptr, &view), 1);
    ASSERT_EQ(IVIEW_ViewTable.SetHost(view, &host, HostTable()), 1);
    ASSERT_EQ(IVIEW_ViewTable.SetParent(view, window, 1, 2, 3), 1);
    const RECT area{0, 200, 0, 150};
    ASSERT_EQ(IVIEW_ViewTable.SetGeometry(view, &area, &area, 2), 1);
    ASSERT_EQ(IVIEW_ViewTable.Activate(view, 1), 1);
    ImageView *v = IVIEW_Of(view);
    ASSERT_NE(v->form, nullptr);
    // Called outside of event dispatching, XtDestroyWidget finishes the destruction before it
    // returns, so the destroy callbacks have run by the time the fields are checked.
    XtDestroyWidget(window);
    EXPECT_EQ(v->form, nullptr);
    EXPECT_EQ(v->area, nullptr);
    EXPECT_EQ(v->target, nullptr);
    EXPECT_EQ(v->draw_gc, nullptr);
    // Without widgets the view still takes a new geometry and can be deactivated, but a redraw
    // reports failure and activation gives 0. A host may therefore go on with its usual closing
    // calls in any of these steps.
    EXPECT_EQ(IVIEW_ViewTable.SetGeometry(view, &area, &area, 2), 1);
    EXPECT_EQ(IVIEW_ViewTable.Redraw(view, 0, &area, nullptr), -1);
    EXPECT_EQ(IVIEW_ViewTable.Activate(view, 2), 1);
    EXPECT_EQ(IVIEW_ViewTable.Activate(view, 1), 0);
    // Destroy has to succeed with the form, the area and the GC already gone, since the window
    // went first.
    EXPECT_EQ(IVIEW_ViewTable.Destroy(view), 1);
}

}  // namespace
