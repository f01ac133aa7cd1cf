#include "shell/helpers.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "conductor/prefs.h"
#include "runtime/localfile.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/startlog.h"
#include "runtime/str.h"
#include "shell/colors.h"
#include "shell/display.h"
#include "shell/startup.h"

extern char **environ;

WMFrameMeasures WM_Frame;

namespace {

int g_noneCount = 0;
XpmColorSymbol g_noneSymbol = {nullptr, (char *)"None", 0};

char **g_environment = nullptr;  // owned copy, once ENV_Set ran
// Every string ENV_Set put into the environment, kept apart from it: setenv
// and unsetenv replace or drop entries in place, in our array as in theirs,
// and a string known only by its place there would be lost. Never destroyed,
// as the environment lives until the process ends.
std::vector<char *> &g_ownedStrings = *new std::vector<char *>;
const ShellWindowHooks *g_windowHooks = nullptr;

// Frees the strings of ours that the environment no longer holds.
void FreeDroppedStrings() {
    auto dropped = [](char *text) {
        for (char **e = environ; e != nullptr && *e != nullptr; e++)
            if (*e == text) return false;
        MEM_Free(text);
        return true;
    };
    g_ownedStrings.erase(std::remove_if(g_ownedStrings.begin(), g_ownedStrings.end(), dropped),
                         g_ownedStrings.end());
}

}  // namespace

namespace {

// Picture colours through the shared-colour cache: the toolbar's pictures
// share a palette, and each colour asked of the server is a round trip.
// Answers -1 for a name that does not parse, 0 when the colour cannot be
// had, 1 when it is allocated.
int AllocPictureColor(Display *display, Colormap colormap, char *name, XColor *color,
                      void *visual) {
    if (name != nullptr && !XParseColor(display, colormap, name, color)) return -1;
    color->flags = DoRed | DoGreen | DoBlue;
    return VO_SYS_AllocSharedColor(display, colormap, static_cast<Visual *>(visual), color) ? 1 : 0;
}

// The rows of a picture decoded here reach the server in bands of at most
// this many bytes.
const size_t kBandBytes = 64 * 1024;

// Up to this many colours, a picture's rectangles are grouped by colour
// without being sorted.
const size_t kFewColours = 16;

// The pixel of a colour of a plain picture: "#..." through the shared-colour
// cache, or "None" as the shell maps it; false when the picture is not
// plain after all.
bool PlainColour(Display *display, const XpmAttributes &attributes, const char *value,
                 long *pixel) {
    if (STR_CaseCompare(value, "None") == 0) {
        if (g_noneCount != 1) return false;
        *pixel = long(g_noneSymbol.pixel);
        return true;
    }
    XColor color;
    if (value[0] != '#' ||
        AllocPictureColor(display, attributes.colormap, const_cast<char *>(value), &color,
                          attributes.visual) != 1)
        return false;
    *pixel = long(color.pixel);
    return true;
}

// The rectangles of one colour in a picture.
struct ColourRectangle {
    long pixel;
    XRectangle area;
};

// The picture as rectangles of one colour each: every row's runs of one
// colour, a run that continues the one above it exactly growing that
// rectangle. False when a row cannot be given or when there are more than
// `most` (the picture is cheaper as an image then).
template <typename FillRow>
bool PlainRectangles(int width, int height, size_t most, FillRow fillRow,
                     std::vector<ColourRectangle> *done) {
    std::vector<long> row(static_cast<size_t>(width)), previous(static_cast<size_t>(width));
    // The rectangles still growing, left to right, covering the row above.
    std::vector<ColourRectangle> open, next;
    open.reserve(size_t(width));
    next.reserve(size_t(width));
    done->reserve(std::min(most, size_t(4096)));
    auto close = [&](const ColourRectangle &r, int y) {
        done->push_back(r);
        done->back().area.height = static_cast<unsigned short>(y - r.area.y);
    };
    for (int y = 0; y < height; y++) {
        if (!fillRow(y, row.data())) return false;
        // A row like the one above grows every open rectangle as it is.
        if (y > 0 && memcmp(row.data(), previous.data(), row.size() * sizeof(long)) == 0) continue;
        next.clear();
        size_t above = 0;
        for (int x = 0; x < width;) {
            const int from = x;
            const long pixel = row[size_t(x)];
            while (x < width && row[size_t(x)] == pixel) x++;
            while (above < open.size() && open[above].area.x < from) close(open[above++], y);
            if (above < open.size() && open[above].area.x == from &&
                open[above].area.width == x - from && open[above].pixel == pixel) {
                next.push_back(open[above++]);
            } else {
                next.push_back(
                    {pixel, {short(from), short(y), static_cast<unsigned short>(x - from), 0}});
            }
        }
        while (above < open.size()) close(open[above++], y);
        open.swap(next);
        row.swap(previous);
        if (done->size() + open.size() > most) return false;
    }
    for (const ColourRectangle &r : open) close(r, height);
    return true;
}

// A pixmap of `width` x `height` whose rows fillRow(y, pixels) gives, each
// pixel a colour of PlainColour; None when a row cannot be given.
template <typename FillRow>
Pixmap PutPlainRows(Display *display, Window root, const XpmAttributes &attributes, int width,
                    int height, Pixmap into, FillRow fillRow) {
    // Pictures of a few flat colours (the splash, the tool bar's) go to the
    // server as rectangles of each colour when those take far fewer bytes
    // than the image: the splash's 400 KB of pixels become some 40 KB.
    XImage *image = XCreateImage(display, attributes.visual, attributes.depth, ZPixmap, 0, nullptr,
                                 unsigned(width), 1, 32, 0);
    if (image == nullptr) return None;
    const size_t imageBytes = size_t(image->bytes_per_line) * size_t(height);
    std::vector<ColourRectangle> rectangles;
    // A rectangle costs 8 bytes, and each colour a change of the GC.
    const bool flat = PlainRectangles(width, height, imageBytes / 8 / 2, fillRow, &rectangles);
    if (!flat) rectangles = {};
    Pixmap pixmap = into != None ? into
                                 : XCreatePixmap(display, root, unsigned(width), unsigned(height),
                                                 attributes.depth);
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    bool ok = true;
    if (flat) {
        // One request a colour, the colours by pixel and each one's
        // rectangles in the order made. Such a picture has few colours
        // as a rule: they are then counted out rather than all the
        // rectangles sorted.
        std::vector<XRectangle> areas;
        areas.reserve(rectangles.size());
        auto fill = [&](long pixel) {
            XSetForeground(display, gc, static_cast<unsigned long>(pixel));
            XFillRectangles(display, pixmap, gc, areas.data(), int(areas.size()));
        };
        std::vector<long> colours;  // as first met
        std::vector<unsigned char> colourOf(rectangles.size());
        bool few = true;
        for (size_t i = 0; few && i < rectangles.size(); i++) {
            const size_t index = size_t(
                std::find(colours.begin(), colours.end(), rectangles[i].pixel) - colours.begin());
            if (index == colours.size()) {
                few = colours.size() < kFewColours;
                colours.push_back(rectangles[i].pixel);
            }
            colourOf[i] = static_cast<unsigned char>(index);
        }
        if (few) {
            std::vector<unsigned char> order(colours.size());
            for (size_t c = 0; c < order.size(); c++) order[c] = static_cast<unsigned char>(c);
            std::sort(order.begin(), order.end(),
                      [&](unsigned char a, unsigned char b) { return colours[a] < colours[b]; });
            for (const unsigned char c : order) {
                areas.clear();
                for (size_t i = 0; i < rectangles.size(); i++)
                    if (colourOf[i] == c) areas.push_back(rectangles[i].area);
                fill(colours[c]);
            }
        } else {
            std::stable_sort(rectangles.begin(), rectangles.end(),
                             [](const ColourRectangle &a, const ColourRectangle &b) {
                                 return a.pixel < b.pixel;
                             });
            for (size_t i = 0; i < rectangles.size();) {
                const long pixel = rectangles[i].pixel;
                areas.clear();
                for (; i < rectangles.size() && rectangles[i].pixel == pixel; i++)
                    areas.push_back(rectangles[i].area);
                fill(pixel);
            }
        }
    } else {
        // The rows go to the server a band at a time through one small
        // buffer: a large picture would otherwise fault in and clear a fresh
        // block of memory for its whole image.
        const int band = std::max(1, std::min(height, int(kBandBytes / image->bytes_per_line)));
        image->height = band;
        image->data = static_cast<char *>(malloc(size_t(image->bytes_per_line) * size_t(band)));
        std::vector<long> row(static_cast<size_t>(width));
        ok = image->data != nullptr;
        // Four bytes a pixel in this machine's order are written straight
        // into the rows.
        const uint32_t one = 1;
        const bool native =
            image->bits_per_pixel == 32 &&
            image->byte_order == (*reinterpret_cast<const char *>(&one) == 1 ? LSBFirst : MSBFirst);
        for (int top = 0; ok && top < height; top += band) {
            const int rows = std::min(band, height - top);
            for (int y = 0; ok && y < rows; y++) {
                ok = fillRow(top + y, row.data());
                auto *out =
                    reinterpret_cast<uint32_t *>(image->data + size_t(y) * image->bytes_per_line);
                for (int x = 0; ok && x < width; x++) {
                    if (native) out[x] = static_cast<uint32_t>(row[size_t(x)]);
                    else XPutPixel(image, x, y, static_cast<unsigned long>(row[size_t(x)]));
                }
            }
            if (ok)
                XPutImage(display, pixmap, gc, image, 0, 0, 0, top, unsigned(width),
                          unsigned(rows));
        }
    }
    XFreeGC(display, gc);
    if (!ok) {
        if (pixmap != into) XFreePixmap(display, pixmap);
        pixmap = None;
    }
    XDestroyImage(image);
    return pixmap;
}

// Plain pictures on a TrueColor display are decoded here: one or two
// characters a pixel and every colour given by the "c" key alone, as
// "#..." or the "None" the shell maps to a colour. The picture library reads
// each pixel through its general parser, which costs the start-up several
// milliseconds for the splash picture alone. The pixels are the ones it
// would give; any other picture goes to it. None when not handled.
Pixmap PlainTrueColorPixmap(Display *display, Window root, char **data,
                            const XpmAttributes &attributes, Pixmap into) {
    int width = 0, height = 0, colors = 0, cpp = 0, used = 0;
    if (data[0] == nullptr ||
        sscanf(data[0], "%d %d %d %d %n", &width, &height, &colors, &cpp, &used) != 4 ||
        data[0][used] != '\0' || width <= 0 || height <= 0 || width > 4096 || height > 4096 ||
        cpp < 1 || cpp > 2 || colors < 1 || colors > (cpp == 1 ? 256 : 65536))
        return None;
    std::vector<long> pixels(cpp == 1 ? 256 : 65536, -1);
    auto key = [cpp](const char *chars) {
        const auto *u = reinterpret_cast<const unsigned char *>(chars);
        return cpp == 1 ? unsigned(u[0]) : unsigned(u[0]) << 8 | u[1];
    };
    for (int i = 1; i <= colors; i++) {
        const char *line = data[i];
        if (line == nullptr || strnlen(line, size_t(cpp)) < size_t(cpp)) return None;
        char c[8] = "", value[64] = "", rest[2] = "";
        if (sscanf(line + cpp, "%7s %63s %1s", c, value, rest) != 2 || strcmp(c, "c") != 0 ||
            !PlainColour(display, attributes, value, &pixels[key(line)]))
            return None;
    }
    return PutPlainRows(display, root, attributes, width, height, into, [&](int y, long *out) {
        const char *row = data[1 + colors + y];
        if (row == nullptr || strnlen(row, size_t(width * cpp)) != size_t(width * cpp))
            return false;
        for (int x = 0; x < width; x++)
            if ((out[x] = pixels[key(row + x * cpp)]) < 0) return false;
        return true;
    });
}

// The same for a picture the library has read: each colour given by the
// "c" key alone.
Pixmap PlainTrueColorPixmap(Display *display, Window root, const XpmImage &picture,
                            const XpmAttributes &attributes, Pixmap into) {
    const unsigned width = picture.width, height = picture.height, colors = picture.ncolors;
    if (width == 0 || height == 0 || width > 4096 || height > 4096 || colors == 0 ||
        picture.data == nullptr)
        return None;
    std::vector<long> pixels(colors);
    for (unsigned i = 0; i < colors; i++) {
        const XpmColor &color = picture.colorTable[i];
        if (color.c_color == nullptr || color.symbolic != nullptr || color.m_color != nullptr ||
            color.g4_color != nullptr || color.g_color != nullptr ||
            !PlainColour(display, attributes, color.c_color, &pixels[i]))
            return None;
    }
    return PutPlainRows(display, root, attributes, int(width), int(height), into,
                        [&](int y, long *out) {
                            const unsigned *row = picture.data + size_t(y) * width;
                            for (unsigned x = 0; x < width; x++) {
                                if (row[x] >= colors) return false;
                                out[x] = pixels[row[x]];
                            }
                            return true;
                        });
}

}  // namespace

Pixel XPM_SetNoneColor(Pixel pixel) {
    Pixel previous = g_noneSymbol.pixel;
    g_noneSymbol.pixel = pixel;
    g_noneCount = 1;
    return previous;
}

namespace {

int LibraryPixmap(Display *display, Window root, char **data, Pixmap *pixmap, Pixmap *mask,
                  XpmAttributes *attributes) {
    return XpmCreatePixmapFromData(display, root, data, pixmap, mask, attributes);
}

int LibraryPixmap(Display *display, Window root, const XpmImage &picture, Pixmap *pixmap,
                  Pixmap *mask, XpmAttributes *attributes) {
    return XpmCreatePixmapFromXpmImage(display, root, const_cast<XpmImage *>(&picture), pixmap,
                                       mask, attributes);
}

// The display, depth, colormap and visual of a picture for the widget: the
// application's with one, the screen's defaults without.
Display *PictureTarget(Widget widget, XpmAttributes *attributes) {
    MainDisplay &d = MAIN_Display;
    Display *display = widget != nullptr ? XtDisplay(widget) : d.display;
    if (display == nullptr) return nullptr;
    int screen = DefaultScreen(display);
    memset(attributes, 0, sizeof *attributes);
    if (widget != nullptr && d.colormap != None) {
        attributes->depth = unsigned(d.depth);
        attributes->colormap = d.colormap;
        attributes->visual = d.visualInfo.visual;
    } else {
        attributes->depth = unsigned(DefaultDepth(display, screen));
        attributes->colormap = DefaultColormap(display, screen);
        attributes->visual = DefaultVisual(display, screen);
    }
    return display;
}

// A pixmap of the picture (XPM data or a picture the library has read) for
// the widget's display, through the shell's colours; drawn into `into` when
// that is not None (a pixmap of the picture's size and depth).
template <typename Picture>
Pixmap CreatePicture(Widget widget, const Picture &picture, Pixmap into = None) {
    MainDisplay &d = MAIN_Display;
    XpmAttributes attributes;
    Display *display = PictureTarget(widget, &attributes);
    if (display == nullptr) return XPM_UNSPECIFIED_PIXMAP;
    int screen = DefaultScreen(display);
    attributes.valuemask = XpmDepth | XpmColormap | XpmVisual;
    if (attributes.visual != nullptr && attributes.visual->c_class == TrueColor) {
        attributes.alloc_color = AllocPictureColor;
        attributes.color_closure = attributes.visual;
        attributes.valuemask |= XpmAllocColor | XpmColorClosure;
    } else {
        // A near colour only where one can be refused: given a closeness, the
        // picture library reads the whole colormap from the server first.
        attributes.closeness = d.depth == 1 ? 65535 : 40000;
        attributes.valuemask |= XpmCloseness;
    }
    if (g_noneCount == 1) {
        attributes.colorsymbols = &g_noneSymbol;
        attributes.numsymbols = 1;
        attributes.valuemask |= XpmColorSymbols;
    }
    if (attributes.valuemask & XpmAllocColor) {
        Pixmap plain =
            PlainTrueColorPixmap(display, RootWindow(display, screen), picture, attributes, into);
        if (plain != None) return plain;
    }
    Pixmap pixmap = None, mask = None;
    int status =
        LibraryPixmap(display, RootWindow(display, screen), picture, &pixmap, &mask, &attributes);
    if (mask != None) XFreePixmap(display, mask);
    const unsigned width = attributes.width, height = attributes.height;
    XpmFreeAttributes(&attributes);
    if (into != None && pixmap != None) {
        GC gc = XCreateGC(display, into, 0, nullptr);
        XCopyArea(display, pixmap, into, gc, 0, 0, width, height, 0, 0);
        XFreeGC(display, gc);
        XFreePixmap(display, pixmap);
        pixmap = into;
    }
    switch (status) {
    case XpmSuccess:
        return pixmap;
    case XpmColorError:
        XtWarning("Xpm color error.");
        return pixmap;
    case XpmColorFailed:
        XtWarning("Xpm color failed.");
        break;
    case XpmNoMemory:
        XtWarning("Xpm no memory.");
        break;
    case XpmFileInvalid:
        XtWarning("Xpm file invalid.");
        break;
    case XpmOpenFailed:
        XtWarning("Xpm open failed.");
        break;
    default:
        break;
    }
    if (pixmap != None && pixmap != into) XFreePixmap(display, pixmap);
    return XPM_UNSPECIFIED_PIXMAP;
}

// A picture whose pixmap exists and whose pixels are drawn later.
struct ReservedPicture {
    Display *display;
    Widget widget;
    char **data;
    Pixmap pixmap;
    Pixel none;
    int noneCount;
};

// Never destroyed: it may be drawn from until the process ends.
std::vector<ReservedPicture> &g_reserved = *new std::vector<ReservedPicture>;

}  // namespace

Pixmap XPM_CreateFromData(Widget widget, char **data) {
    if (data == nullptr) return XPM_UNSPECIFIED_PIXMAP;
    return CreatePicture(widget, data);
}

Pixmap XPM_ReserveFromData(Widget widget, char **data) {
    if (data == nullptr) return XPM_UNSPECIFIED_PIXMAP;
    int width = 0, height = 0;
    XpmAttributes attributes;
    Display *display = PictureTarget(widget, &attributes);
    // What cannot be sized from its first line is made at once, with the
    // warning that says why.
    if (display == nullptr || data[0] == nullptr ||
        sscanf(data[0], "%d %d", &width, &height) != 2 || width <= 0 || height <= 0 ||
        width > 4096 || height > 4096)
        return CreatePicture(widget, data);
    const Pixmap pixmap = XCreatePixmap(display, RootWindow(display, DefaultScreen(display)),
                                        unsigned(width), unsigned(height), attributes.depth);
    g_reserved.push_back({display, widget, data, pixmap, g_noneSymbol.pixel, g_noneCount});
    return pixmap;
}

void XPM_DrawReserved(void) {
    const Pixel none = g_noneSymbol.pixel;
    const int noneCount = g_noneCount;
    for (const ReservedPicture &picture : g_reserved) {
        g_noneSymbol.pixel = picture.none;
        g_noneCount = picture.noneCount;
        if (CreatePicture(picture.widget, picture.data, picture.pixmap) != picture.pixmap) {
            // A picture that cannot be drawn shows the transparent colour,
            // never what the server's memory held.
            XGCValues values;
            values.foreground = picture.none;
            GC gc = XCreateGC(picture.display, picture.pixmap, GCForeground, &values);
            XFillRectangle(picture.display, picture.pixmap, gc, 0, 0, 4096, 4096);
            XFreeGC(picture.display, gc);
        }
    }
    g_reserved.clear();
    g_noneSymbol.pixel = none;
    g_noneCount = noneCount;
}

Pixmap XPM_CreateFromImage(Widget widget, const XpmImage *picture) {
    if (picture == nullptr) return XPM_UNSPECIFIED_PIXMAP;
    return CreatePicture(widget, *picture);
}

namespace {

// An installation's picture is small; a larger file is refused rather
// than held in memory.
constexpr size_t kXpmFileMax = 16 * 1024 * 1024;

// Reads the file as any file the browser did not make: never a pipe or a
// device, which would hold the start for good.
int ReadXpmImage(const char *path, XpmImage *picture, XpmInfo *info, std::string *refusal) {
    std::string text;
    LocalFileFailure failure;
    if (LOCALFILE_ReadAll(path, kXpmFileMax, &text, &failure) != 1) {
        if (failure.refusal != LOCALFILE_SYSTEM || failure.error == EFBIG)
            *refusal = LOCALFILE_Reason(path, failure);
        return XpmOpenFailed;
    }
    return XpmCreateXpmImageFromBuffer(&text[0], picture, info);
}

// Says in the start-up log why the file was not read, and on standard error
// when it was refused.
void ReportUnreadable(const char *path, int status, const std::string &refusal) {
    char line[1200];
    MSG_FillName(line, sizeof line, MSG_GetString(MSG_XPM_UNREADABLE), path);
    int note = MAIN_IsVerbose();
    MAIN_LogStep(line, note);
    const char *reason = MSG_GetString(MSG_XPM_REASON_UNKNOWN);
    if (status == XpmNoMemory) reason = MSG_GetString(MSG_XPM_NO_MEMORY);
    else if (status == XpmFileInvalid) reason = MSG_GetString(MSG_XPM_INVALID);
    else if (status == XpmOpenFailed) reason = MSG_GetString(MSG_XPM_OPEN_FAILED);
    MAIN_LogStep(reason, note);
    // A file that is there but was not read says so whatever the verbosity.
    if (!refusal.empty()) fprintf(stderr, "%s: %s\n", MAIN_AppName, refusal.c_str());
}

}  // namespace

int XPM_ReadFile(const char *path, char ***data) {
    if (path == nullptr || *path == '\0' || data == nullptr) return 0;
    *data = nullptr;
    std::string refusal;
    XpmImage picture;
    XpmInfo info;
    memset(&info, 0, sizeof info);
    info.valuemask = XpmReturnComments | XpmReturnExtensions;
    int status = ReadXpmImage(path, &picture, &info, &refusal);
    if (status == XpmSuccess) {
        status = XpmCreateDataFromXpmImage(data, &picture, &info);
        XpmFreeXpmImage(&picture);
        XpmFreeXpmInfo(&info);
        if (status == XpmSuccess) return 1;
        *data = nullptr;
    }
    ReportUnreadable(path, status, refusal);
    return 0;
}

int XPM_ReadImage(const char *path, XpmImage *picture) {
    if (path == nullptr || *path == '\0' || picture == nullptr) return 0;
    std::string refusal;
    const int status = ReadXpmImage(path, picture, nullptr, &refusal);
    if (status == XpmSuccess) return 1;
    ReportUnreadable(path, status, refusal);
    return 0;
}

void XPM_PixmapPath(char *out, size_t size, const char *name) {
    if (out == nullptr || size == 0) return;
    out[0] = '\0';
    const char *root = PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Root_Directory");
    char cwd[1024];
    if (root == nullptr || *root == '\0') {
        if (getcwd(cwd, sizeof cwd) == nullptr) return;
        root = cwd;
    }
    // A cut name would load another file: no path at all instead.
    if (snprintf(out, size, "%s/pixmaps/%s", root, name != nullptr ? name : "") >= int(size))
        out[0] = '\0';
}

Pixmap XPM_LoadPixmapFile(Widget widget, const char *name) {
    if (name == nullptr || *name == '\0') return XPM_UNSPECIFIED_PIXMAP;
    char path[1200];
    XPM_PixmapPath(path, sizeof path, name);
    char **data = nullptr;
    if (!XPM_ReadFile(path, &data)) return XPM_UNSPECIFIED_PIXMAP;
    Pixmap pixmap = XPM_CreateFromData(widget, data);
    XpmFree(data);
    return pixmap;
}

void ENV_Set(const char *name, const char *value) {
    if (name == nullptr || value == nullptr) return;
    FreeDroppedStrings();
    size_t count = 0;
    if (g_environment == nullptr || environ != g_environment) {
        // Take the environment over, so every string in it is ours to replace
        // and free. When someone else has rebuilt it since, the strings we
        // already own are kept.
        while (environ != nullptr && environ[count] != nullptr) count++;
        char **copy = static_cast<char **>(MEM_Calloc(count + 2, sizeof(char *)));
        if (copy == nullptr) return;
        g_ownedStrings.reserve(g_ownedStrings.size() + count + 1);
        const size_t ownedBefore = g_ownedStrings.size();
        for (size_t i = 0; i < count; i++) {
            const bool owned =
                std::find(g_ownedStrings.begin(), g_ownedStrings.begin() + ownedBefore,
                          environ[i]) != g_ownedStrings.begin() + ownedBefore;
            copy[i] = owned ? environ[i] : STR_Dup(environ[i]);
            if (copy[i] == nullptr) {
                // Out of memory: give back only what was duplicated here.
                for (size_t j = ownedBefore; j < g_ownedStrings.size(); j++)
                    MEM_Free(g_ownedStrings[j]);
                g_ownedStrings.resize(ownedBefore);
                MEM_Free(copy);
                return;
            }
            if (!owned) g_ownedStrings.push_back(copy[i]);
        }
        MEM_Free(g_environment);
        g_environment = copy;
        environ = copy;
    }
    size_t nameLength = strlen(name);
    size_t textLength = nameLength + strlen(value) + 2;
    char *text = static_cast<char *>(MEM_Alloc(textLength));
    if (text == nullptr) return;
    snprintf(text, textLength, "%s=%s", name, value);
    g_ownedStrings.push_back(text);
    count = 0;
    for (; g_environment[count] != nullptr; count++) {
        const char *entry = g_environment[count];
        const char *equals = strchr(entry, '=');
        size_t length = equals != nullptr ? (size_t)(equals - entry) : strlen(entry);
        if (length == nameLength && strncmp(entry, name, nameLength) == 0) {
            g_environment[count] = text;
            FreeDroppedStrings();
            return;
        }
    }
    char **grown = static_cast<char **>(MEM_Realloc(g_environment, (count + 2) * sizeof(char *)));
    if (grown == nullptr) {
        FreeDroppedStrings();
        return;
    }
    grown[count] = text;
    grown[count + 1] = nullptr;
    g_environment = grown;
    environ = grown;
}

void STR_WrapAtSpaces(char *text, int width) {
    if (text == nullptr) return;
    char *lineStart = text;
    for (char *p = text; *p != '\0'; p++) {
        if (*p == '\n') {
            lineStart = p + 1;
        } else if (*p == ' ' && p - lineStart > width) {
            *p = '\n';
            lineStart = p + 1;
        }
    }
}

char *XMS_ToString(XmString string) {
    if (string == nullptr) return nullptr;
    XmStringContext context;
    if (!XmStringInitContext(&context, string)) return nullptr;
    char *text = nullptr;
    XmStringCharSet charset = nullptr;
    XmStringDirection direction;
    Boolean separator;
    if (!XmStringGetNextSegment(context, &text, &charset, &direction, &separator)) text = nullptr;
    XtFree(charset);
    XmStringFreeContext(context);
    return text;
}

void UI_Bell(int kind) {
    Display *display = MAIN_Display.display;
    if (display == nullptr) return;
    if (kind == 1) XBell(display, 20);
    else if (kind == 3) XBell(display, 50);
}

Widget UI_FindWMShell(Widget widget) {
    while (widget != nullptr && !XtIsWMShell(widget)) widget = XtParent(widget);
    return widget;
}

void UI_SetWindowHooks(const ShellWindowHooks *hooks) { g_windowHooks = hooks; }
const ShellWindowHooks *UI_GetWindowHooks(void) { return g_windowHooks; }

Plan *UI_WindowFromWidget(Widget widget) {
    Widget shell = UI_FindWMShell(widget);
    const ShellWindowHooks *hooks = g_windowHooks;
    if (shell == nullptr || hooks == nullptr || hooks->FirstWindow == nullptr ||
        hooks->NextWindow == nullptr || hooks->ShellOf == nullptr)
        return nullptr;
    for (Plan *window = hooks->FirstWindow(); window != nullptr; window = hooks->NextWindow(window))
        if (hooks->ShellOf(window) == shell) return window;
    return nullptr;
}

int UI_GetMapState(Window window) {
    XWindowAttributes attributes;
    if (MAIN_Display.display == nullptr ||
        !XGetWindowAttributes(MAIN_Display.display, window, &attributes))
        return IsUnmapped;
    return attributes.map_state;
}

void WM_MeasureFrame(Widget shell) {
    Window window = shell != nullptr ? XtWindow(shell) : None;
    if (window == None) {
        MAIN_LogAppend(MSG_GetString(MSG_WM_INVALID_WINDOW));
        return;
    }
    Display *display = XtDisplay(shell);
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    int screenWidth = DisplayWidth(display, screen), screenHeight = DisplayHeight(display, screen);

    Window current = window, held = None;
    for (;;) {
        Window rootReturn = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, current, &rootReturn, &parent, &children, &count)) {
            MAIN_LogAppend(MSG_GetString(MSG_WM_QUERY_TREE_FAILED));
            break;
        }
        if (children != nullptr) XFree(children);
        if (parent == None) {
            MAIN_LogAppend(MSG_GetString(MSG_WM_NULL_PARENT));
            break;
        }
        if (parent == root) break;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, parent, &attributes) && attributes.width == screenWidth &&
            attributes.height == screenHeight) {
            WM_Frame.virtualRoot = parent;
            break;
        }
        held = current;
        current = parent;
    }

    if (held == None) {
        MAIN_LogAppend(MSG_GetString(MSG_WM_ATTRIBUTES_FAILED));
        MAIN_LogAppend(MSG_GetString(MSG_WM_FRAMES_MAY_BE_WRONG));
        return;
    }
    XWindowAttributes frame, client;
    if (!XGetWindowAttributes(display, current, &frame)) {
        MAIN_LogAppend(MSG_GetString(MSG_WM_FIRST_CHILD_FAILED));
        return;
    }
    if (!XGetWindowAttributes(display, held, &client)) {
        MAIN_LogAppend(MSG_GetString(MSG_WM_SECOND_CHILD_FAILED));
        MAIN_LogAppend(MSG_GetString(MSG_WM_FRAMES_MAY_BE_WRONG));
        return;
    }
    WM_Frame.extraWidth = frame.width - client.width;
    WM_Frame.extraHeight = frame.height - client.height;
    WM_Frame.clientX = client.x;
    WM_Frame.clientY = client.y;
}
