// The PostScript print device. Output errors are not reported here: the
// print job guards its pipe and learns of a broken one there.
#include "print/ps_device.h"

#include <cstdlib>
#include <cstring>

#include "include/api_ids.h"
#include "print/fonts.h"
#include "runtime/mem.h"
#include "runtime/str.h"

// Draws by appending PostScript text to the FILE held in a PS_Device, which callers pass back to
// the functions in this positional table as a void pointer. PS_InitDevice has to run first, and
// PS_WriteProlog has to reach the stream before any drawing, since the output uses names such as
// pushcliprectangle that PostScript itself does not define. Positions are shifted by the device
// origin, which PS_Translate moves. Fonts come from PS_GetFont and stay on the device's list until
// PS_FreeFonts. Functions return 1 on success and otherwise an error code; of those that write,
// only PS_WriteProlog checks its output.
const PrintDevice PS_DeviceTable = {
    PS_GetResolution, PS_Translate,     PS_PushClipRectangle, PS_PopClipRectangle,
    PS_GetFont,       PS_TextExtent,    PS_GetFontMetrics,    PS_DrawText,
    PS_DrawPolyline,  PS_DrawRectangle, PS_FillPolygon,       PS_GetCapabilities,
    PS_DrawImage,     PS_DrawEllipse,   PS_FillEllipse,       PS_Reserved15,
};

namespace {

// PostScript strings hold at most this many bytes.
const size_t PS_STRING_MAX = 65535;

PS_Device *deviceOf(void *device) { return (PS_Device *)device; }

// The origin is added at the moment a line is written, so a later PS_Translate does not move what
// is already on the page.
long px(const PS_Device *d, long x) { return x + d->originX; }
long py(const PS_Device *d, long y) { return y + d->originY; }

// PostScript takes colour components from 0 to 1, so a component of 51 is written as 0.200 and 255
// as 1.000.
void writeColor(PS_Device *d, const PS_Color *c) {
    fprintf(d->out, "%.3f %.3f %.3f setrgbcolor\n", c->red / 255.0, c->green / 255.0,
            c->blue / 255.0);
}

// Reads points[0] unconditionally, so count must be at least 1; drawPath ensures this with its
// minimum of 2 or 3 points.
void writePath(PS_Device *d, const PS_Point *points, int32_t count) {
    fprintf(d->out, "newpath %ld %ld M\n", px(d, points[0].x), py(d, points[0].y));
    for (int32_t i = 1; i < count; i++)
        fprintf(d->out, "        %ld %ld L\n", px(d, points[i].x), py(d, points[i].y));
}

// Hex digits of image data, 78 to a line.
struct HexLine {
    FILE *out;
    // Holds 78 digits plus the newline that hexFlush appends, 79 bytes at the most.
    char digits[80];
    int count;
};

// Has to run after the last hexByte and before other text goes to the same stream; otherwise the
// buffered digits are lost or land after that text. An empty buffer writes nothing, so a second
// call adds no blank line.
void hexFlush(HexLine *h) {
    if (h->count == 0) return;
    h->digits[h->count++] = '\n';
    fwrite(h->digits, 1, (size_t)h->count, h->out);
    h->count = 0;
}

void hexByte(HexLine *h, uint8_t byte) {
    static const char digits[] = "0123456789abcdef";
    h->digits[h->count++] = digits[byte >> 4];
    h->digits[h->count++] = digits[byte & 15];
    // Digits arrive in pairs, so the test first holds at 78 digits, which is 39 bytes of data, and
    // leaves room for the newline.
    if (h->count > 77) hexFlush(h);
}

// The image-data buffer size: a whole row when a string can hold it, else
// the largest piece that divides the row evenly, so that every read of the
// buffer stays within the image data.
size_t pieceSize(size_t rowBytes) {
    if (rowBytes <= PS_STRING_MAX) return rowBytes;
    // Starts at the smallest number of parts that could fit and goes up to the first that divides
    // evenly. For 90003 bytes it starts at 2, which leaves a remainder, and then 3 gives pieces of
    // 30001. A prime length ends with pieces of one byte.
    for (size_t parts = (rowBytes + PS_STRING_MAX - 1) / PS_STRING_MAX; parts <= rowBytes; parts++)
        if (rowBytes % parts == 0) return rowBytes / parts;
    return 1;
}

// The hex digits follow dopic directly in the stream, three bytes a pixel, so nothing else may be
// printed between them. src must already be clipped to the image, because the pixel pointer is not
// checked here.
void writeRgbImage(PS_Device *d, const PS_ImageData *data, const RECT &src) {
    int32_t w = src.right - src.left, h = src.bottom - src.top;
    fprintf(d->out, "/w %d def\n/h %d def\ndopic\n", w, h);
    HexLine hex{d->out, {}, 0};
    // Rows are taken to be packed, with no padding at the end; the offset of src.left is likewise
    // three bytes a pixel.
    size_t stride = (size_t)data->width * 3;
    for (int32_t y = src.top; y < src.bottom; y++) {
        const uint8_t *p = data->pixels + (size_t)y * stride + (size_t)src.left * 3;
        for (int32_t x = 0; x < w; x++, p += 3) {
            // Rows hold blue, green, red.
            hexByte(&hex, p[2]);
            hexByte(&hex, p[1]);
            hexByte(&hex, p[0]);
        }
    }
    hexFlush(&hex);
}

// Writes the colormap first and then the rows as run-length coded indexes into it. Needs a
// colormap of 256 entries, all of which are read, and a src already clipped to the image.
void writeMappedImage(PS_Device *d, const PS_ImageData *data, const RECT &src, bool grey) {
    int32_t w = src.right - src.left, h = src.bottom - src.top;
    // Without room for the runs the image is left out before anything of it
    // is written, so the page stays readable.
    uint8_t *runs = (uint8_t *)MEM_Alloc((size_t)w * 2);
    if (!runs) {
        fputs("failed to malloc space for rleline\n", stderr);
        return;
    }
    fprintf(d->out, "/cmap %d string def\ncurrentfile cmap readhexstring\n", grey ? 256 : 768);
    int pending = 0;
    for (int i = 0; i < 256; i++) {
        const PS_XColor &c = data->colormap[i];
        if (grey) {
            // The weights 11, 16 and 5 add up to 32, so shifting by 13 divides by 32 and also
            // takes a 16-bit value down to 8 bits. A grey of 65535 gives 2097120 >> 13 = 255,
            // written as ff.
            fprintf(d->out, "%02x", (11 * c.red + 16 * c.green + 5 * c.blue) >> 13);
            pending += 2;
        } else {
            fprintf(d->out, "%02x%02x%02x", c.red >> 8, c.green >> 8, c.blue >> 8);
            pending += 6;
        }
        // Breaks the line at 72 digits, which is 36 grey entries or 12 colour ones. readhexstring
        // skips the newlines.
        if (pending > 70) {
            fputc('\n', d->out);
            pending = 0;
        }
    }
    if (pending > 0) fputc('\n', d->out);
    // readhexstring leaves the string and a success flag on the stack. Both are dropped, and the
    // bytes stay reachable under the name cmap.
    fputs("pop pop\n", d->out);
    // The negative height in the matrix turns the image over: PostScript's y axis points up, while
    // the rows are sent from the top down. The row data must follow the procedure name directly.
    fprintf(d->out, "%d %d %d\n[%d 0 0 %d 0 %d]\n%s\n", w, h, 8, w, -h, h,
            grey ? "rlebmapimage" : "rlecmapimage");
    HexLine hex{d->out, {}, 0};
    for (int32_t y = src.top; y < src.bottom; y++) {
        const uint8_t *row = data->pixels + (size_t)y * (size_t)data->width + (size_t)src.left;
        // Each row is encoded on its own, so no run crosses from one row into the next.
        size_t n = PRINT_RunLengthEncode(row, (size_t)w, runs);
        for (size_t i = 0; i < n; i++) hexByte(&hex, runs[i]);
        hexFlush(&hex);
    }
    MEM_Free(runs);
}

// Shared by PS_DrawEllipse and PS_FillEllipse. The path is a whole ellipse unless start and end
// give a usable arc. For a rectangle from 0,0 to 100,50 with the origin at 10,10, the centre is
// 60,35 and the radii are 50 and 25.
int writeEllipse(void *device, const PS_Color *color, const RECT *rect, const PS_Point *start,
                 const PS_Point *end, bool fill) {
    PS_Device *d = deviceOf(device);
    if (!d || !color || !rect) return RC_BAD_ARGUMENT;
    long cx = ((long)rect->left + rect->right) / 2 + d->originX;
    long cy = ((long)rect->top + rect->bottom) / 2 + d->originY;
    long rx = ((long)rect->right - rect->left) / 2;
    long ry = ((long)rect->bottom - rect->top) / 2;
    bool arc = false;
    long dx1 = 0, dy1 = 0, dx2 = 0, dy2 = 0;
    if (start && end) {
        // Both the point and the centre include the origin, so it cancels out and leaves the
        // offset from the centre.
        dx1 = px(d, start->x) - cx;
        dy1 = py(d, start->y) - cy;
        dx2 = px(d, end->x) - cx;
        dy2 = py(d, end->y) - cy;
        // A point on the centre has no direction, and two equal points span no arc; either case
        // falls back to the whole ellipse.
        arc = (dx1 != 0 || dy1 != 0) && (dx2 != 0 || dy2 != 0) && (dx1 != dx2 || dy1 != dy2);
    }
    // Each offset is written as dy before dx, the operand order of PostScript's atan.
    if (arc)
        fprintf(d->out, "newpath %ld %ld %ld %ld %ld %ld %ld %ld %s\n", cx, cy, rx, ry, dy1, dx1,
                dy2, dx2, fill ? "pie" : "ellipsepart");
    else fprintf(d->out, "newpath %ld %ld %ld %ld ellipse\n", cx, cy, rx, ry);
    writeColor(d, color);
    fputs(fill ? "fill\n" : "1 setlinewidth stroke\n", d->out);
    return 1;
}

}  // namespace

// Clears the font list without freeing it, so a device that already holds fonts must go through
// PS_FreeFonts first. The stream stays the caller's to close.
void PS_InitDevice(PS_Device *device, FILE *out) {
    if (!device) return;
    device->out = out;
    device->originX = device->originY = 0;
    device->fonts = nullptr;
}

// Ends the life of each PS_Font that PS_GetFont returned for this device, so callers must drop
// those pointers. Only the PS_Font records are freed, not the font information they point to.
void PS_FreeFonts(PS_Device *device) {
    if (!device) return;
    for (PS_Font *f = device->fonts; f;) {
        // The link is read before its node is freed.
        PS_Font *next = f->next;
        MEM_Free(f);
        f = next;
    }
    // With the list empty again, a second call does nothing and the device can go on to load
    // fonts.
    device->fonts = nullptr;
}

int PS_WriteProlog(FILE *out) {
    if (!out) return RC_FAIL;
    // The prolog text comes first because the font lines after it use latin1font. Fonts are listed
    // as they stand at this call, so one loaded later gets no such line.
    if (fputs(PS_PrologText, out) < 0) return RC_FAIL;
    // Fonts loaded from metrics files print Latin-1 like the built-in ones.
    for (int i = 0; const char *name = PRINT_LoadedFontName(i); i++)
        if (fprintf(out, "/%s latin1font\n", name) < 0) return RC_FAIL;
    return 1;
}

int PS_GetResolution(void *device, PS_Size *resolution) {
    if (!device || !resolution) return RC_BAD_ARGUMENT;
    // Matches PostScript's default user space of 72 units to the inch.
    resolution->width = 72;
    resolution->height = 72;
    return 1;
}

// Offsets add up: moving by 10 and then by 5 leaves the origin at 15. Nothing is written to the
// stream, so a move back takes the opposite offset.
int PS_Translate(void *device, int32_t dx, int32_t dy) {
    PS_Device *d = deviceOf(device);
    if (!d) return RC_BAD_ARGUMENT;
    d->originX += dx;
    d->originY += dy;
    return 1;
}

// Each push needs a matching PS_PopClipRectangle. The rectangle is fixed with the origin of this
// moment, and a later PS_Translate does not move it.
int PS_PushClipRectangle(void *device, const RECT *rect) {
    PS_Device *d = deviceOf(device);
    if (!d || !rect) return RC_BAD_ARGUMENT;
    fprintf(d->out, "%ld %ld %ld %ld pushcliprectangle\n", px(d, rect->left), py(d, rect->top),
            px(d, rect->right), py(d, rect->bottom));
    return 1;
}

int PS_PopClipRectangle(void *device) {
    PS_Device *d = deviceOf(device);
    if (!d) return RC_BAD_ARGUMENT;
    fputs("popcliprectangle\n", d->out);
    return 1;
}

// Looks for a font of the same style, size and face on the device's list and adds one if there is
// none. The device owns the result, so the caller must not free it. Once the arguments pass, a
// failure leaves the caller's pointer null.
int PS_GetFont(void *device, uint32_t style, const char *face, int32_t size, PS_Font **font) {
    PS_Device *d = deviceOf(device);
    if (!d || !font) return RC_BAD_ARGUMENT;
    *font = nullptr;
    char faceCopy[100];
    // Faces are compared as cut to 99 characters, and a null face counts as an empty one.
    snprintf(faceCopy, sizeof faceCopy, "%s", face ? face : "");
    for (PS_Font *f = d->fonts; f; f = f->next) {
        if (f->style == style && f->size == size && STR_CaseCompare(f->face, faceCopy) == 0) {
            *font = f;
            return 1;
        }
    }
    // Reached only when the list has no match; a result other than 1 is passed on to the caller as
    // it is.
    int loaded = PRINT_LoadBuiltinFonts();
    if (loaded != 1) return loaded;
    PS_Font *f = (PS_Font *)MEM_Calloc(1, sizeof(PS_Font));
    if (!f) return RC_LOW_MEMORY;
    char name[PRINT_FONT_NAME_SIZE];
    AFM_FontInfo *afm = nullptr;
    // If no font fits the face, a built-in one chosen by style stands in. It is still listed under
    // the requested face, so the next request finds it at once.
    if (!PRINT_FindFont(style, face, name, &afm)) PRINT_BuiltinFont(style, name, &afm);
    f->style = style;
    f->size = size;
    // Copies as many bytes as the face field holds, so faceCopy must not be made smaller than that
    // field.
    memcpy(f->face, faceCopy, sizeof f->face);
    snprintf(f->name, sizeof f->name, "%s", name);
    f->afm = afm;
    PRINT_FontMetrics(afm, size, &f->metrics);
    // The font is linked in only after it is filled, so the list never holds a half-built entry.
    f->next = d->fonts;
    d->fonts = f;
    *font = f;
    return 1;
}

int PS_TextExtent(void *device, PS_Font *font, const char *text, int32_t length, PS_Size *extent) {
    if (!device || !font || !extent) return RC_BAD_ARGUMENT;
    return PRINT_TextExtent(font->afm, font->size, text, length, extent);
}

int PS_GetFontMetrics(void *device, PS_Font *font, PS_Metrics *metrics) {
    if (!device || !font || !metrics) return RC_BAD_ARGUMENT;
    *metrics = font->metrics;
    return 1;
}

// Makes text fit between the parentheses of a PostScript string, where a stray parenthesis or
// backslash would change where the string ends or what it holds. The three bytes a(b become the
// four a\(b. The caller frees the result with MEM_Free and gets null when memory runs out.
char *PRINT_EscapeString(const char *text, size_t length) {
    // In the worst case each byte gains a backslash; the extra byte is for the terminator.
    char *out = (char *)MEM_Alloc(length * 2 + 1);
    if (!out) return nullptr;
    char *o = out;
    for (size_t i = 0; i < length; i++) {
        char c = text[i];
        switch (c) {
        case '\b':
            *o++ = '\\';
            *o++ = 'b';
            break;
        case '\t':
            *o++ = '\\';
            *o++ = 't';
            break;
        case '\n':
            *o++ = '\\';
            *o++ = 'n';
            break;
        case '\f':
            *o++ = '\\';
            *o++ = 'f';
            break;
        case '\r':
            *o++ = '\\';
            *o++ = 'r';
            break;
        case '(':
        case ')':
        case '\\':
            *o++ = '\\';
            *o++ = c;
            break;
        default:
            *o++ = c;
            break;
        }
    }
    *o = '\0';
    return out;
}

int PS_DrawText(void *device, uint32_t flags, PS_Font *font, const PS_Color *color,
                const void *reserved, const char *text, int32_t length, const PS_Point *point,
                const RECT *clip) {
    PS_Device *d = deviceOf(device);
    if (!d) return RC_BAD_ARGUMENT;
    // Empty text succeeds before the font, colour and point are checked, so those may be null
    // here.
    if (!text || length <= 0 || !text[0]) return 1;
    if (!font || !color || !point) return RC_BAD_ARGUMENT;
    // Escaping comes before the first write, so running out of memory leaves no half-written text
    // or unmatched clip.
    char *escaped = PRINT_EscapeString(text, (size_t)length);
    if (!escaped) return RC_LOW_MEMORY;
    long baseline;
    // Turns the point into a baseline, with y growing downwards. For y 100, ascent 9 and descent
    // 3, bottom alignment gives 97, baseline alignment 100 and the default top alignment 109.
    // Bottom wins if both flags are set.
    if (flags & PS_TEXT_BOTTOM) baseline = (long)point->y - font->metrics.descent;
    else if (flags & PS_TEXT_BASELINE) baseline = point->y;
    else baseline = (long)point->y + font->metrics.ascent;
    const char *show = (flags & PS_TEXT_RIGHT)    ? "myshowtextright"
                       : (flags & PS_TEXT_CENTER) ? "myshowtextcenter"
                                                  : "myshowtextleft";
    if (clip) PS_PushClipRectangle(d, clip);
    const char *name = PRINT_FontName(font->afm);
    fprintf(d->out, " /%s findfont ", name ? name : font->name);
    fprintf(d->out, " %d scalefont setfont ", font->size);
    writeColor(d, color);
    fprintf(d->out, " %ld %ld (", px(d, point->x), py(d, baseline));
    fputs(escaped, d->out);
    fprintf(d->out, ") %s\n", show);
    if (clip) fputs("popcliprectangle\n", d->out);
    MEM_Free(escaped);
    return 1;
}

// A path through the points, then `paint`; fewer than `fewest` points draw
// nothing.
static int drawPath(void *device, const PS_Color *color, const PS_Point *points, int32_t count,
                    int32_t fewest, const char *paint) {
    PS_Device *d = deviceOf(device);
    if (!d) return RC_BAD_ARGUMENT;
    // Tested before the pointers, so a path that is too short succeeds even with null points or
    // colour.
    if (count < fewest) return 1;
    if (!color || !points) return RC_BAD_ARGUMENT;
    writeColor(d, color);
    writePath(d, points, count);
    fputs(paint, d->out);
    return 1;
}

int PS_DrawPolyline(void *device, const PS_Color *color, const PS_Point *points, int32_t count) {
    return drawPath(device, color, points, count, 2, "        1 setlinewidth stroke\n");
}

int PS_FillPolygon(void *device, const PS_Color *color, const PS_Point *points, int32_t count) {
    return drawPath(device, color, points, count, 3, "        closepath fill\n");
}

int PS_DrawRectangle(void *device, uint32_t flags, const PS_Color *color, const RECT *rect,
                     const PS_Point *radii) {
    PS_Device *d = deviceOf(device);
    if (!d || !color || !rect) return RC_BAD_ARGUMENT;
    writeColor(d, color);
    // The radii are lengths, not positions, so they are written without the origin. Without radii
    // the flag is ignored and the corners are square.
    if ((flags & PS_RECT_ROUNDED) && radii)
        fprintf(d->out, "%ld %ld %ld %ld %ld %ld roundedrectangle\n", (long)radii->x,
                (long)radii->y, px(d, rect->left), py(d, rect->top), px(d, rect->right),
                py(d, rect->bottom));
    else
        fprintf(d->out, "%ld %ld %ld %ld rectangle\n", px(d, rect->left), py(d, rect->top),
                px(d, rect->right), py(d, rect->bottom));
    return 1;
}

// Reports the same bit that PS_DrawImage requires in an image's own capabilities.
int PS_GetCapabilities(void *device, uint32_t *capabilities) {
    if (!device || !capabilities) return RC_BAD_ARGUMENT;
    *capabilities = PS_CAN_DRAW_IMAGES;
    return 1;
}

// Codes a row as repeat runs, a byte of count - 1 and the value, and literal runs, a byte of count
// + 127 and the bytes themselves. The row 1 2 2 2 becomes 129 1 2 1 2. out must hold twice the row
// length, since a lone byte takes two.
size_t PRINT_RunLengthEncode(const uint8_t *row, size_t length, uint8_t *out) {
    size_t written = 0;
    uint8_t run[128];
    size_t n = 0;          // bytes in the run
    bool literal = false;  // else a repeat run of run[0]
    auto emit = [&]() {
        if (n == 0) return;
        if (literal) {
            out[written++] = (uint8_t)(n + 127);
            memcpy(out + written, run, n);
            written += n;
        } else {
            out[written++] = (uint8_t)(n - 1);
            out[written++] = run[0];
        }
        n = 0;
        literal = false;
    };
    for (size_t i = 0; i < length; i++) {
        uint8_t c = row[i];
        if (n == 0) {
            run[n++] = c;
            literal = false;
        } else if (!literal) {
            if (c == run[0]) {
                n++;
            } else if (n == 1) {
                // A lone byte followed by a different one becomes the start of a literal run.
                literal = true;
                run[n++] = c;
            } else {
                emit();
                run[n++] = c;
            }
        } else {
            if (c != run[n - 1]) {
                run[n++] = c;
            } else if (n == 1) {
                literal = false;
                n++;
            } else {
                // A byte equal to the one before it ends the literal run and may start a repeat.
                // The earlier of the two has already gone out with the literal.
                emit();
                run[n++] = c;
            }
        }
        // At 128 the control byte reaches its limit, 127 for a repeat and 255 for a literal, and
        // the run buffer is full.
        if (n == 128) emit();
    }
    emit();
    return written;
}

int PS_DrawImage(void *device, const void *reserved, const RECT *source, const RECT *destination,
                 const PS_Image *image) {
    PS_Device *d = deviceOf(device);
    if (!d || !image || !source || !destination || !image->data ||
        !(image->capabilities & PS_CAN_DRAW_IMAGES))
        return RC_BAD_ARGUMENT;
    const PS_ImageData *data = image->data;
    if (!data->pixels) return RC_FAIL;
    // Depth 8 means one colormap index a pixel. Other depths except 1 are read as three bytes a
    // pixel.
    if (data->depth == 8 && !data->colormap) return RC_BAD_ARGUMENT;
    if (data->colorCount == 0) fputs("Error num colors is zero.\n", stderr);

    // Only pixels that exist are read, whatever rectangle the caller asks.
    RECT src = *source;
    if (src.left < 0) src.left = 0;
    if (src.top < 0) src.top = 0;
    if (src.right > data->width) src.right = data->width;
    if (src.bottom > data->height) src.bottom = data->height;
    bool empty = src.right <= src.left || src.bottom <= src.top;

    fprintf(d->out, "\n%% Print the Image...\n");
    // Sets the current point at the destination's lower left corner; the translate below takes the
    // image's position from it.
    fprintf(d->out, "newpath %ld %ld M\n", px(d, destination->left), py(d, destination->bottom));
    if (data->depth != 1 && !empty) {
        int32_t w = src.right - src.left;
        bool mapped = data->depth == 8;
        // A mapped image counts as grey only if all 256 entries have equal red, green and blue,
        // whether or not the pixels use them.
        bool grey = mapped;
        for (int i = 0; grey && i < 256; i++) {
            const PS_XColor &c = data->colormap[i];
            grey = c.red == c.green && c.green == c.blue;
        }
        size_t rowBytes = grey ? (size_t)w : (size_t)w * 3;
        // The dictionary keeps pix and the other names defined for the image out of the rest of
        // the page. It and the gsave are closed after the data, even when writeMappedImage writes
        // nothing.
        fprintf(d->out, "20 dict begin\n/pix %zu string def\n", pieceSize(rowBytes));
        fprintf(d->out, "gsave currentpoint translate %d %d scale\n",
                destination->right - destination->left, destination->bottom - destination->top);
        if (mapped) writeMappedImage(d, data, src, grey);
        else writeRgbImage(d, data, src);
        fputs("end\ngrestore\n", d->out);
    }
    fprintf(d->out, "\n %% End of Image \n");
    return 1;
}

int PS_DrawEllipse(void *device, const PS_Color *color, const RECT *rect, const PS_Point *start,
                   const PS_Point *end) {
    return writeEllipse(device, color, rect, start, end, false);
}

int PS_FillEllipse(void *device, const PS_Color *color, const RECT *rect, const PS_Point *start,
                   const PS_Point *end) {
    return writeEllipse(device, color, rect, start, end, true);
}

// Fills the last slot of the device table and reports success without touching the device.
int PS_Reserved15(void *device) { return 1; }
