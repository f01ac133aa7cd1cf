// The image view's picture: the document's rows turned into a client-side
// X image at the size the view shows them, put into a server-side pixmap as
// they arrive, with the transparency mask as a clip bitmap; and painting
// from it, tiled for page backgrounds.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include <X11/Xutil.h>

#include "media/image/image_dither.h"
#include "media/image/image_view.h"
#include "runtime/mem.h"

namespace {

// Page backgrounds smaller than this repeat into a tile at least this big,
// so that painting a large page copies few times.
enum { TILE_MIN_WIDTH = 100, TILE_MIN_HEIGHT = 200 };

// On a 24-bit display the picture goes to the server through an X image of
// a strip of rows this big, reused from strip to strip: the document's rows
// are the picture's only frame in the client, and no second frame of fresh
// memory is paid for.
constexpr size_t STRIP_BYTES = size_t(256) << 10;

int MaskRowBytes(int width) { return (width + 7) / 8; }

// Source row of target row i, and the last target row whose source row is
// at most r. 64-bit, so that large images and enlargements neither
// overflow nor divide by zero.
int SourceOf(int i, int source, int target) {
    return target > 0 ? int(int64_t(i) * source / target) : 0;
}
int LastTargetRow(int r, int source, int target) {
    if (source <= 0) return -1;
    int64_t last = (int64_t(r) + 1) * target - 1;
    last /= source;
    return last >= target ? target - 1 : int(last);
}
int FirstTargetRow(int r, int source, int target) {
    if (source <= 0 || r <= 0) return 0;
    const int64_t first = int64_t(r) * target / source;
    return first >= target ? target - 1 : int(first);
}

struct Frame {
    ImageView *view;
    ImageDocument *doc;
    Display *display;
    const SystemDisplayInfo *info;
    int W, H, tw, th;
    bool same;
    bool eight;   // 8-bit display
    bool strips;  // the X image holds a strip of rows, not the whole picture
};

bool MaskBit(const uint8_t *mask, int row_bytes, int x, int y) {
    return (mask[size_t(y) * size_t(row_bytes) + size_t(x >> 3)] >> (x & 7)) & 1;
}

// Target rows [first, last] of the scaled mask.
void ScaleMaskRows(const Frame &f, int first, int last) {
    ImageView *view = f.view;
    if (!f.doc->mask || !view->mask_data_owned || !view->mask_data) return;
    const int in_bytes = MaskRowBytes(f.W), out_bytes = MaskRowBytes(f.tw);
    for (int i = first; i <= last; ++i) {
        const int sy = SourceOf(i, f.H, f.th);
        uint8_t *out = view->mask_data + size_t(i) * size_t(out_bytes);
        std::memset(out, 0, size_t(out_bytes));
        for (int j = 0; j < f.tw; ++j)
            if (MaskBit(f.doc->mask, in_bytes, SourceOf(j, f.W, f.tw), sy))
                out[j >> 3] |= uint8_t(1 << (j & 7));
    }
}

// Converts target rows [first, last] of the document into the image's data
// (the dithered conversion always does the whole picture, since its errors
// flow from the top). A strip's first line holds target row `base`.
void ConvertRows(const Frame &f, int first, int last, int base = 0) {
    ImageView *view = f.view;
    ImageDocument *doc = f.doc;
    XImage *image = view->image;
    if (!image || !image->data || first > last) return;
    const uint8_t *rows = doc->rows;
    const int bpl = image->bytes_per_line;

    if (f.eight) {
        if (doc->flags & IMAGE_FLAGS_MAPPED) {
            IMAGE_ScaleAndDither(rows, reinterpret_cast<uint8_t *>(image->data), f.W, f.H, f.tw,
                                 f.th, doc->colour_map, doc->transparent);
            ScaleMaskRows(f, first, last);
            return;
        }
        // Cube-quantised rows hold cube cells, not pixels: map them here.
        const SystemDitherCube *cube = IMAGE_Settings()->cube;
        const bool cells = (doc->flags & IMAGE_FLAGS_CUBE) && cube;
        if (!view->image_data_owned) return;  // the rows themselves
        for (int i = first; i <= last; ++i) {
            const uint8_t *src = rows + size_t(SourceOf(i, f.H, f.th)) * size_t(f.W);
            auto *out = reinterpret_cast<uint8_t *>(image->data) + size_t(i) * size_t(bpl);
            for (int j = 0; j < f.tw; ++j) {
                const uint8_t value = src[SourceOf(j, f.W, f.tw)];
                out[j] = cells ? uint8_t(cube->pixels[value]) : value;
            }
        }
        ScaleMaskRows(f, first, last);
        return;
    }

    if (!f.info || image->bits_per_pixel != 32) return;
    const int ri = f.info->red_index, gi = f.info->green_index, bi = f.info->blue_index;
    // A JPEG's planes give a row of colour at a time, made once for the
    // target rows that show it.
    std::unique_ptr<uint8_t[]> made;
    if (doc->depth == 24 && doc->planes.y) {
        made.reset(new (std::nothrow) uint8_t[IMAGE_Row24Bytes(doc)]);
        if (!made) return;
    }
    const uint8_t *src = nullptr;
    int made_row = -1;
    for (int i = first; i <= last; ++i) {
        const int sy = SourceOf(i, f.H, f.th);
        auto *out = reinterpret_cast<uint8_t *>(image->data) + size_t(i - base) * size_t(bpl);
        if (doc->depth == 24) {
            if (sy != made_row) src = IMAGE_Row24(doc, sy, made.get());
            made_row = sy;
            for (int j = 0; j < f.tw; ++j, out += 4) {
                const uint8_t *bgr = src + size_t(SourceOf(j, f.W, f.tw)) * 3;
                out[bi] = bgr[0];
                out[gi] = bgr[1];
                out[ri] = bgr[2];
            }
        } else if (doc->colour_map) {
            const uint8_t *src = rows + size_t(sy) * size_t(f.W);
            for (int j = 0; j < f.tw; ++j, out += 4) {
                const XColor &c = doc->colour_map[src[SourceOf(j, f.W, f.tw)]];
                out[ri] = uint8_t(c.red >> 8);
                out[gi] = uint8_t(c.green >> 8);
                out[bi] = uint8_t(c.blue >> 8);
            }
        }
    }
    ScaleMaskRows(f, first, last);
}

// The X image of the display's depth at target size (step 4 of a build).
bool MakeImage(const Frame &f) {
    ImageView *view = f.view;
    ImageDocument *doc = f.doc;
    const int depth = f.info ? f.info->depth : DefaultDepth(f.display, DefaultScreen(f.display));
    Visual *visual = f.info && f.info->visual_info
                         ? f.info->visual_info->visual
                         : DefaultVisual(f.display, DefaultScreen(f.display));
    const int pad = depth > 8 ? 32 : 8;
    int height = f.th;
    if (f.strips) {
        const size_t rows = STRIP_BYTES / (size_t(f.tw) * 4);
        if (rows < size_t(height)) height = rows < 1 ? 1 : int(rows);
    }
    XImage *image = XCreateImage(f.display, visual, unsigned(depth), ZPixmap, 0, nullptr,
                                 unsigned(f.tw), unsigned(height), pad, 0);
    if (!image) return false;
    const bool use_rows = f.eight && f.same &&
                          !(doc->flags & (IMAGE_FLAGS_MAPPED | IMAGE_FLAGS_CUBE)) &&
                          image->bytes_per_line == f.W;
    if (use_rows) {
        image->data = reinterpret_cast<char *>(doc->rows);
        view->image_data_owned = 0;
    } else {
        image->data =
            static_cast<char *>(MEM_Calloc(size_t(image->bytes_per_line) * size_t(height) + 4, 1));
        if (!image->data) {
            XDestroyImage(image);
            return false;
        }
        view->image_data_owned = 1;
    }
    view->image = image;

    // The mask at target size: the document's own when no scaling is needed.
    if (view->mask_data_owned) MEM_Free(view->mask_data);
    view->mask_data = nullptr;
    view->mask_data_owned = 0;
    if (doc->mask) {
        if (f.same) {
            view->mask_data = doc->mask;
        } else {
            view->mask_data =
                static_cast<uint8_t *>(MEM_Calloc(size_t(MaskRowBytes(f.tw)) * size_t(f.th), 1));
            view->mask_data_owned = view->mask_data != nullptr;
        }
    }
    return true;
}

// A new pixmap at target size, cleared to the background: rows that never
// arrive (a truncated image) show as background, not as whatever the
// server's memory held.
Pixmap NewPixmap(const Frame &f) {
    const Window root = f.info ? f.info->root : DefaultRootWindow(f.display);
    const int depth = f.info ? f.info->depth : DefaultDepth(f.display, DefaultScreen(f.display));
    Pixmap pixmap = XCreatePixmap(f.display, root, unsigned(f.tw), unsigned(f.th), unsigned(depth));
    GC gc = f.view->draw_gc;
    if (pixmap && gc) {
        const ImageSettings *settings = IMAGE_Settings();
        XSetForeground(f.display, gc, settings->background);
        XFillRectangle(f.display, pixmap, gc, 0, 0, unsigned(f.tw), unsigned(f.th));
        XSetForeground(f.display, gc, settings->foreground);
    }
    return pixmap;
}

void PutRows(const Frame &f, int first, int last) {
    ImageView *view = f.view;
    if (first < 0) first = 0;
    if (last >= f.th) last = f.th - 1;
    if (first > last || !view->pixmap || !view->image || !view->draw_gc) return;
    if (!f.strips) {
        ConvertRows(f, first, last);
        XPutImage(f.display, view->pixmap, view->draw_gc, view->image, 0, first, 0, first,
                  unsigned(f.tw), unsigned(last - first + 1));
        return;
    }
    const int strip = view->image->height;
    for (int at = first; at <= last; at += strip) {
        const int end = last - at >= strip ? at + strip - 1 : last;
        ConvertRows(f, at, end, at);
        XPutImage(f.display, view->pixmap, view->draw_gc, view->image, 0, 0, 0, at, unsigned(f.tw),
                  unsigned(end - at + 1));
    }
}

// The picture's pixmap at target size, shared with the document's other
// views of the same size when it is the first.
bool MakePixmap(const Frame &f) {
    ImageView *view = f.view;
    ImageDocument *doc = f.doc;
    view->pixmap = NewPixmap(f);
    if (!view->pixmap) return false;
    if (f.same && !doc->shared_pixmap) {
        doc->shared_pixmap = view->pixmap;
        view->pixmap_shared = 1;
    }
    return true;
}

void MakeMaskBitmap(const Frame &f) {
    ImageView *view = f.view;
    if (f.doc->transparent == -1 || !view->mask_data) return;
    const Window root = f.info ? f.info->root : DefaultRootWindow(f.display);
    if (view->mask_bitmap) XFreePixmap(f.display, view->mask_bitmap);
    view->mask_bitmap =
        XCreateBitmapFromData(f.display, root, reinterpret_cast<const char *>(view->mask_data),
                              unsigned(f.tw), unsigned(f.th));
}

void MakeTile(const Frame &f) {
    ImageDocument *doc = f.doc;
    ImageView *view = f.view;
    if (doc->tile_pixmap || !view->pixmap || f.W >= TILE_MIN_WIDTH || f.H >= TILE_MIN_HEIGHT)
        return;
    const int across = (TILE_MIN_WIDTH - 1) / f.tw + 1, down = (TILE_MIN_HEIGHT - 1) / f.th + 1;
    const int w = across * f.tw, h = down * f.th;
    const int depth = f.info ? f.info->depth : DefaultDepth(f.display, DefaultScreen(f.display));
    const Window root = f.info ? f.info->root : DefaultRootWindow(f.display);
    Pixmap tile = XCreatePixmap(f.display, root, unsigned(w), unsigned(h), unsigned(depth));
    if (!tile) return;
    for (int y = 0; y < h; y += f.th)
        for (int x = 0; x < w; x += f.tw)
            XCopyArea(f.display, view->pixmap, tile, view->draw_gc, 0, 0, unsigned(f.tw),
                      unsigned(f.th), x, y);
    doc->tile_pixmap = tile;
    doc->tile_width = w;
    doc->tile_height = h;
}

// The bits of a bitmap that claims a side no pixmap can have, scaled down
// evenly as IVIEW_TargetSize scales pictures; NULL (the document's own
// bits, *w and *h its size) when it fits.
uint8_t *FittingBits(const ImageDocument *doc, int *w, int *h) {
    *w = doc->width;
    *h = doc->height;
    const int longest = *w > *h ? *w : *h;
    if (longest <= IVIEW_MAX_PICTURE_SIDE) return nullptr;
    const int tw = int(int64_t(doc->width) * IVIEW_MAX_PICTURE_SIDE / longest);
    const int th = int(int64_t(doc->height) * IVIEW_MAX_PICTURE_SIDE / longest);
    *w = tw < 1 ? 1 : tw;
    *h = th < 1 ? 1 : th;
    const int in_bytes = MaskRowBytes(doc->width), out_bytes = MaskRowBytes(*w);
    auto *bits = static_cast<uint8_t *>(MEM_Calloc(size_t(out_bytes) * size_t(*h), 1));
    if (!bits) return nullptr;
    for (int i = 0; i < *h; ++i) {
        const int sy = SourceOf(i, doc->height, *h);
        for (int j = 0; j < *w; ++j)
            if (MaskBit(doc->rows, in_bytes, SourceOf(j, doc->width, *w), sy))
                bits[size_t(i) * size_t(out_bytes) + size_t(j >> 3)] |= uint8_t(1 << (j & 7));
    }
    return bits;
}

// A bitmap document: one pixmap with set bits in the foreground colour,
// and the same bits as its clip mask.
void BuildBitmap(const Frame &f) {
    ImageView *view = f.view;
    ImageDocument *doc = f.doc;
    const ImageSettings *settings = IMAGE_Settings();
    const Window root = f.info ? f.info->root : DefaultRootWindow(f.display);
    const int depth = f.info ? f.info->depth : DefaultDepth(f.display, DefaultScreen(f.display));
    int bw = doc->width, bh = doc->height;
    uint8_t *fitted = nullptr;
    if ((!view->pixmap && !doc->shared_pixmap) || !view->mask_bitmap) {
        fitted = FittingBits(doc, &bw, &bh);
        const bool oversized =
            doc->width > IVIEW_MAX_PICTURE_SIDE || doc->height > IVIEW_MAX_PICTURE_SIDE;
        if (oversized && !fitted) return;  // out of memory: nothing is shown
    }
    const char *bits = reinterpret_cast<const char *>(fitted ? fitted : doc->rows);
    if (!view->pixmap) {
        if (doc->shared_pixmap) {
            view->pixmap = doc->shared_pixmap;
            view->pixmap_shared = 1;
        } else {
            view->pixmap = XCreatePixmapFromBitmapData(
                f.display, root, const_cast<char *>(bits), unsigned(bw), unsigned(bh),
                settings->foreground, settings->background, unsigned(depth));
            if (!view->pixmap) {
                MEM_Free(fitted);
                return;
            }
            doc->shared_pixmap = view->pixmap;
            view->pixmap_shared = 1;
        }
    }
    doc->colour_count = 2;
    if (!doc->colour_map) {
        auto *map = static_cast<XColor *>(MEM_Calloc(2, sizeof(XColor)));
        if (map) {
            map[0].pixel = settings->background;
            map[1].pixel = settings->foreground;
            if (f.info && f.info->colormap) XQueryColors(f.display, f.info->colormap, map, 2);
            doc->colour_map = map;
        }
    }
    if (!view->mask_bitmap)
        view->mask_bitmap =
            XCreateBitmapFromData(f.display, root, bits, unsigned(bw), unsigned(bh));
    MEM_Free(fitted);
}

void FinishImage(ImageView *view) {
    XImage *image = view->image;
    if (!image) return;
    if (!view->image_data_owned) image->data = nullptr;  // the document's rows
    XDestroyImage(image);
    view->image = nullptr;
    view->image_data_owned = 0;
}

// Builds or brings the picture up to date. With `from_top`, every row that
// is in goes into the pixmap, as for a view that starts to show a document
// that is already (partly) decoded.
void BuildPicture(ImageView *view, ImageDocument *doc, bool from_top) {
    Frame f{};
    f.view = view;
    f.doc = doc;
    f.display = IVIEW_Display(view);
    f.info = IMAGE_Settings()->display;
    f.W = doc->width;
    f.H = doc->height;
    IVIEW_TargetSize(view, &f.tw, &f.th);
    f.same = f.tw == f.W && f.th == f.H;
    f.eight = IMAGE_DisplayIs8Bit();
    f.strips = !f.eight;
    if (!doc->rows || !f.display || f.W <= 0 || f.H <= 0 || f.tw <= 0 || f.th <= 0) return;
    const bool progressive = IMAGE_Settings()->progressive != 0;
    const bool background = IVIEW_IsBackground(view);

    if (doc->depth == 1) {
        BuildBitmap(f);
        return;
    }

    // Another view of the same size built the picture, or is building it:
    // this one shows that pixmap.
    if (f.same && doc->shared_pixmap && !view->pixmap) {
        view->pixmap = doc->shared_pixmap;
        view->pixmap_shared = 1;
        if (view->mask_bitmap) XFreePixmap(f.display, view->mask_bitmap);
        view->mask_bitmap = 0;
        if (view->mask_data_owned) MEM_Free(view->mask_data);
        view->mask_data = doc->mask;
        view->mask_data_owned = 0;
        MakeMaskBitmap(f);
        return;
    }
    // Built already: the picture is complete.
    if (view->pixmap && !view->image) {
        if (background && doc->final) MakeTile(f);
        return;
    }

    bool fresh = false;
    if (!view->image) {
        if (!MakeImage(f)) return;
        fresh = true;
    }
    // A strip image cannot be painted from: the rows go to a pixmap at once.
    if ((progressive || f.strips) && !view->pixmap) {
        if (!MakePixmap(f)) return;
        fresh = true;
    }

    if (!progressive) {
        if (f.strips) PutRows(f, 0, f.th - 1);
        else ConvertRows(f, 0, f.th - 1);
    } else {
        int from = FirstTargetRow(doc->rows_shown, f.H, f.th);
        // Once the data have ended every row is in, whatever was announced.
        const int to = doc->final ? f.th - 1 : LastTargetRow(doc->rows_ready, f.H, f.th);
        if (fresh || from_top) {
            from = 0;
        } else if (doc->previous_pass < doc->pass) {
            // A new pass rewrites from the top: what the last pass left
            // below its last row is shown first.
            PutRows(f, from, f.th - 1);
            from = 0;
        }
        PutRows(f, from, to);
    }

    if (doc->final) {
        if (!view->pixmap) MakePixmap(f);
        if (view->pixmap && view->draw_gc && (!progressive || background)) {
            if (f.strips) {
                if (progressive) PutRows(f, 0, f.th - 1);  // without it, put above
            } else {
                if (progressive) ConvertRows(f, 0, f.th - 1);
                XPutImage(f.display, view->pixmap, view->draw_gc, view->image, 0, 0, 0, 0,
                          unsigned(f.tw), unsigned(f.th));
            }
        }
        if (view->pixmap) {
            FinishImage(view);
            doc->rows_ready = f.H - 1;
            doc->rows_shown = 0;
            if (background) MakeTile(f);
        }
    }
    MakeMaskBitmap(f);
}

void TileRect(ImageView *view, const RECT *rect, Window window) {
    ImageDocument *doc = view->document;
    Display *display = IVIEW_Display(view);
    Pixmap source = doc->tile_pixmap;
    int w = doc->tile_width, h = doc->tile_height;
    if (!source) {
        source = view->pixmap;
        IVIEW_TargetSize(view, &w, &h);
    }
    if (!source || w <= 0 || h <= 0 || !view->draw_gc) return;
    XRectangle clip;
    RECT_SetXRectangle(&clip, rect->left, rect->top, rect->right - rect->left,
                       rect->bottom - rect->top);
    XSetClipRectangles(display, view->draw_gc, 0, 0, &clip, 1, Unsorted);
    const int x0 = view->view_rect.left, y0 = view->view_rect.top;
    // The first tile position at or before the rectangle's corner.
    auto start = [](int origin, int edge, int size) {
        int offset = (edge - origin) % size;
        if (offset < 0) offset += size;
        return edge - offset;
    };
    for (int y = start(y0, rect->top, h); y < rect->bottom; y += h)
        for (int x = start(x0, rect->left, w); x < rect->right; x += w)
            XCopyArea(display, source, window, view->draw_gc, 0, 0, unsigned(w), unsigned(h), x, y);
    XSetClipMask(display, view->draw_gc, None);
}

}  // namespace

Display *IVIEW_Display(const ImageView *view) {
    const SystemDisplayInfo *info = IMAGE_Settings()->display;
    if (info && info->display) return info->display;
    if (view && view->target && view->target->widget) return XtDisplay(view->target->widget);
    return nullptr;
}

void IVIEW_TargetSize(const ImageView *view, int *width, int *height) {
    const ImageDocument *doc = view->document;
    const int W = doc ? doc->width : 0, H = doc ? doc->height : 0;
    int w = W, h = H;
    if (!view->area && IVIEW_IsEmbedded(view)) {
        const int vw = view->view_rect.right - view->view_rect.left;
        const int vh = view->view_rect.bottom - view->view_rect.top;
        if (vw >= 1) w = vw;
        if (vh >= 1) h = vh;
    }
    // A file may claim a side no pixmap can have: the picture is scaled
    // down evenly until its longest side fits.
    const int longest = w > h ? w : h;
    if (longest > IVIEW_MAX_PICTURE_SIDE) {
        w = int(int64_t(w) * IVIEW_MAX_PICTURE_SIDE / longest);
        h = int(int64_t(h) * IVIEW_MAX_PICTURE_SIDE / longest);
        if (w < 1) w = 1;
        if (h < 1) h = 1;
    }
    *width = w;
    *height = h;
}

void IVIEW_BuildPixmap(ImageView *view, ImageDocument *doc) {
    if (view && doc) BuildPicture(view, doc, false);
}

void IVIEW_FreePictures(ImageView *view) {
    Display *display = IVIEW_Display(view);
    if (view->pixmap && !view->pixmap_shared && display) XFreePixmap(display, view->pixmap);
    view->pixmap = 0;
    view->pixmap_shared = 0;
    if (view->mask_bitmap && display) XFreePixmap(display, view->mask_bitmap);
    view->mask_bitmap = 0;
    FinishImage(view);
    if (view->mask_data_owned) MEM_Free(view->mask_data);
    view->mask_data = nullptr;
    view->mask_data_owned = 0;
}

void IVIEW_ForgetPictures(ImageView *view) {
    if (view->pixmap_shared) {
        view->pixmap = 0;  // freed with the document's pixels
        view->pixmap_shared = 0;
    }
    IVIEW_FreePictures(view);
}

void IVIEW_Paint(ImageView *view, const RECT *rect) {
    ImageDocument *doc = view->document;
    if (!doc || !rect) return;
    // Another view is still building the shared picture (also when this
    // one has just found it).
    auto borrowed_unfinished = [&] {
        return view->pixmap && view->pixmap_shared && view->pixmap == doc->shared_pixmap &&
               !view->image && !doc->final && doc->depth != 1;
    };
    if (borrowed_unfinished()) return;
    if (!view->image && !view->pixmap) BuildPicture(view, doc, true);
    if (borrowed_unfinished()) return;
    // A page background that was shown while it loaded is finished now.
    if (IVIEW_IsBackground(view) && doc->final && view->image) BuildPicture(view, doc, true);

    Display *display = IVIEW_Display(view);
    if (!view->target || !display) return;
    Window window = view->target->window;
    if (!window && view->target->widget) window = XtWindow(view->target->widget);
    if (!window) return;

    int tw, th;
    IVIEW_TargetSize(view, &tw, &th);
    RECT image_rect;
    RECT_SetBounds(&image_rect, 0, 0, tw, th);
    if (IVIEW_IsEmbedded(view)) RECT_Offset(&image_rect, view->geometry.left, view->geometry.top);
    RECT_Offset(&image_rect, -view->scroll_x, -view->scroll_y);
    view->image_rect = image_rect;
    const bool background = IVIEW_IsBackground(view);
    RECT part;
    if (!RECT_Intersect(&image_rect, rect, &part) && !background) return;

    if (background) {
        if (doc->state == IMAGE_STATE_COMPLETE) TileRect(view, rect, window);
        return;
    }
    if (!doc->rows || (!view->pixmap && !view->image) || !view->draw_gc) return;
    const int w = part.right - part.left, h = part.bottom - part.top;
    if (view->mask_bitmap) {
        if (view->area) {
            // Transparent pixels show the area's own background.
            XClearArea(display, window, part.left, part.top, unsigned(w), unsigned(h), False);
        } else if (view->host && view->host->RequestBackground) {
            view->host->RequestBackground(view->host_context, view->object, 0, &part);
        }
        XSetClipMask(display, view->draw_gc, view->mask_bitmap);
        XSetClipOrigin(display, view->draw_gc, image_rect.left, image_rect.top);
    }
    const int sx = part.left - image_rect.left, sy = part.top - image_rect.top;
    if (view->pixmap) {
        XCopyArea(display, view->pixmap, window, view->draw_gc, sx, sy, unsigned(w), unsigned(h),
                  part.left, part.top);
    } else if (view->image->height >= th) {
        XPutImage(display, window, view->draw_gc, view->image, sx, sy, part.left, part.top,
                  unsigned(w), unsigned(h));
    }
    if (view->mask_bitmap) XSetClipMask(display, view->draw_gc, None);
}

void IVIEW_ShowNewRows(ImageView *view) {
    ImageDocument *doc = view->document;
    if (!doc || !view->active || IVIEW_IsBackground(view) || !IMAGE_Settings()->progressive) return;
    if (!view->target) return;
    IVIEW_BuildPixmap(view, doc);
    RECT rect;
    if (view->area) {
        // Own widgets paint in the drawing area's coordinates.
        RECT_SetBounds(&rect, 0, 0, view->view_width, view->view_height);
    } else {
        rect = view->view_rect;
    }
    IVIEW_Paint(view, &rect);
}
