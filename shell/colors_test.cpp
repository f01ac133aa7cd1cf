/*
 * Checks the shell's colour and cursor services against real X servers, one started for each test
 * that needs a display. A test opens the shell on its server and usually runs
 * MAIN_InitSystemComponent, after which the VO_SYS, UI and MAIN calls can answer. Expected pixels
 * and colours come from a second connection to the same server, which also fills or counts
 * colormap cells, or from numbers worked out by hand. The shell's state, the environment and the X
 * error handler belong to the whole process, so tests reset them or run the shell in a child
 * process whose printed text the parent examines.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "include/api_ids.h"
#include "runtime/startlog.h"
#include "shell/colors.h"
#include "shell/display.h"
#include "shell/services.h"
#include "testing/process.h"
#include "testing/program/shell_app.h"
#include "testing/xserver.h"

namespace {

using testsupport::ChildResult;
using testsupport::RunChild;
using testsupport::ShellApp;
using testsupport::XServer;

// Channels take the full 16-bit range of X, 0 to 65535. The pixel stays 0 until an allocation or a
// query fills it in.
XColor Rgb(unsigned short r, unsigned short g, unsigned short b) {
    XColor c = {};
    c.red = r;
    c.green = g;
    c.blue = b;
    c.flags = DoRed | DoGreen | DoBlue;
    return c;
}

// A second client on the same server, to fill or read the colormap.
struct OtherClient {
    // Null when the connection failed, so tests assert on it before use. The struct owns the
    // connection and must not be copied, or it would be closed twice.
    Display *display;
    explicit OtherClient(const std::string &name) : display(XOpenDisplay(name.c_str())) {}
    ~OtherClient() {
        if (display != nullptr) XCloseDisplay(display);
    }
    // Always screen 0's default colormap. Tests that open the shell with -private pass
    // MAIN_Display.colormap to the overloads taking a map instead, as the cells that matter are
    // there.
    Colormap colormap() const { return DefaultColormap(display, 0); }
    // Takes n read-write cells; answers how many it got.
    int TakeCells(Colormap map, int n) {
        // XAllocColorCells grants all the cells or none, so the answer is n or 0 and never a part.
        // The cells stay taken until this client disconnects, which is how a test keeps a colormap
        // short of room.
        std::vector<unsigned long> pixels((size_t)n);
        int got =
            XAllocColorCells(display, map, False, nullptr, 0, pixels.data(), (unsigned)n) ? n : 0;
        XSync(display, False);
        return got;
    }
    // Asks for 256 cells, then 255 and so on, until a request is granted whole; that size is the
    // number of free cells. A refused request just returns zero, so the failed attempts raise no X
    // error. The granted cells are given back, leaving the colormap as it was found. 256 is enough
    // for an 8-bit colormap.
    int CountFree(Colormap map) {
        unsigned long pixels[256];
        int n = 256;
        while (n > 0 && !XAllocColorCells(display, map, False, nullptr, 0, pixels, (unsigned)n))
            n--;
        if (n > 0) XFreeColors(display, map, pixels, n, 0);
        // XFreeColors has no reply and could still sit in the output buffer. Without the wait,
        // another client might find the cells still taken after this count returns.
        XSync(display, False);
        return n;
    }
    int CountFree() { return CountFree(colormap()); }
};

// The dither variables change the size of the cube, and child processes inherit the environment,
// so values left by the caller or by an earlier case would alter the results.
void EnvClear() {
    for (const char *name : {"DITHER_CLOSENESS", "DITHER_COLOR_ROOT", "DITHER_COLOR_R",
                             "DITHER_COLOR_G", "DITHER_COLOR_B"})
        unsetenv(name);
}

// Missing output pointers are reported as RC_BAD_ARGUMENT even with no display, so that check
// comes ahead of the one answering -1. The reset is needed because another test in this process
// may have set up a display.
TEST(DisplayColors, BeforeSetUpNothingIsAvailable) {
    testsupport::ResetShellState();
    XColor red = Rgb(65535, 0, 0);
    EXPECT_EQ(VO_SYS_PixelForColor(&red), 0u);
    SystemDisplayInfo *info = nullptr;
    void *out = nullptr;
    Cursor cursor;
    EXPECT_EQ(VO_SYS_Api.GetDisplayInfo(&info), -1);
    EXPECT_EQ(VO_SYS_Api.GetDisplayInfo(nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(VO_SYS_Api.GetColorInfo(1, &out), -1);
    EXPECT_EQ(VO_SYS_Api.GetColorInfo(2, &out), -1);
    EXPECT_EQ(VO_SYS_Api.GetColorInfo(3, &out), -1);
    EXPECT_EQ(VO_SYS_Api.GetColorInfo(2, nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(VO_SYS_Api.GetCursor(6, 0, &cursor), -1);
    EXPECT_EQ(VO_SYS_Api.GetCursor(0, 0, nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(VO_SYS_InitDisplayVariables(nullptr), 0);
}

TEST(DisplayColors, TrueColorDisplay) {
    XServer server({"-screen", "0", "640x480x24"});
    ASSERT_TRUE(server.ok());
    ShellApp app;
    ASSERT_TRUE(app.Open(server.name(), {}));
    MAIN_InitSystemComponent();
    void *out = nullptr;
    EXPECT_EQ(VO_SYS_Api.GetColorInfo(1, &out), -1);  // no cube above 8 bits
    EXPECT_EQ(VO_SYS_Api.GetColorInfo(2, &out), 1);
    SystemDisplayInfo *info = static_cast<SystemDisplayInfo *>(out);
    EXPECT_EQ(info->depth, 24);
    EXPECT_EQ(info->display, app.display);
    EXPECT_EQ(info->visual_info->visualid, MAIN_Display.visualInfo.visualid);
    // The three indices are byte offsets of the channels within a stored pixel, and the values
    // expected below hold only for this byte order. Pixel 0x12569a lies in memory as 9a 56 12, so
    // red is at offset 2, green at 1 and blue at 0.
    ASSERT_EQ(info->byte_order, LSBFirst);
    EXPECT_EQ(info->red_index, 2);
    EXPECT_EQ(info->green_index, 1);
    EXPECT_EQ(info->blue_index, 0);

    OtherClient other(server.name());
    ASSERT_NE(other.display, nullptr);
    const XColor colors[] = {Rgb(65535, 0, 0), Rgb(0x1234, 0x5678, 0x9abc),
                             Rgb(65535, 65535, 65535)};
    for (XColor c : colors) {
        // Allocation writes the pixel and the colour obtained back into its argument, so each call
        // gets its own copy of the request.
        XColor mine = c, theirs = c;
        ASSERT_TRUE(XAllocColor(other.display, other.colormap(), &theirs));
        EXPECT_EQ(VO_SYS_PixelForColor(&mine), theirs.pixel);
        EXPECT_EQ(UI_AllocColor(&c, 24), theirs.pixel);
    }
}

// On a 24-bit TrueColor visual a colour costs no request, and its pixel
// and reported values are those the server gives; so are the values read
// back from a pixel. A TrueColor visual not known to be so asks the server
// once a colour; other visuals always ask.
TEST(DisplayColors, TrueColorColoursAreKnownOrAskedOnce) {
    XServer server({"-screen", "0", "640x480x24"});
    ASSERT_TRUE(server.ok());
    ShellApp app;
    ASSERT_TRUE(app.Open(server.name(), {}));
    MAIN_InitSystemComponent();
    Display *d = app.display;
    Visual *visual = DefaultVisual(d, 0);
    ASSERT_EQ(visual->c_class, TrueColor);
    Visual unlisted = *visual;  // not among the display's visuals: its depth is unknown
    OtherClient other(server.name());
    ASSERT_NE(other.display, nullptr);
    std::mt19937 rng(51);
    // The fixed colours are the two extremes and one whose low bytes are lost at 8 bits a channel.
    // The seed is fixed, so a failing run can be repeated.
    std::vector<XColor> colors = {Rgb(0, 0, 0), Rgb(65535, 65535, 65535),
                                  Rgb(0x80ff, 0x7f00, 0x0101)};
    for (int i = 0; i < 200; i++)
        colors.push_back(Rgb(rng() & 0xffff, rng() & 0xffff, rng() & 0xffff));
    for (Visual *v : {visual, &unlisted}) {
        const bool known = v == visual;
        for (XColor c : colors) {
            XColor first = c, again = c, theirs = c;
            ASSERT_TRUE(XAllocColor(other.display, other.colormap(), &theirs));
            // NextRequest gives the serial number of the next request on the connection. If it is
            // the same before and after a call, the call sent nothing, which is how these tests
            // count round trips.
            unsigned long before = NextRequest(d);
            ASSERT_TRUE(VO_SYS_AllocSharedColor(d, DefaultColormap(d, 0), v, &first));
            // For the unlisted visual the first allocation must reach the server, so the colours
            // have to differ from one another: a repeated one would already be remembered and fail
            // here.
            EXPECT_EQ(NextRequest(d) == before, known);
            before = NextRequest(d);
            ASSERT_TRUE(VO_SYS_AllocSharedColor(d, DefaultColormap(d, 0), v, &again));
            // The second allocation of the same colour is free for both visuals, computed for the
            // one and remembered for the other.
            EXPECT_EQ(NextRequest(d), before);
            for (const XColor &mine : {first, again}) {
                EXPECT_EQ(mine.pixel, theirs.pixel);
                EXPECT_EQ(mine.red, theirs.red);
                EXPECT_EQ(mine.green, theirs.green);
                EXPECT_EQ(mine.blue, theirs.blue);
            }
            XColor read{}, asked{};
            // Any value below 2^24 is a valid pixel here, so the query needs no earlier
            // allocation.
            read.pixel = asked.pixel = rng() & 0xffffff;
            before = NextRequest(d);
            ASSERT_TRUE(VO_SYS_QuerySharedColor(d, DefaultColormap(d, 0), v, &read));
            EXPECT_EQ(NextRequest(d) == before, known);
            XQueryColor(other.display, other.colormap(), &asked);
            EXPECT_EQ(read.red, asked.red);
            EXPECT_EQ(read.green, asked.green);
            EXPECT_EQ(read.blue, asked.blue);
        }
    }
    // Without a TrueColor visual every call goes to the server.
    Visual pseudo = *visual;
    pseudo.c_class = PseudoColor;
    // Index 3 is the first random colour, already allocated under both visuals above. A request
    // now shows that a remembered answer is not reused once the visual's class is not TrueColor.
    XColor c = colors[3];
    const unsigned long before = NextRequest(d);
    ASSERT_TRUE(VO_SYS_AllocSharedColor(d, DefaultColormap(d, 0), &pseudo, &c));
    EXPECT_GT(NextRequest(d), before);
}

int g_colorErrors = 0;
// Xlib's default handler ends the process on an error, while this one only counts. Errors arrive
// asynchronously, so the count is reliable only after an XSync.
int CountColorError(Display *, XErrorEvent *) {
    ++g_colorErrors;
    return 0;
}

// Once the colormaps are served, Xlib's colour calls (and the toolkit's,
// through them) on a 24-bit TrueColor visual answer what the server would,
// without a request; a pixel allocated so is freed without one, freeing it
// once more gets the server's error, and other colormaps still ask.
TEST(DisplayColors, ServedColormapsAnswerXlibCallsAsTheServerWould) {
    XServer server({"-screen", "0", "640x480x24"});
    ASSERT_TRUE(server.ok());
    ShellApp app;
    ASSERT_TRUE(app.Open(server.name(), {}));
    Display *d = app.display;
    OtherClient other(server.name());
    ASSERT_NE(other.display, nullptr);
    XErrorHandler previous = XSetErrorHandler(CountColorError);
    g_colorErrors = 0;
    // Allocated before serving begins, so the server holds this reference and freeing it later has
    // to be a real request.
    XColor early = Rgb(0x4000, 0x8000, 0xc000);
    ASSERT_TRUE(XAllocColor(d, DefaultColormap(d, 0), &early));  // the server's allocation
    MAIN_ServeColors(d, DefaultColormap(d, 0), DefaultVisual(d, 0));
    XSync(d, False);

    std::mt19937 rng(7);
    std::vector<unsigned long> pixels;
    for (int i = 0; i < 50; i++) {
        XColor mine = Rgb(rng() & 0xffff, rng() & 0xffff, rng() & 0xffff), theirs = mine;
        ASSERT_TRUE(XAllocColor(other.display, other.colormap(), &theirs));
        const unsigned long before = NextRequest(d);
        ASSERT_TRUE(XAllocColor(d, DefaultColormap(d, 0), &mine));
        EXPECT_EQ(NextRequest(d), before);
        EXPECT_EQ(mine.pixel, theirs.pixel);
        EXPECT_EQ(mine.red, theirs.red);
        EXPECT_EQ(mine.green, theirs.green);
        EXPECT_EQ(mine.blue, theirs.blue);
        pixels.push_back(mine.pixel);
    }
    // A colour converted by name takes the same way.
    XColor named, exact, theirs;
    unsigned long before = NextRequest(d);
    // A name in the # form is parsed inside Xlib, which then calls XAllocColor, so serving that
    // call is enough to avoid a request.
    ASSERT_TRUE(XAllocNamedColor(d, DefaultColormap(d, 0), "#12A0FF", &named, &exact));
    EXPECT_EQ(NextRequest(d), before);
    ASSERT_TRUE(XAllocNamedColor(other.display, other.colormap(), "#12A0FF", &theirs, &exact));
    EXPECT_EQ(named.pixel, theirs.pixel);
    pixels.push_back(named.pixel);

    std::vector<XColor> mine(20), asked(20);
    for (size_t i = 0; i < mine.size(); i++) mine[i].pixel = asked[i].pixel = rng() & 0xffffff;
    before = NextRequest(d);
    // One colour goes through the single call and the other 19 through the array call, so both
    // entry points are checked against the server's answers.
    XQueryColor(d, DefaultColormap(d, 0), &mine[0]);
    XQueryColors(d, DefaultColormap(d, 0), &mine[1], int(mine.size()) - 1);
    EXPECT_EQ(NextRequest(d), before);
    XQueryColors(other.display, other.colormap(), asked.data(), int(asked.size()));
    for (size_t i = 0; i < mine.size(); i++) {
        EXPECT_EQ(mine[i].red, asked[i].red) << i;
        EXPECT_EQ(mine[i].green, asked[i].green) << i;
        EXPECT_EQ(mine[i].blue, asked[i].blue) << i;
    }

    before = NextRequest(d);
    // Frees the 50 random colours and the named one in a single call. Each was allocated once
    // without the server, so the whole list can be settled without it.
    XFreeColors(d, DefaultColormap(d, 0), pixels.data(), int(pixels.size()), 0);
    EXPECT_EQ(NextRequest(d), before);
    XFreeColors(d, DefaultColormap(d, 0), &early.pixel, 1, 0);  // the server's, freed there
    EXPECT_GT(NextRequest(d), before);
    XSync(d, False);
    EXPECT_EQ(g_colorErrors, 0);
    // This pixel's one local allocation has been released and the server never recorded one for
    // this client, so the call is passed on and the server refuses it.
    XFreeColors(d, DefaultColormap(d, 0), &pixels[0], 1, 0);
    XSync(d, False);
    EXPECT_EQ(g_colorErrors, 1);  // BadAccess, as without serving

    // Same display and visual as before, but a colormap that MAIN_ServeColors was not given. Being
    // on the served display is therefore not enough to skip the server.
    Colormap own = XCreateColormap(d, DefaultRootWindow(d), DefaultVisual(d, 0), AllocNone);
    XColor elsewhere = Rgb(1, 2, 3);
    before = NextRequest(d);
    ASSERT_TRUE(XAllocColor(d, own, &elsewhere));
    EXPECT_GT(NextRequest(d), before);
    // Ends serving; the default colormap, answered locally until now, must cost a request again.
    MAIN_ServeColors(nullptr, None, nullptr);
    XColor after = Rgb(1, 2, 3);
    before = NextRequest(d);
    ASSERT_TRUE(XAllocColor(d, DefaultColormap(d, 0), &after));
    EXPECT_GT(NextRequest(d), before);
    XFreeColormap(d, own);
    XSync(d, False);
    XSetErrorHandler(previous);
}

// Depth 1 decides by luminance 11 R + 16 G + 5 B against 2^20.
TEST(DisplayColors, MonochromeByLuminance) {
    XServer server({"-screen", "0", "640x480x24"});
    ASSERT_TRUE(server.ok());
    ShellApp app;
    ASSERT_TRUE(app.Open(server.name(), {}));
    MAIN_InitSystemComponent();
    // The limit 2^20 is 1048576 and belongs to white. Grey 32768 gives 32 * 32768 = 1048576,
    // exactly the limit, while 32767 gives 1048544 and is black. Full green gives 16 * 65535 =
    // 1048560, only 16 short, and full red 720885, so both are black.
    const struct {
        XColor color;
        bool white;
    } cases[] = {
        {Rgb(65535, 0, 0), false},        {Rgb(65535, 65535, 65535), true},
        {Rgb(32768, 32768, 32768), true}, {Rgb(32767, 32767, 32767), false},
        {Rgb(0, 65535, 0), false},        {Rgb(0, 0, 0), false},
    };
    for (auto c : cases) {
        XColor color = c.color;
        // The screen is 24 bits deep, so it is the depth argument and not the display that selects
        // the black or white rule.
        EXPECT_EQ(VO_SYS_AllocColor(&color, 1),
                  c.white ? MAIN_Display.whitePixel : MAIN_Display.blackPixel)
            << color.red << " " << color.green;
    }
}

TEST(DisplayColors, PseudoColorCubeAndFreeCells) {
    EnvClear();
    XServer server({"-screen", "0", "640x480x8"});
    ASSERT_TRUE(server.ok());
    OtherClient other(server.name());
    ASSERT_NE(other.display, nullptr);
    ShellApp app;
    ASSERT_TRUE(app.Open(server.name(), {"-private"}));
    // Requests on two connections have no order between them. The wait makes the shell's own
    // allocations take effect before the other client counts.
    XSync(app.display, False);
    int before = other.CountFree(MAIN_Display.colormap);
    MAIN_InitSystemComponent();
    EXPECT_NE(std::string(MAIN_LogText()).find("< Initialize Display Colors"), std::string::npos);

    void *out = nullptr;
    ASSERT_EQ(VO_SYS_Api.GetColorInfo(1, &out), 1);
    const SystemDitherCube *cube = static_cast<SystemDitherCube *>(out);
    EXPECT_EQ(cube->red_levels, 6);
    EXPECT_EQ(cube->green_levels, 6);
    EXPECT_EQ(cube->blue_levels, 6);
    EXPECT_EQ(cube->entry_count, 216);
    EXPECT_EQ(cube->allocated_count, 216);
    // The uses summed over the table must equal the allocated entries, whichever cells the colours
    // landed in.
    int uses = 0;
    for (int i = 0; i < 256; i++) uses += cube->use_counts[i];
    EXPECT_EQ(uses, 216);
    // Entry (r, g, b) holds the levels' values, multiples of 13107.
    for (int e : {0, 1, 43, 215}) {
        // Blue varies fastest and red slowest: e = 36r + 6g + b. Entry 43 is 36 + 6 + 1, so all
        // its channels are at level 1, or 13107; entry 215 is level 5 throughout, 5 * 13107 =
        // 65535.
        int r = e / 36, g = e / 6 % 6, b = e % 6;
        EXPECT_EQ(cube->colors[e].red, r * 13107) << e;
        EXPECT_EQ(cube->colors[e].green, g * 13107) << e;
        EXPECT_EQ(cube->colors[e].blue, b * 13107) << e;
        EXPECT_EQ(cube->pixels[e], (int32_t)cube->colors[e].pixel);
    }
    // What the colormap has left agrees with a second client's count.
    XSync(app.display, False);
    int counted = other.CountFree(MAIN_Display.colormap);
    EXPECT_EQ(UI_CountFreeColors(), counted);
    EXPECT_NEAR(counted, before - 216, 2);  // a cube colour may share a cell the shell took
}

// With every cell taken, a colour not in the colormap gets the entry whose
// score is lowest, as a second client reads the colormap.
TEST(DisplayColors, FilledColormapGivesTheClosestColour) {
    EnvClear();
    XServer server({"-screen", "0", "640x480x8"});
    ASSERT_TRUE(server.ok());
    OtherClient other(server.name());
    ASSERT_NE(other.display, nullptr);
    // Fill the colormap with read-only colours: the cube's own and others.
    for (int i = 0; i < 216; i++) {
        // These are the default 6x6x6 cube's colours in its own order. They are read-only cells,
        // which clients can share, so the shell can still obtain its cube when the colormap is
        // full.
        XColor c = Rgb((unsigned short)(i / 36 * 13107), (unsigned short)(i / 6 % 6 * 13107),
                       (unsigned short)(i % 6 * 13107));
        XAllocColor(other.display, other.colormap(), &c);
    }
    // At most 40 cells remain after the cube, but up to 200 colours are tried because one that
    // matches an existing cell shares it and uses up nothing. The results are not checked here;
    // the assertion below confirms that the map is full.
    for (int i = 0; i < 200 && other.CountFree() > 0; i++) {
        XColor c = Rgb((unsigned short)(i * 331 % 65536), (unsigned short)(i * 7919 % 65536),
                       (unsigned short)(40000 + i * 97));
        XAllocColor(other.display, other.colormap(), &c);
    }
    ASSERT_EQ(other.CountFree(), 0);

    ShellApp app;
    // Opened without -private, since the comparison below reads the default colormap through the
    // other client.
    ASSERT_TRUE(app.Open(server.name(), {}));
    MAIN_InitSystemComponent();
    void *out = nullptr;
    ASSERT_EQ(VO_SYS_Api.GetColorInfo(1, &out), 1);

    XColor all[256];
    // Each entry's index is its pixel, which lets a returned pixel be used directly as an index
    // into the table.
    for (int i = 0; i < 256; i++) all[i].pixel = (unsigned long)i;
    XQueryColors(other.display, other.colormap(), all, 256);
    // Three times the summed channel differences, plus the difference of the channel sums. For
    // 1000, 30000, 50000 against 0, 26214, 52428 that is 3 * 7214 + 2358 = 24000. The last term
    // makes errors that shift all channels the same way cost more than errors that cancel out.
    auto score = [](const XColor &want, const XColor &e) {
        long d = labs((long)want.red - e.red) + labs((long)want.green - e.green) +
                 labs((long)want.blue - e.blue);
        return 3 * d +
               labs((long)(want.red + want.green + want.blue) - (long)(e.red + e.green + e.blue));
    };
    const XColor wanted[] = {Rgb(1000, 30000, 50000), Rgb(60000, 100, 100),
                             Rgb(12345, 54321, 22222)};
    for (XColor want : wanted) {
        long best = score(want, all[0]);
        for (const XColor &e : all) best = std::min(best, score(want, e));
        XColor asked = want;
        unsigned long pixel = VO_SYS_PixelForColor(&asked);
        ASSERT_LT(pixel, 256u);
        // Scores are compared instead of pixels because several cells can tie for the best one.
        EXPECT_EQ(score(want, all[pixel]), best)
            << want.red << "," << want.green << "," << want.blue;
    }
    // With no closeness at all only exact colours would do; this server
    // keeps 8 bits a channel, so 1000 is never held exactly.
    EXPECT_EQ(VO_SYS_SetCloseness(0), 65535);
    XColor absent = Rgb(1000, 30000, 50000);
    EXPECT_EQ(VO_SYS_AllocCountedColor(&absent, nullptr), 1);
    EXPECT_EQ(VO_SYS_SetCloseness(65535), 0);
}

// 150 free cells: 6x6x6 and 5x6x6 leave too many entries out, 5x5x6 fits.
TEST(DisplayColors, CubeShrinksUntilItFits) {
    EnvClear();
    XServer server({"-screen", "0", "640x480x8"});
    ASSERT_TRUE(server.ok());
    // The child's standard output comes back as text. If a set-up step fails the child returns
    // early and prints no levels, so the checks on the text catch it.
    ChildResult r = RunChild([&] {
        ShellApp app;
        if (!app.Open(server.name(), {"-verbose", "-private"})) return;
        XSync(app.display, False);
        OtherClient other(server.name());  // its own connection: the child must not share one
        int free = other.CountFree(MAIN_Display.colormap);
        // Leaves exactly 150 free cells.
        if (other.TakeCells(MAIN_Display.colormap, free - 150) != free - 150) return;
        MAIN_InitSystemComponent();
        void *out = nullptr;
        VO_SYS_Api.GetColorInfo(1, &out);
        const SystemDitherCube *cube = static_cast<SystemDitherCube *>(out);
        printf("levels %d %d %d\n", cube->red_levels, cube->green_levels, cube->blue_levels);
    });
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(
        r.out.find("VO_SYS_InitDitherPalette 256.\nVO_SYS_InitDitherPaletteRoot Trying 255.\n"),
        std::string::npos);
    // The shell's own colours may already hold one cube colour.
    EXPECT_TRUE(std::regex_search(
        r.out,
        std::regex("Failed cube @ 6 6 6 with 15[01]/216 allocated.\nVO_SYS_InitDitherPaletteRoot "
                   "Trying 215.\n"
                   "VO_SYS_CreateDitherPalette.\nFailed cube @ 5 6 6 with 15[01]/180 allocated.\n"
                   "VO_SYS_InitDitherPaletteRoot Trying 179.\nVO_SYS_CreateDitherPalette.\n"
                   "Good cube @ 5 5 6 with 150/150 allocated.\n")))
        << r.out;
    EXPECT_NE(r.out.find("levels 5 5 6\n"), std::string::npos);
}

// Nothing free at all: every cube fails, down to 2x2x2, and the retries end
// there with that cube in use.
TEST(DisplayColors, CubeRetriesEndOnAFullColormap) {
    EnvClear();
    XServer server({"-screen", "0", "640x480x8"});
    ASSERT_TRUE(server.ok());
    ChildResult r = RunChild([&] {
        ShellApp app;
        if (!app.Open(server.name(), {"-verbose", "-private"})) return;
        XSync(app.display, False);
        OtherClient other(server.name());  // its own connection: the child must not share one
        int free = other.CountFree(MAIN_Display.colormap);
        if (other.TakeCells(MAIN_Display.colormap, free) != free) return;
        MAIN_InitSystemComponent();
        // The entry count is 8 although allocation failed, because the smallest cube is kept even
        // when incomplete.
        printf("entries %d\n", static_cast<SystemDitherCube *>([] {
                                   void *out = nullptr;
                                   VO_SYS_Api.GetColorInfo(1, &out);
                                   return out;
                               }())
                                   ->entry_count);
    });
    EXPECT_EQ(r.status, 0);
    // A few of the eight colours can still succeed on a full map by sharing a read-only cell that
    // already holds them. The closing anchor requires the entry count to be the last thing
    // printed, so the retries must have ended.
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex("Failed cube @ 2 2 2 with [0-2]/8 allocated.\nentries 8\n$")))
        << r.out;
}

struct EnvCubeCase {
    // A null pointer leaves that variable unset. The expected levels are in the order red, green,
    // blue.
    const char *root, *r, *g, *b;
    int levels[3];
};

TEST(DisplayColors, DitherEnvironmentChoosesAndBoundsTheCube) {
    XServer server({"-screen", "0", "640x480x8"});
    ASSERT_TRUE(server.ok());
    // A budget of 27 does not give 3x3x3, in line with the log above, where a budget of 256 starts
    // at 255: within 26 the cube is 2 * 3 * 3 = 18. For 300 each, 6 * 6 * 7 = 252 stays within 256
    // while 6 * 7 * 7 = 294 would not.
    const EnvCubeCase cases[] = {
        {"27", nullptr, nullptr, nullptr, {2, 3, 3}}, {nullptr, "3", "6", "2", {3, 6, 2}},
        {nullptr, "0", "1", "6", {2, 2, 6}},        // at least 2 levels each
        {nullptr, "300", "300", "300", {6, 6, 7}},  // at most 256 entries
        {nullptr, "3", "6", nullptr, {6, 6, 6}},    // all three or none
    };
    for (const EnvCubeCase &c : cases) {
        // Must come before the settings of each case, or a variable from the previous one would
        // carry over into the child.
        EnvClear();
        if (c.root) setenv("DITHER_COLOR_ROOT", c.root, 1);
        if (c.r) setenv("DITHER_COLOR_R", c.r, 1);
        if (c.g) setenv("DITHER_COLOR_G", c.g, 1);
        if (c.b) setenv("DITHER_COLOR_B", c.b, 1);
        ChildResult r = RunChild([&] {
            ShellApp app;
            if (!app.Open(server.name(), {"-private"})) return;
            MAIN_InitSystemComponent();
            void *out = nullptr;
            VO_SYS_Api.GetColorInfo(1, &out);
            const SystemDitherCube *cube = static_cast<SystemDitherCube *>(out);
            // The output has three fields parted by bars: the levels, the red value of every entry
            // with a comma after each, and the middle red as the server reports it.
            printf("%d %d %d|", cube->red_levels, cube->green_levels, cube->blue_levels);
            for (int e = 0; e < cube->entry_count; e++) printf("%d,", cube->colors[e].red);
            // The middle level as this server stores it.
            XColor middle = Rgb(32768, 0, 0);
            // Asking the server for 32768 avoids assuming how it rounds to its stored precision;
            // the cube's entries carry the rounded value too.
            XAllocColor(app.display, MAIN_Display.colormap, &middle);
            printf("|%d", middle.red);
        });
        ASSERT_EQ(r.status, 0) << (c.root ? c.root : "") << r.out;
        char levels[32];
        snprintf(levels, sizeof levels, "%d %d %d|", c.levels[0], c.levels[1], c.levels[2]);
        EXPECT_EQ(r.out.substr(0, strlen(levels)), levels) << r.out.substr(0, 40);
        // Selects only the 3, 6, 2 case; the one without a blue setting falls back to 6x6x6 and
        // has no middle level. Red varies slowest, so the first 6 * 2 = 12 entries have red 0 and
        // the list begins with two zeros.
        if (c.r != nullptr && strcmp(c.r, "3") == 0 && c.b != nullptr) {
            // Three red levels: 0, 32768, 65535.
            std::string middle = r.out.substr(r.out.rfind('|') + 1);
            EXPECT_NE(r.out.find("|0,0,"), std::string::npos);
            EXPECT_NE(r.out.find("," + middle + ","), std::string::npos) << middle;
            EXPECT_NE(r.out.find(",65535,"), std::string::npos);
        }
    }
    EnvClear();
}

// A grey default visual keeps its static colormap: no cell to hand out,
// every colour answered with the nearest grey the server has.
TEST(DisplayColors, StaticGreyDisplay) {
    EnvClear();
    // Visual class 0 is StaticGray, whose cells are fixed by the server. Clients can only share
    // them, so the free count is 0 while the cube is still available.
    XServer server({"-screen", "0", "640x480x8", "-cc", "0"});
    ASSERT_TRUE(server.ok());
    ShellApp app;
    ASSERT_TRUE(app.Open(server.name(), {}));
    ASSERT_EQ(MAIN_Display.visualInfo.c_class, StaticGray);
    MAIN_InitSystemComponent();
    EXPECT_EQ(UI_CountFreeColors(), 0);
    void *out = nullptr;
    EXPECT_EQ(VO_SYS_Api.GetColorInfo(1, &out), 1);
    XColor white = Rgb(65535, 65535, 65535), black = Rgb(0, 0, 0), grey = Rgb(30000, 30000, 30000);
    EXPECT_EQ(VO_SYS_PixelForColor(&white), WhitePixel(app.display, 0));
    EXPECT_EQ(VO_SYS_PixelForColor(&black), BlackPixel(app.display, 0));
    OtherClient other(server.name());
    XColor theirs = grey;
    ASSERT_TRUE(XAllocColor(other.display, other.colormap(), &theirs));
    EXPECT_EQ(VO_SYS_PixelForColor(&grey), theirs.pixel);
}

TEST(DisplayColors, CursorsByTypeAndKind) {
    XServer server({"-screen", "0", "640x480x24"});
    ASSERT_TRUE(server.ok());
    ShellApp app;
    ASSERT_TRUE(app.Open(server.name(), {}));
    MAIN_InitSystemComponent();
    Cursor c[CURSOR_PIXMAP_COUNT];
    // Cursors are compared by their X identifiers, so the expectations rely on a slot giving the
    // same cursor each time it is asked for.
    for (int slot = 0; slot < CURSOR_PIXMAP_COUNT; slot++) c[slot] = MAIN_PixmapCursor(slot);
    const struct {
        int type, kind;
        Cursor expected;
    } cases[] = {
        {0, 4, c[CURSOR_ARROW]},        {0, 0, c[CURSOR_ARROW]},     {0, 2, c[CURSOR_WAIT_PARTIAL]},
        {0, 5, c[CURSOR_WAIT_PARTIAL]}, {1, 3, c[CURSOR_WAIT_LINK]}, {1, 1, c[CURSOR_LINK]},
    };
    for (auto k : cases) {
        Cursor cursor = None;
        EXPECT_EQ(VO_SYS_GetCursor(k.type, k.kind, &cursor), 1);
        EXPECT_EQ(cursor, k.expected) << k.type << " " << k.kind;
    }
    // Types 2 to 5 are not tied to particular cursors; the set only proves that the four are
    // different from one another, since a repeated one would leave it smaller.
    std::set<Cursor> fresh;
    for (int type = 2; type <= 5; type++) {
        Cursor cursor = None;
        EXPECT_EQ(VO_SYS_GetCursor(type, 0, &cursor), 1);
        EXPECT_NE(cursor, (Cursor)None);
        fresh.insert(cursor);
    }
    EXPECT_EQ(fresh.size(), 4u);
}

}  // namespace
