#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <X11/Xutil.h>
#include <Xm/Form.h>
#include <Xm/PushB.h>

#include "runtime/messages.h"
#include "runtime/startlog.h"
#include "shell/display.h"
#include "shell/helpers.h"
#include "shell/splash.h"
#include "testing/process.h"
#include "testing/program/shell_app.h"
#include "testing/tempdir.h"
#include "testing/xserver.h"
#include "ui/windows/pictures.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

extern char **environ;

// Xlib's hook on every flush of the connection (its internal header
// declares it).
extern "C" {
typedef void (*XlibBeforeFlush)(Display *, XExtCodes *, const char *, long);
XlibBeforeFlush XESetBeforeFlush(Display *display, int extension, XlibBeforeFlush proc);
}

namespace {

using testsupport::ShellApp;
using testsupport::XServer;

TEST(ShellHelpers, WrapAtSpaces) {
    const struct {
        const char *text;
        int width;
        const char *wrapped;
    } cases[] = {
        {"abcd efgh ijkl mnop", 10, "abcd efgh ijkl\nmnop"},
        {"abcd efgh ijkl mnop", 3, "abcd\nefgh\nijkl\nmnop"},
        {"short", 10, "short"},
        {"one\ntwo three four", 8, "one\ntwo three\nfour"},
    };
    for (auto c : cases) {
        std::string text = c.text;
        STR_WrapAtSpaces(&text[0], c.width);
        EXPECT_EQ(text, c.wrapped) << c.text;
    }
}

TEST(ShellHelpers, EnvironmentSetTwiceKeepsOneEntry) {
    const char *display = getenv("DISPLAY");
    const std::string savedDisplay = display != nullptr ? display : "";
    ENV_Set("DISPLAY", ":41");
    ENV_Set("DISPLAY", ":42");
    ENV_Set("OSTREL_HELPER_CHECK", "yes");
    EXPECT_STREQ(getenv("DISPLAY"), ":42");
    EXPECT_STREQ(getenv("OSTREL_HELPER_CHECK"), "yes");
    int count = 0;
    for (char **e = environ; *e != nullptr; e++)
        if (strncmp(*e, "DISPLAY=", 8) == 0) count++;
    EXPECT_EQ(count, 1);
    // A child started now sees the value.
    EXPECT_EQ(testsupport::RunCommand("sh -c 'echo $OSTREL_HELPER_CHECK'", 20), "yes\n");
    // Others may rebuild the environment in between; nothing is lost.
    setenv("OSTREL_OTHER_CHECK", "1", 1);
    unsetenv("OSTREL_HELPER_CHECK");
    ENV_Set("OSTREL_HELPER_CHECK", "again");
    EXPECT_STREQ(getenv("OSTREL_OTHER_CHECK"), "1");
    EXPECT_STREQ(getenv("OSTREL_HELPER_CHECK"), "again");
    EXPECT_STREQ(getenv("DISPLAY"), ":42");
    // Others may also replace or drop our entries in place, in the array
    // that is ours: the strings they drop are still given back.
    setenv("OSTREL_HELPER_CHECK", "theirs", 1);
    unsetenv("DISPLAY");
    ENV_Set("DISPLAY", ":43");
    EXPECT_STREQ(getenv("OSTREL_HELPER_CHECK"), "theirs");
    EXPECT_STREQ(getenv("DISPLAY"), ":43");
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
    unsetenv("OSTREL_HELPER_CHECK");
    unsetenv("OSTREL_OTHER_CHECK");
    if (display != nullptr) setenv("DISPLAY", savedDisplay.c_str(), 1);
    else unsetenv("DISPLAY");
}

class XHelpers : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new XServer({"-screen", "0", "640x480x24"}); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server_->ok());
        ASSERT_TRUE(app_.Open(server_->name(), {}));
        dir_ = testsupport::MakeTempDir("ostrel-xpm");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { testsupport::RemoveTree(dir_); }

    // How many pixels of the pixmap differ from the image's.
    int PixelsDiffering(Pixmap pixmap, XImage *theirs) {
        XImage *mine = XGetImage(app_.display, pixmap, 0, 0, theirs->width, theirs->height,
                                 AllPlanes, ZPixmap);
        if (mine == nullptr) return -1;
        int differ = 0;
        for (int y = 0; y < theirs->height; y++)
            for (int x = 0; x < theirs->width; x++)
                differ += XGetPixel(mine, x, y) != XGetPixel(theirs, x, y);
        XDestroyImage(mine);
        return differ;
    }

    // The bytes written to the server from here on (counted as Xlib
    // flushes them).
    void CountSentBytes() {
        XSync(app_.display, False);
        if (codes_ == nullptr) {
            codes_ = XAddExtension(app_.display);
            XESetBeforeFlush(
                app_.display, codes_->extension,
                [](Display *, XExtCodes *, const char *, long length) { sent_ += length; });
        }
        sent_ = 0;
    }
    long SentBytes() {
        XFlush(app_.display);
        return sent_;
    }

    // The picture library's pixels of the XPM data, transparent pixels
    // taking `none`.
    XImage *LibraryImage(char **data, Pixel none) {
        XpmAttributes a = {};
        XpmColorSymbol symbol = {nullptr, (char *)"None", none};
        a.visual = MAIN_Display.visualInfo.visual;
        a.colormap = MAIN_Display.colormap;
        a.depth = unsigned(MAIN_Display.depth);
        a.colorsymbols = &symbol;
        a.numsymbols = 1;
        a.valuemask = XpmVisual | XpmColormap | XpmDepth | XpmColorSymbols;
        XImage *image = nullptr;
        if (XpmCreateImageFromData(app_.display, data, &image, nullptr, &a) != XpmSuccess)
            image = nullptr;
        XpmFreeAttributes(&a);
        return image;
    }

    unsigned long PixelAt(Pixmap pixmap, int x, int y) {
        XImage *image = XGetImage(app_.display, pixmap, x, y, 1, 1, AllPlanes, ZPixmap);
        unsigned long pixel = image != nullptr ? XGetPixel(image, 0, 0) : ~0ul;
        if (image != nullptr) XDestroyImage(image);
        return pixel;
    }

    static XServer *server_;
    ShellApp app_;
    std::string dir_;
    XExtCodes *codes_ = nullptr;
    static long sent_;
};
XServer *XHelpers::server_ = nullptr;
long XHelpers::sent_ = 0;

// An XPM written by ImageMagick reads back with its colours.
TEST_F(XHelpers, XpmFileFromAnotherToolBecomesAPixmap) {
    std::string path = dir_ + "/red.xpm";
    testsupport::RunCommand("/usr/bin/convert -size 4x3 xc:red '" + path + "'", 20);
    char **data = nullptr;
    ASSERT_EQ(XPM_ReadFile(path.c_str(), &data), 1);
    Pixmap pixmap = XPM_CreateFromData(app_.shell, data);
    XpmFree(data);
    ASSERT_NE(pixmap, (Pixmap)XPM_UNSPECIFIED_PIXMAP);
    EXPECT_EQ(PixelAt(pixmap, 3, 2), 0xff0000u);
    XFreePixmap(app_.display, pixmap);
}

TEST_F(XHelpers, TransparentPixelsTakeTheNoneColour) {
    static const char *picture[] = {"2 1 2 1", "a c None", "b c #0000FF", "ab", nullptr};
    Pixel previous = XPM_SetNoneColor(0x00ff00);
    Pixmap pixmap = XPM_CreateFromData(nullptr, const_cast<char **>(picture));
    ASSERT_NE(pixmap, (Pixmap)XPM_UNSPECIFIED_PIXMAP);
    EXPECT_EQ(PixelAt(pixmap, 0, 0), 0x00ff00u);
    EXPECT_EQ(PixelAt(pixmap, 1, 0), 0x0000ffu);
    EXPECT_EQ(XPM_SetNoneColor(previous), 0x00ff00u);
    XFreePixmap(app_.display, pixmap);
    static const char *broken[] = {"2 1 2", nullptr};
    EXPECT_EQ(XPM_CreateFromData(nullptr, const_cast<char **>(broken)),
              (Pixmap)XPM_UNSPECIFIED_PIXMAP);
}

// On a TrueColor display a picture's colours come from the visual: making
// it waits on no reply from the server (the last request the server is
// known to have done stays where it was).
TEST_F(XHelpers, TrueColorPicturesWaitOnNoReply) {
    static const char *picture[] = {"3 1 3 1",     "a c None", "b c #12A0FF",
                                    "c c #000000", "abc",      nullptr};
    XSync(app_.display, False);
    const unsigned long known = LastKnownRequestProcessed(app_.display);
    Pixel previous = XPM_SetNoneColor(0x00ff00);
    Pixmap pixmap = XPM_CreateFromData(app_.shell, const_cast<char **>(picture));
    XPM_SetNoneColor(previous);
    EXPECT_EQ(LastKnownRequestProcessed(app_.display), known);
    ASSERT_NE(pixmap, (Pixmap)XPM_UNSPECIFIED_PIXMAP);
    EXPECT_EQ(PixelAt(pixmap, 0, 0), 0x00ff00u);
    EXPECT_EQ(PixelAt(pixmap, 1, 0), 0x12a0ffu);
    EXPECT_EQ(PixelAt(pixmap, 2, 0), 0x000000u);
    XFreePixmap(app_.display, pixmap);
}

// A picture of a few flat colours reaches the server as rectangles of each
// colour, far fewer bytes than its pixels (the splash's 400 KB of them
// were most of what the browser sent before its first window), and one
// whose rectangles would cost more goes as its image: the same pixels
// either way.
TEST_F(XHelpers, FlatPicturesGoAsRectanglesWithTheSamePixels) {
    // Pictures of 40 x 40 in the colours a (None), b and c, a row each.
    auto picture = [](std::vector<std::string> *lines, auto row) {
        *lines = {"40 40 3 1", "a c None", "b c #FF0000", "c c #0000FF"};
        for (int y = 0; y < 40; y++) lines->push_back(row(y));
    };
    std::vector<std::string> stairs, blocks, board;
    // Runs that start where the one above starts but end elsewhere.
    picture(&stairs, [](int y) {
        return std::string(size_t(y), 'a') + std::string(size_t(std::min(10, 40 - y)), 'b') +
               std::string(size_t(std::max(0, 30 - y)), 'c');
    });
    // Blocks, a one-pixel line across them and a lone pixel in a corner.
    picture(&blocks, [](int y) {
        std::string row = y == 17 ? std::string(40, 'c')
                                  : std::string(20, y < 20 ? 'a' : 'b') + std::string(20, 'c');
        if (y == 39) row[39] = 'a';
        return row;
    });
    // Each pixel unlike its neighbours: cheaper as the image.
    picture(&board, [](int y) {
        std::string row;
        for (int x = 0; x < 40; x++) row += (x + y) % 2 ? 'b' : 'c';
        return row;
    });
    std::vector<std::vector<char *>> lines;
    for (std::vector<std::string> *text : {&stairs, &blocks, &board}) {
        lines.emplace_back();
        for (std::string &line : *text) lines.back().push_back(&line[0]);
        lines.back().push_back(nullptr);
    }
    testing::internal::CaptureStderr();
    char **splash = SPLASH_GetImageData();  // the built-in one: no installation here
    testing::internal::GetCapturedStderr();
    const struct {
        const char *name;
        char **data;
        double mostOfImage;  // the bytes sent, as a share of the image's
    } cases[] = {
        {"stairs", lines[0].data(), 0.5},
        {"blocks", lines[1].data(), 0.1},
        {"checkerboard", lines[2].data(), 1.1},
        {"splash", splash, 0.15},
    };
    const Pixel none = 0x00ff00;
    Pixel previous = XPM_SetNoneColor(none);
    for (const auto &c : cases) {
        int width = 0, height = 0;
        ASSERT_EQ(sscanf(c.data[0], "%d %d", &width, &height), 2) << c.name;
        CountSentBytes();
        Pixmap pixmap = XPM_CreateFromData(app_.shell, c.data);
        const long sent = SentBytes();
        ASSERT_NE(pixmap, (Pixmap)XPM_UNSPECIFIED_PIXMAP) << c.name;
        EXPECT_LE(sent, long(c.mostOfImage * 4 * width * height)) << c.name;
        XImage *theirs = LibraryImage(c.data, none);
        ASSERT_NE(theirs, nullptr) << c.name;
        EXPECT_EQ(PixelsDiffering(pixmap, theirs), 0) << c.name;
        XDestroyImage(theirs);
        XFreePixmap(app_.display, pixmap);
    }
    XPM_SetNoneColor(previous);
    SPLASH_FreeImage();
}

// A reserved picture is a pixmap at once, its pixels sent only when drawn,
// and drawn with the "None" colour of the moment it was reserved.
TEST_F(XHelpers, ReservedPicturesAreDrawnLaterWithTheirNoneColour) {
    char **data = const_cast<char **>(WIN_ToolXpm[0].label);
    Pixel previous = XPM_SetNoneColor(0x00ff00);
    CountSentBytes();
    Pixmap pixmap = XPM_ReserveFromData(app_.shell, data);
    EXPECT_LT(SentBytes(), 64);
    ASSERT_NE(pixmap, (Pixmap)XPM_UNSPECIFIED_PIXMAP);
    XPM_SetNoneColor(0x0000ff);
    XPM_DrawReserved();
    EXPECT_EQ(XPM_SetNoneColor(previous), 0x0000ffu);
    XImage *theirs = LibraryImage(data, 0x00ff00);
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(PixelsDiffering(pixmap, theirs), 0);
    XDestroyImage(theirs);
    // Drawn once: a second call has nothing left to draw.
    CountSentBytes();
    XPM_DrawReserved();
    EXPECT_LT(SentBytes(), 8);
    XFreePixmap(app_.display, pixmap);
}

// Every built-in picture (tool bar, globe, icons, splash) decoded by the
// shell shows the pixels the picture library gives it, transparent pixels
// taking the "None" colour as they do on the tool bar.
TEST_F(XHelpers, BuiltInPicturesHaveThePictureLibrarysPixels) {
    std::vector<const char *const *> pictures = {WIN_BasicIconXpm, WIN_DigestIconXpm, WIN_IconXpm32,
                                                 WIN_IconXpm64};
    for (const char *const *frame : WIN_GlobeXpm) pictures.push_back(frame);
    for (const WinToolPictures &tool : WIN_ToolXpm) {
        pictures.push_back(tool.label);
        pictures.push_back(tool.armed);
        pictures.push_back(tool.insensitive);
    }
    testing::internal::CaptureStderr();
    pictures.push_back(SPLASH_GetImageData());  // the built-in splash: no installation here
    testing::internal::GetCapturedStderr();
    const Pixel none = 0x123456;
    Pixel previous = XPM_SetNoneColor(none);
    for (size_t i = 0; i < pictures.size(); i++) {
        char **data = const_cast<char **>(pictures[i]);
        if (data == nullptr) continue;  // a tool without that picture
        const unsigned long before = NextRequest(app_.display);
        Pixmap ours = XPM_CreateFromData(app_.shell, data);
        ASSERT_NE(ours, (Pixmap)XPM_UNSPECIFIED_PIXMAP) << i;
        // Decoded here: CreatePixmap, CreateGC, a PutImage for each band of
        // rows up to 64 KB or a change of colour and its rectangles for each
        // colour, and FreeGC, without the mask the picture library would
        // make and throw away.
        int width = 0, height = 0, colours = 0;
        ASSERT_EQ(sscanf(data[0], "%d %d %d", &width, &height, &colours), 3);
        const unsigned long bands = (unsigned long)(height + 65536 / (4 * width) - 1) /
                                    (unsigned long)(65536 / (4 * width));
        EXPECT_LE(NextRequest(app_.display) - before, 3u + std::max(bands, 2ul * colours)) << i;
        XpmAttributes a = {};
        XpmColorSymbol symbol = {nullptr, (char *)"None", none};
        a.visual = MAIN_Display.visualInfo.visual;
        a.colormap = MAIN_Display.colormap;
        a.depth = unsigned(MAIN_Display.depth);
        a.colorsymbols = &symbol;
        a.numsymbols = 1;
        a.valuemask = XpmVisual | XpmColormap | XpmDepth | XpmColorSymbols;
        XImage *theirs = nullptr;
        ASSERT_EQ(XpmCreateImageFromData(app_.display, data, &theirs, nullptr, &a), XpmSuccess);
        EXPECT_EQ(PixelsDiffering(ours, theirs), 0) << "picture " << i;
        // The same picture written to a file and read by the picture library
        // (as the splash is) gives the same pixels.
        const std::string path = dir_ + "/picture.xpm";
        ASSERT_EQ(XpmWriteFileFromData(const_cast<char *>(path.c_str()), data), XpmSuccess) << i;
        XpmImage read;
        ASSERT_EQ(XPM_ReadImage(path.c_str(), &read), 1) << i;
        Pixmap fromFile = XPM_CreateFromImage(app_.shell, &read);
        XpmFreeXpmImage(&read);
        ASSERT_NE(fromFile, (Pixmap)XPM_UNSPECIFIED_PIXMAP) << i;
        EXPECT_EQ(PixelsDiffering(fromFile, theirs), 0) << "picture " << i << " from its file";
        XFreePixmap(app_.display, fromFile);
        XDestroyImage(theirs);
        XpmFreeAttributes(&a);
        XFreePixmap(app_.display, ours);
    }
    XPM_SetNoneColor(previous);
    SPLASH_FreeImage();
}

// Pictures the shell does not decode itself (three characters a pixel,
// colours for other displays, symbolic names) go to the picture library,
// from their lines or from a file it read, with the same pixels.
TEST_F(XHelpers, PicturesThePictureLibraryDecodesGiveTheSamePixelsFromAFile) {
    static const char *threeChars[] = {"2 1 2 3", "aaa c #FF0000", "bbb c #0000FF", "aaabbb",
                                       nullptr};
    static const char *otherKeys[] = {"2 1 2 1", "a c #00FF00 m white", "b c #0000FF g black", "ab",
                                      nullptr};
    static const char *symbolic[] = {"2 1 2 1", "a s edge c #FF00FF", "b c #000000", "ab", nullptr};
    for (const char *const *picture : {threeChars, otherKeys, symbolic}) {
        char **data = const_cast<char **>(picture);
        const std::string path = dir_ + "/library.xpm";
        ASSERT_EQ(XpmWriteFileFromData(const_cast<char *>(path.c_str()), data), XpmSuccess);
        XpmImage read;
        ASSERT_EQ(XPM_ReadImage(path.c_str(), &read), 1) << picture[1];
        Pixmap fromFile = XPM_CreateFromImage(app_.shell, &read);
        XpmFreeXpmImage(&read);
        Pixmap fromLines = XPM_CreateFromData(app_.shell, data);
        ASSERT_NE(fromFile, (Pixmap)XPM_UNSPECIFIED_PIXMAP) << picture[1];
        ASSERT_NE(fromLines, (Pixmap)XPM_UNSPECIFIED_PIXMAP) << picture[1];
        for (int x = 0; x < 2; x++)
            EXPECT_EQ(PixelAt(fromFile, x, 0), PixelAt(fromLines, x, 0)) << picture[1] << " " << x;
        EXPECT_NE(PixelAt(fromFile, 0, 0), PixelAt(fromFile, 1, 0)) << picture[1];
        XFreePixmap(app_.display, fromFile);
        XFreePixmap(app_.display, fromLines);
    }
    EXPECT_EQ(XPM_ReadImage((dir_ + "/missing.xpm").c_str(), nullptr), 0);
}

TEST_F(XHelpers, UnreadableXpmFilesAreLogged) {
    std::string bad = dir_ + "/bad.xpm";
    testsupport::RunCommand("printf 'not a picture' > '" + bad + "'", 20);
    const struct {
        std::string path, reason;
    } cases[] = {
        {bad, "   the file is not a valid XPM file"},
        {dir_ + "/missing.xpm", "   file missing or not readable"},
    };
    for (auto &c : cases) {
        // Read as lines (the tool bar's pictures) or as a picture (the
        // splash), alike.
        for (bool lines : {true, false}) {
            MAIN_LogCut(0);
            char **data = nullptr;
            XpmImage picture;
            EXPECT_EQ(lines ? XPM_ReadFile(c.path.c_str(), &data)
                            : XPM_ReadImage(c.path.c_str(), &picture),
                      0);
            std::string log = MAIN_LogText();
            EXPECT_NE(log.find("< WARNING:** failed to read XPM data file " + c.path + " **"),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find("< " + c.reason), std::string::npos) << log;
        }
    }
    char **data = nullptr;
    EXPECT_EQ(XPM_ReadFile("", &data), 0);
    MAIN_LogCut(0);
    EXPECT_EQ(XPM_LoadPixmapFile(app_.shell, ""), (Pixmap)XPM_UNSPECIFIED_PIXMAP);
    EXPECT_STREQ(MAIN_LogText(), "");
}

TEST_F(XHelpers, PixmapFilesComeFromThePixmapsDirectory) {
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    char path[1200];
    XPM_PixmapPath(path, sizeof path, "globe.xpm");
    EXPECT_EQ(std::string(path), std::string(cwd) + "/pixmaps/globe.xpm");

    ASSERT_EQ(chdir(dir_.c_str()), 0);
    testsupport::RunCommand("mkdir pixmaps && /usr/bin/convert -size 2x2 xc:blue pixmaps/blue.xpm",
                            20);
    Pixmap pixmap = XPM_LoadPixmapFile(app_.shell, "blue.xpm");
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_NE(pixmap, (Pixmap)XPM_UNSPECIFIED_PIXMAP);
    EXPECT_EQ(PixelAt(pixmap, 1, 1), 0x0000ffu);
    XFreePixmap(app_.display, pixmap);
}

TEST_F(XHelpers, CompoundStringsShellsAndWindows) {
    XmString string = XmStringCreateLocalized((char *)"Reload page");
    char *text = XMS_ToString(string);
    EXPECT_STREQ(text, "Reload page");
    XtFree(text);
    XmStringFree(string);
    EXPECT_EQ(XMS_ToString(nullptr), nullptr);

    Widget form = XmCreateForm(app_.shell, (char *)"form", nullptr, 0);
    Widget button = XmCreatePushButton(form, (char *)"button", nullptr, 0);
    EXPECT_EQ(UI_FindWMShell(button), app_.shell);
    EXPECT_EQ(UI_FindWMShell(nullptr), nullptr);

    // The window code tells which window owns which shell.
    static Plan *windows[2] = {reinterpret_cast<Plan *>(0x10), reinterpret_cast<Plan *>(0x20)};
    static Widget shellOfSecond;
    shellOfSecond = app_.shell;
    static const ShellWindowHooks hooks = {
        [] { return windows[0]; },
        [](Plan *w) { return w == windows[0] ? windows[1] : nullptr; },
        [](Plan *w) { return w == windows[1] ? shellOfSecond : (Widget) nullptr; },
        nullptr,
    };
    EXPECT_EQ(UI_WindowFromWidget(button), nullptr);  // no window code yet
    UI_SetWindowHooks(&hooks);
    EXPECT_EQ(UI_WindowFromWidget(button), windows[1]);
    UI_SetWindowHooks(nullptr);

    XtRealizeWidget(app_.shell);
    XSync(app_.display, False);
    EXPECT_EQ(UI_GetMapState(XtWindow(app_.shell)), IsViewable);
    XUnmapWindow(app_.display, XtWindow(app_.shell));
    XSync(app_.display, False);
    EXPECT_EQ(UI_GetMapState(XtWindow(app_.shell)), IsUnmapped);
}

// Kinds 1 and 3 ring the bell; others send nothing to the server.
TEST_F(XHelpers, BellKinds) {
    for (int kind : {0, 1, 2, 3, 4}) {
        XSync(app_.display, False);
        unsigned long before = XNextRequest(app_.display);
        UI_Bell(kind);
        EXPECT_EQ(XNextRequest(app_.display) != before, kind == 1 || kind == 3) << kind;
    }
}

// Without a window manager the frame cannot be measured; a frame window
// put around the shell, as a window manager does, gives the measures.
TEST_F(XHelpers, FrameMeasures) {
    MAIN_LogCut(0);
    WM_MeasureFrame(app_.shell);
    EXPECT_EQ(std::string(MAIN_LogText()), MSG_GetString(MSG_WM_INVALID_WINDOW));

    XtRealizeWidget(app_.shell);
    MAIN_LogCut(0);
    WM_MeasureFrame(app_.shell);
    EXPECT_EQ(std::string(MAIN_LogText()), std::string(MSG_GetString(MSG_WM_ATTRIBUTES_FAILED)) +
                                               MSG_GetString(MSG_WM_FRAMES_MAY_BE_WRONG));

    Display *d = app_.display;
    Window frame = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 212, 180, 0, 0, 0);
    XReparentWindow(d, XtWindow(app_.shell), frame, 6, 24);
    XSync(d, False);
    MAIN_LogCut(0);
    WM_MeasureFrame(app_.shell);
    EXPECT_STREQ(MAIN_LogText(), "");
    EXPECT_EQ(WM_Frame.extraWidth, 12);
    EXPECT_EQ(WM_Frame.extraHeight, 30);
    EXPECT_EQ(WM_Frame.clientX, 6);
    EXPECT_EQ(WM_Frame.clientY, 24);
    EXPECT_EQ(WM_Frame.virtualRoot, (Window)None);

    // A window manager with a virtual desktop puts the frame in a
    // screen-sized window of its own.
    Window desk = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, DisplayWidth(d, 0),
                                      DisplayHeight(d, 0), 0, 0, 0);
    XReparentWindow(d, frame, desk, 30, 40);
    XSync(d, False);
    MAIN_LogCut(0);
    WM_MeasureFrame(app_.shell);
    EXPECT_STREQ(MAIN_LogText(), "");
    EXPECT_EQ(WM_Frame.virtualRoot, desk);
    EXPECT_EQ(WM_Frame.extraWidth, 12);
    EXPECT_EQ(WM_Frame.clientY, 24);
}

}  // namespace
