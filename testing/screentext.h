// Test support: reading what a program shows from outside it, as the user
// sees it. A text a label draws in an X core font is found on the screen by
// its exact pixels (the text is drawn in the same font into a bitmap, and
// the screen searched for a place where the text's ink, and only it, has
// one colour); the text a program holds as the PRIMARY selection is asked
// for as any other client would.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Whether the screen of the display shows the text in the font (an XLFD
// name) between the rows top and bottom (-1: the screen's last); `at`, when
// given, receives the screen's x and y of the text's ink box where found.
inline bool ScreenShowsText(const std::string &displayName, const std::string &font,
                            const std::string &text, int top = 0, int bottom = -1,
                            int *at = nullptr) {
    Display *display = XOpenDisplay(displayName.c_str());
    if (!display) return false;
    bool found = false;
    XFontStruct *face = XLoadQueryFont(display, font.c_str());
    const Window root = DefaultRootWindow(display);
    const int length = static_cast<int>(text.size());
    const int width = face ? XTextWidth(face, text.c_str(), length) : 0;
    const int height = face ? face->ascent + face->descent : 0;
    if (face && width > 0 && height > 0) {
        // The text's ink, cut to the box that holds it.
        Pixmap bitmap = XCreatePixmap(display, root, width, height, 1);
        GC gc = XCreateGC(display, bitmap, 0, nullptr);
        XSetFont(display, gc, face->fid);
        XSetForeground(display, gc, 0);
        XFillRectangle(display, bitmap, gc, 0, 0, width, height);
        XSetForeground(display, gc, 1);
        XDrawString(display, bitmap, gc, 0, face->ascent, text.c_str(), length);
        XImage *drawn = XGetImage(display, bitmap, 0, 0, width, height, 1, XYPixmap);
        struct Point {
            int x, y;
        };
        std::vector<Point> on, off;
        int left = width, right = -1, up = height, down = -1;
        for (int y = 0; drawn && y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (XGetPixel(drawn, x, y)) {
                    left = std::min(left, x), right = std::max(right, x);
                    up = std::min(up, y), down = std::max(down, y);
                }
        for (int y = up; drawn && y <= down; ++y)
            for (int x = left; x <= right; ++x)
                (XGetPixel(drawn, x, y) ? on : off).push_back({x - left, y - up});
        if (drawn) XDestroyImage(drawn);
        XFreeGC(display, gc);
        XFreePixmap(display, bitmap);

        XWindowAttributes screen;
        XGetWindowAttributes(display, root, &screen);
        if (bottom < 0 || bottom >= screen.height) bottom = screen.height - 1;
        if (top < 0) top = 0;
        const int rows = bottom - top + 1;
        XImage *shot =
            rows > 0 ? XGetImage(display, root, 0, top, screen.width, rows, AllPlanes, ZPixmap)
                     : nullptr;
        if (shot && !on.empty()) {
            std::vector<uint32_t> pixels(static_cast<size_t>(screen.width) * rows);
            const bool direct = shot->bits_per_pixel == 32;  // read as words, quicker
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < screen.width; ++x)
                    pixels[static_cast<size_t>(y) * screen.width + x] =
                        direct ? reinterpret_cast<const uint32_t *>(
                                     shot->data + static_cast<size_t>(y) * shot->bytes_per_line)[x]
                               : static_cast<uint32_t>(XGetPixel(shot, x, y));
            const int boxWidth = right - left + 1, boxHeight = down - up + 1;
            // Each point as an offset from the box's corner.
            std::vector<ptrdiff_t> inkAt, paperAt;
            for (const Point &p : on)
                inkAt.push_back(static_cast<ptrdiff_t>(p.y) * screen.width + p.x);
            for (const Point &p : off)
                paperAt.push_back(static_cast<ptrdiff_t>(p.y) * screen.width + p.x);
            for (int y = 0; !found && y + boxHeight <= rows; ++y)
                for (int x = 0; !found && x + boxWidth <= screen.width; ++x) {
                    const uint32_t *corner =
                        pixels.data() + static_cast<size_t>(y) * screen.width + x;
                    const uint32_t ink = corner[inkAt[0]];
                    bool same = true;
                    for (size_t i = 1; same && i < inkAt.size(); ++i)
                        same = corner[inkAt[i]] == ink;
                    for (size_t i = 0; same && i < paperAt.size(); ++i)
                        same = corner[paperAt[i]] != ink;
                    found = same;
                    if (found && at) {
                        at[0] = x;
                        at[1] = y + top;
                    }
                }
        }
        if (shot) XDestroyImage(shot);
    }
    if (face) XFreeFont(display, face);
    XCloseDisplay(display);
    return found;
}

// The PRIMARY selection as text (STRING); "" when nobody holds it or no
// answer came within the time (a busy holder takes its time).
inline std::string PrimarySelection(const std::string &displayName, int ms = 60000) {
    Display *display = XOpenDisplay(displayName.c_str());
    if (!display) return "";
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(display, "OSTREL_TEST_SELECTION", False);
    XConvertSelection(display, XA_PRIMARY, XA_STRING, property, window, CurrentTime);
    XFlush(display);
    std::string text;
    for (int waited = 0; waited < ms; waited += 10) {
        XEvent event;
        if (!XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
            usleep(10000);
            continue;
        }
        if (event.xselection.property != None) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char *data = nullptr;
            if (XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, True,
                                   AnyPropertyType, &type, &format, &count, &after,
                                   &data) == Success &&
                data && format == 8)
                text.assign(reinterpret_cast<char *>(data), count);
            if (data) XFree(data);
        }
        break;
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return text;
}

// The words of a text joined by one space: what a reader sees of a text
// whose lines a layout broke somewhere.
inline std::string Words(const std::string &text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

}  // namespace testsupport
