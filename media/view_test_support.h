// Test support for the image and text views on screen: one private Xvfb
// with a 24-bit screen and an 8-bit screen, a Motif shell per screen that
// stands for a browser window's document area, display services over it,
// a recording view host, and screenshots taken by ImageMagick's import.
#pragma once

#include <poll.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Shell.h>
#include <X11/Xutil.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include "include/api_system.h"
#include "include/api_view.h"
#include "include/window_services.h"
#include "include/rect.h"
#include "media/image/media_test_support.h"
#include "runtime/mem.h"
#include "testing/process.h"
#include "testing/tempdir.h"
#include "testing/xserver.h"
#include "testing/xt_app.h"

namespace view_test {

enum { SCREEN_WIDTH = 640, SCREEN_HEIGHT = 480 };

// One server for the whole test program: screen 0 is 24 bits deep, screen 1
// 8 bits (PseudoColor).
inline testsupport::XServer &Server() {
    static testsupport::XServer server({"-screen", "0", "640x480x24", "-screen", "1", "640x480x8"});
    return server;
}

// RGB samples of a rectangle, row after row.
struct Rgb {
    int width = 0, height = 0;
    std::string samples;
    uint32_t at(int x, int y) const {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return uint32_t(uint8_t(samples[i])) << 16 | uint32_t(uint8_t(samples[i + 1])) << 8 |
               uint8_t(samples[i + 2]);
    }
};

// The part of `rgb` at (x, y) of size w x h.
inline Rgb Crop(const Rgb &rgb, int x, int y, int w, int h) {
    Rgb out;
    out.width = w;
    out.height = h;
    for (int row = y; row < y + h; ++row)
        out.samples +=
            rgb.samples.substr((size_t(row) * size_t(rgb.width) + size_t(x)) * 3, size_t(w) * 3);
    return out;
}

// Counts the pixels where two pictures of one size differ.
inline int Differences(const Rgb &a, const Rgb &b) {
    if (a.width != b.width || a.height != b.height) return -1;
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) n += a.at(x, y) != b.at(x, y);
    return n;
}

// A display of one depth with a Motif shell whose form stands for the
// document area of a browser window.
struct TestScreen {
    int depth = 0;
    std::string name;
    testsupport::XtApp *xt = nullptr;  // kept for the whole program, like the server
    XtAppContext app = nullptr;
    Display *display = nullptr;
    Widget shell = nullptr;
    Widget area = nullptr;
    SystemDisplayInfo info{};
    SystemDitherCube cube{};
    bool have_cube = false;
    std::map<std::string, XFontStruct *> fonts;

    // Handles the events that are waiting, after a round trip that lets
    // the server answer what was asked of it.
    void Settle() {
        for (int round = 0; round < 50; ++round) {
            XSync(display, False);
            if (!XtAppPending(app)) return;
            for (int i = 0; i < 1000 && XtAppPending(app); ++i) XtAppProcessEvent(app, XtIMAll);
        }
    }

    // Waits (bounded) until the window is mapped and viewable.
    bool WaitViewable(Window window) {
        for (int i = 0; i < 100; ++i) {
            Settle();
            XWindowAttributes attributes;
            if (window && XGetWindowAttributes(display, window, &attributes) &&
                attributes.map_state == IsViewable)
                return true;
            struct pollfd p = {ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, 50);
        }
        return false;
    }

    // The window's pixels as import reads them from the screen.
    Rgb Shot(Window window) {
        Settle();
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", window);
        const std::string ppm = testsupport::RunCommand(
            "/usr/bin/import -display " + name + " -window " + id + " -depth 8 ppm:-", 60);
        // VIEW_TEST_SHOTS names a folder that keeps every screenshot.
        if (const char *keep = std::getenv("VIEW_TEST_SHOTS")) {
            static int count = 0;
            testsupport::WriteFile(std::string(keep) + "/shot" + std::to_string(++count) + ".ppm",
                                   ppm);
        }
        const media_test::Pnm pnm = media_test::ParsePnm(ppm);
        Rgb rgb;
        rgb.width = pnm.width;
        rgb.height = pnm.height;
        rgb.samples = pnm.samples;
        return rgb;
    }

    // The RGB the server shows for a pixel value.
    uint32_t PixelRgb(unsigned long pixel) {
        XColor c;
        c.pixel = pixel;
        XQueryColor(display, info.colormap, &c);
        return uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | uint32_t(c.blue >> 8);
    }
};

// Byte of a channel within a 4-byte pixel, in the server's image byte order.
inline int ByteIndex(unsigned long mask, int order) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return order == LSBFirst ? shift / 8 : 3 - shift / 8;
}

inline TestScreen *&CurrentScreen() {
    static TestScreen *current = nullptr;
    return current;
}

// ---- Display services over the current screen

inline int GetColorInfo(int kind, void **out) {
    TestScreen *s = CurrentScreen();
    if (!out) return RC_BAD_ARGUMENT;
    if (!s) return RC_FAIL;
    if (kind == COLORINFO_DITHER_CUBE) {
        if (!s->have_cube) return RC_FAIL;
        *out = &s->cube;
        return 1;
    }
    if (kind == COLORINFO_DISPLAY) {
        *out = &s->info;
        return 1;
    }
    return RC_FAIL;
}

// Fonts by family: "Courier" (and any unknown family) gives a 12-point
// courier, as the shell's fallback does.
inline int CreateFont(const SystemFontRequest *request, SystemFont **out) {
    TestScreen *s = CurrentScreen();
    if (!request || !out || !s) return RC_BAD_ARGUMENT;
    const std::string family = request->family ? request->family : "";
    if (family == "nothing") return RC_FAIL;
    XFontStruct *&font = s->fonts["courier"];
    if (!font)
        font = XLoadQueryFont(s->display, "-*-courier-medium-r-normal--12-120-75-75-m-*-iso8859-1");
    if (!font) font = XLoadQueryFont(s->display, "fixed");
    if (!font) return RC_FAIL;
    auto *record = static_cast<SystemFont *>(MEM_Calloc(1, sizeof(SystemFont)));
    record->flags = int16_t(request->flags);
    record->size = int16_t(request->size);
    record->height = int16_t(font->ascent + font->descent);
    record->fixed_width = int16_t(font->max_bounds.width);
    record->xfont = font;
    *out = record;
    return 1;
}

inline int ReleaseFont(SystemFont *font) {
    if (!font) return RC_BAD_ARGUMENT;
    MEM_Free(font);
    return 1;
}

inline int GetDisplayInfo(SystemDisplayInfo **out) {
    if (!out || !CurrentScreen()) return RC_BAD_ARGUMENT;
    *out = &CurrentScreen()->info;
    return 1;
}

inline const API_System *System() {
    static const API_System table = {GetColorInfo, CreateFont, ReleaseFont,
                                     nullptr,      nullptr,    GetDisplayInfo};
    return &table;
}

// The pixel of a colour on the current screen, as the shell's display
// services give it to the conductor's colour parser.
inline uint32_t PixelForColor(uint16_t red, uint16_t green, uint16_t blue) {
    TestScreen *s = CurrentScreen();
    if (!s) return 0;
    XColor c{};
    c.red = red, c.green = green, c.blue = blue;
    c.flags = DoRed | DoGreen | DoBlue;
    return XAllocColor(s->display, s->info.colormap, &c) ? uint32_t(c.pixel) : 0;
}

inline const DisplayServices *ColourServices() {
    static const DisplayServices services = {PixelForColor};
    return &services;
}

// Opens (once) the screen of the given depth, 24 or 8, and makes it the
// current one. NULL when the server is missing.
inline TestScreen *OpenScreen(int depth) {
    // Kept for the whole program, like the server.
    static TestScreen screens[2];
    TestScreen *s = &screens[depth == 8 ? 1 : 0];
    if (s->display) {
        CurrentScreen() = s;
        CD_SetDisplayServices(ColourServices());
        return s;
    }
    if (!Server().ok()) return nullptr;
    s->depth = depth;
    s->name = Server().name() + (depth == 8 ? ".1" : ".0");
    s->xt = new testsupport::XtApp;
    s->app = s->xt->app;
    s->display = s->xt->Open(s->name, "view_test", "Ostrel");
    if (!s->display) return nullptr;
    const int number = DefaultScreen(s->display);
    SystemDisplayInfo &info = s->info;
    info.app_context = s->app;
    info.display = s->display;
    info.screen = ScreenOfDisplay(s->display, number);
    info.screen_number = number;
    info.depth = DefaultDepth(s->display, number);
    info.root = RootWindow(s->display, number);
    info.colormap = DefaultColormap(s->display, number);
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(DefaultVisual(s->display, number));
    int found = 0;
    info.visual_info = XGetVisualInfo(s->display, VisualIDMask, &wanted, &found);
    info.byte_order = ImageByteOrder(s->display);
    info.cell_count = 256;
    info.foreground = info.black_pixel = BlackPixel(s->display, number);
    info.background = info.white_pixel = WhitePixel(s->display, number);
    if (info.visual_info) {
        info.red_index = ByteIndex(info.visual_info->red_mask, info.byte_order);
        info.green_index = ByteIndex(info.visual_info->green_mask, info.byte_order);
        info.blue_index = ByteIndex(info.visual_info->blue_mask, info.byte_order);
    }
    if (info.depth == 8) {
        // A 6 x 6 x 6 cube in a colormap of the program's own (the server's
        // default map has fewer free cells).
        info.colormap =
            XCreateColormap(s->display, info.root, DefaultVisual(s->display, number), AllocNone);
        SystemDitherCube &cube = s->cube;
        cube.red_levels = cube.green_levels = cube.blue_levels = 6;
        for (int e = 0; e < 216; ++e) {
            XColor c{};
            c.red = uint16_t((e / 36) * 51 * 257);
            c.green = uint16_t(((e / 6) % 6) * 51 * 257);
            c.blue = uint16_t((e % 6) * 51 * 257);
            c.flags = DoRed | DoGreen | DoBlue;
            if (!XAllocColor(s->display, info.colormap, &c)) return nullptr;
            cube.colors[e] = c;
            cube.pixels[e] = int32_t(c.pixel);
            cube.allocated[e] = 1;
        }
        cube.entry_count = 216;
        info.foreground = unsigned(cube.pixels[0]);    // black
        info.background = unsigned(cube.pixels[215]);  // white
        cube.allocated_count = 216;
        s->have_cube = true;
        info.white_pixel = info.background;
        info.black_pixel = info.foreground;
        for (int i = 0; i < 256; ++i) info.colors[i].pixel = unsigned(i);
        XQueryColors(s->display, info.colormap, info.colors, 256);
        info.queried_count = 256;
    }
    s->shell = XtVaAppCreateShell("view_test", "Ostrel", applicationShellWidgetClass, s->display,
                                  XmNwidth, 400, XmNheight, 300, XmNx, 0, XmNy, 0, XmNvisual,
                                  DefaultVisual(s->display, number), XmNdepth, info.depth,
                                  XmNcolormap, info.colormap, nullptr);
    s->area = XtVaCreateManagedWidget("documentArea", xmFormWidgetClass, s->shell, XmNwidth, 400,
                                      XmNheight, 300, nullptr);
    XtRealizeWidget(s->shell);
    s->WaitViewable(XtWindow(s->area));
    CurrentScreen() = s;
    CD_SetDisplayServices(ColourServices());
    return s;
}

// ---- A view host that records what views tell it

struct Host {
    std::vector<std::pair<int, int>> size_hints;  // (first, second) as passed
    std::vector<int> load_states;
    void *value = nullptr;
    int set_values = 0;
    int background_requests = 0;
    int unshared = 1;
    unsigned long background_pixel = 0;
    Window background_window = 0;
    Display *display = nullptr;
};

inline Host *HostOf(void *context) { return static_cast<Host *>(context); }

inline int HostSizeHint(void *context, void *, int a, int b) {
    HostOf(context)->size_hints.push_back({a, b});
    return 1;
}
inline int HostSetValue(void *context, void *, void *value) {
    HostOf(context)->value = value;
    ++HostOf(context)->set_values;
    return 1;
}
inline int HostUnshared(void *context, void *) { return HostOf(context)->unshared; }
inline int HostChildState(void *context, void *, int state) {
    HostOf(context)->load_states.push_back(state);
    return 1;
}
// Paints the page behind an inline image in the host's background colour.
inline int HostBackground(void *context, void *, intptr_t, const RECT *rect) {
    Host *host = HostOf(context);
    ++host->background_requests;
    if (host->display && host->background_window && rect) {
        GC gc = XCreateGC(host->display, host->background_window, 0, nullptr);
        XSetForeground(host->display, gc, host->background_pixel);
        XFillRectangle(host->display, host->background_window, gc, rect->left, rect->top,
                       unsigned(rect->right - rect->left), unsigned(rect->bottom - rect->top));
        XFreeGC(host->display, gc);
    }
    return 1;
}
inline int HostOne(void *, void *) { return 1; }
inline int HostFocus(void *, void *, int) { return 1; }

inline const ViewHost *HostTable() {
    static ViewHost table = [] {
        ViewHost t{};
        t.SizeHint = HostSizeHint;
        t.SetValue = HostSetValue;
        t.FocusHandOver = HostFocus;
        t.RequestFocus = HostFocus;
        t.IsDocumentUnshared = HostUnshared;
        t.RequestBackground = HostBackground;
        t.ChildLoadState = HostChildState;
        return t;
    }();
    return &table;
}

// Shows a document as the conductor shows one in a window: Create, SetHost,
// SetParent (the document area, 1, 2, 3), SetGeometry, Activate.
inline void *ShowInWindow(const API_View *api, void *document, Host *host, TestScreen *screen,
                          RECT area, uint32_t flags = 0) {
    void *view = nullptr;
    EXPECT_EQ(api->Create(document, flags, 0, nullptr, nullptr, &view), 1);
    if (!view) return nullptr;
    EXPECT_EQ(api->SetHost(view, host, HostTable()), 1);
    EXPECT_EQ(api->SetParent(view, screen->area, 1, 2, 3), 1);
    EXPECT_EQ(api->SetGeometry(view, &area, &area, 2), 1);
    EXPECT_EQ(api->Activate(view, 1), 1);
    screen->Settle();
    return view;
}

}  // namespace view_test
