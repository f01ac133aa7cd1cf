// The GIF decoder. It never waits: each field it reads may be cut at any byte
// and is resumed when the next block arrives; codes are taken bit by bit
// straight from the network block.
#include "media/image/gif_decoder.h"

#include <algorithm>
#include <cstring>

#include "media/image/image_document.h"
#include "media/image/image_rows.h"
#include "runtime/mem.h"

// ---- Field readers

// Gathers up to n - total bytes of a field into `dest`. 1 when the field is
// complete, else the input's end flag: at the end of the data a short field
// counts as complete, its missing bytes zero.
static int GIF_ReadBytes(GifInput *in, GifPartial *partial, uint8_t *dest, int n) {
    const size_t avail = in->length - in->position;
    const size_t want = size_t(n - partial->total);
    const size_t take = std::min(avail, want);
    if (take) std::memcpy(dest + partial->total, in->data + in->position, take);
    in->position += take;
    partial->total += int(take);
    if (partial->total < n) {
        if (!in->end) return 0;
        std::memset(dest + partial->total, 0, size_t(n - partial->total));
    }
    partial->total = 0;
    partial->in_block = 0;
    return 1;
}

static int GIF_ReadByte(GifInput *in, GifPartial *partial, uint8_t *byte) {
    if (in->position >= in->length) return 0;
    return GIF_ReadBytes(in, partial, byte, 1);
}

// One data sub-block into the field buffer: its length (0 for the
// terminator), -1 when the input ran out (the next call resumes inside it);
// at the end of the data, the bytes obtained.
static int GIF_ReadSubBlock(GifInput *in, GifPartial *partial, uint8_t *dest) {
    if (!partial->in_block) {
        if (in->position >= in->length) return in->end ? 0 : -1;
        partial->count = in->data[in->position++];
        partial->total = 0;
        if (partial->count == 0) return 0;
        partial->in_block = 1;
    }
    const int had = partial->total;
    const size_t avail = in->length - in->position;
    const size_t take = std::min(avail, size_t(partial->count - had));
    if (take) std::memcpy(dest + had, in->data + in->position, take);
    in->position += take;
    partial->total += int(take);
    if (partial->total < partial->count && !in->end) return -1;
    const int got = partial->total;
    partial->total = 0;
    partial->in_block = 0;
    return got;
}

// Reads an extension's sub-blocks up to its terminator: 1 when all are read,
// 0 when more data is needed. A Graphic Control block may set the
// transparent index.
static int GIF_ReadExtension(GifInput *in, GifDecoder *d) {
    for (;;) {
        const int n = GIF_ReadSubBlock(in, &d->partial, d->field);
        if (n < 0) return 0;
        if (n == 0) return 1;
        if (d->extension_label == 249 && !d->gce_seen) {
            d->gce_seen = 1;
            if (n >= 4 && (d->field[0] & 1)) d->transparent = d->field[3];
        }
    }
}

// ---- Palette and buffers

static void GIF_SetPalette(GifDecoder *d, int entries, const uint8_t *table) {
    std::memset(d->palette, 0, sizeof d->palette);
    entries = std::min(entries, 256);
    std::memcpy(d->palette, table, size_t(entries) * 3);
    d->palette_entries = entries;
}

static void GIF_FillColorMap(GifDecoder *d) {
    if (!d->colour_map) return;
    for (int i = 0; i < 256; ++i) {
        XColor &c = d->colour_map[i];
        c.pixel = static_cast<unsigned long>(i);
        c.red = static_cast<unsigned short>(d->palette[3 * i] * 257);
        c.green = static_cast<unsigned short>(d->palette[3 * i + 1] * 257);
        c.blue = static_cast<unsigned short>(d->palette[3 * i + 2] * 257);
        c.flags = DoRed | DoGreen | DoBlue;
        c.pad = 0;
    }
}

// Zeroed rows (and a zeroed mask when there is a transparent index); 1 when
// the rows were allocated. A mask that cannot be had is simply absent. With
// `mapped`, a large image's rows get a mapping of their own (IMAGE_AllocRows,
// its length in *mapped).
static int GIF_AllocRows(uint8_t **rows, int width, int height, int *row_length, int transparent,
                         uint8_t **mask, size_t *mapped) {
    if (mapped) *rows = IMAGE_AllocRows(size_t(width) * size_t(height), mapped);
    else *rows = static_cast<uint8_t *>(MEM_Calloc(size_t(width) * size_t(height), 1));
    if (!*rows) return 0;
    *row_length = width;
    if (mask) {
        *mask = transparent == -1
                    ? nullptr
                    : static_cast<uint8_t *>(MEM_Calloc((size_t(width) + 7) / 8, size_t(height)));
    }
    return 1;
}

void GIF_FreeWork(GifDecoder *d) {
    MEM_Free(d->stack);
    MEM_Free(d->prefix);
    MEM_Free(d->suffix);
    MEM_Free(d->lengths);
    MEM_Free(d->heads);
    d->heads = nullptr;
    MEM_Free(d->index_rows);
    d->stack = nullptr;
    d->prefix = d->suffix = d->lengths = nullptr;
    d->index_rows = nullptr;
    d->stack_top = 0;
    IMAGE_DitherFree(&d->errors);
}

// ---- Colour mapping

uint8_t GIF_NearestCubePixel(const GifDecoder *d, int, const uint8_t *rgb) {
    return IMAGE_NearestPixel(&d->cube, rgb[0], rgb[1], rgb[2]);
}

namespace {

// What the diffusion makes of a sum t in one primary: its level, and the
// shares of its error for below left, below, below right and the next
// pixel. Looked up for the sums that occur (errors stay within a few steps
// of 0-255), worked out for any other.
struct PrimaryLevels {
    enum { kLow = -768, kSpan = 2048 };
    struct Share {
        int16_t below_left, below, corner, right;
        uint8_t level;
    };
    // All zero until first used: no code runs at start to set it up.
    bool made;
    int32_t half, step, top;
    Share share[kSpan];

    void Use(const ImageCube &cube, int c) {
        if (made && half == cube.half[c] && step == cube.step[c] && top == cube.top[c]) return;
        made = true;
        half = cube.half[c];
        step = cube.step[c];
        top = cube.top[c];
        for (int i = 0; i < kSpan; ++i) share[i] = Work(kLow + i);
    }

    Share Work(int32_t t) const {
        int32_t l = (t + half) / step;
        l = l < 0 ? 0 : l > top ? top : l;
        const int32_t d = t - l * step;
        return Share{int16_t((3 * d) / 16), int16_t((5 * d) / 16), int16_t(d / 16),
                     int16_t(d - (9 * d) / 16), uint8_t(l)};
    }
};

// Made for the display's cube once, not for every batch of rows.
PrimaryLevels g_levels[3];

}  // namespace

int GIF_DitherRows(const uint8_t *index_rows, uint8_t *rows, GifDecoder *d, int first, int last) {
    const size_t width = size_t(d->width);
    for (int c = 0; c < 3; ++c) g_levels[c].Use(d->cube, c);
    const PrimaryLevels &red = g_levels[0], &green = g_levels[1], &blue = g_levels[2];
    const int32_t green_stride = d->cube.levels[2];
    const int32_t red_stride = d->cube.levels[1] * green_stride;
    const int32_t *pixels = d->cube.pixels;
    const uint8_t *palette = d->palette;
    // Entry k + 1 of an error row belongs to column k.
    int32_t *er = d->errors.errors[0] + 1, *eg = d->errors.errors[1] + 1,
            *eb = d->errors.errors[2] + 1;
    for (int y = first + 1; y <= last; ++y) {
        const uint8_t *src = index_rows + size_t(y) * width;
        uint8_t *out = rows + size_t(y) * width;
        int32_t right_r = 0, right_g = 0, right_b = 0;
        int32_t corner_r = 0, corner_g = 0, corner_b = 0;
        for (size_t x = 0; x < width; ++x) {
            const uint8_t *p = palette + 3 * src[x];
            // One primary: the sum with the errors from the left and above,
            // its level, and the error shared out to the right and below.
            auto diffuse = [](const PrimaryLevels &primary, int32_t *e, int32_t value,
                              int32_t &right, int32_t &corner) {
                const int32_t t = right + e[0] + value;
                const uint32_t at = uint32_t(t - PrimaryLevels::kLow);
                const PrimaryLevels::Share share =
                    at < uint32_t(PrimaryLevels::kSpan) ? primary.share[at] : primary.Work(t);
                e[-1] += share.below_left;
                e[0] = share.below + corner;
                corner = share.corner;
                right = share.right;
                return int(share.level);
            };
            const int r = diffuse(red, er + x, p[0], right_r, corner_r);
            const int g = diffuse(green, eg + x, p[1], right_g, corner_g);
            const int b = diffuse(blue, eb + x, p[2], right_b, corner_b);
            out[x] = uint8_t(pixels[r * red_stride + g * green_stride + b]);
        }
        d->errors.right[0] = right_r;
        d->errors.right[1] = right_g;
        d->errors.right[2] = right_b;
        d->errors.corner[0] = corner_r;
        d->errors.corner[1] = corner_g;
        d->errors.corner[2] = corner_b;
    }
    return 0;
}

// ---- LZW

static void GIF_LZWInit(GifDecoder *d, int min_size) {
    d->min_code_size = min_size;
    d->bits = 0;
    d->bit_count = 0;
    d->block_left = 0;
    d->lzw_done = 0;
    d->lzw_skip = 0;
    d->fresh = 1;
    d->after_clear = 0;
    d->stack_top = 0;
    d->old_code = -99;
    if (min_size >= 12) return;  // such a stream yields no pixels
    d->clear_code = 1 << min_size;
    d->end_code = d->clear_code + 1;
    d->code_size = min_size + 1;
    d->code_limit = 2 * d->clear_code;
    d->next_free = d->clear_code + 2;
}

// The next code, least significant bit first, or -1 when the input ran out
// or the image's data has ended.
static inline int GIF_LZWGetCode(GifInput *in, GifDecoder *d) {
    while (d->bit_count < d->code_size) {
        if (d->lzw_done || in->position >= in->length) return -1;
        const uint8_t byte = in->data[in->position++];
        if (d->block_left == 0) {
            if (byte == 0) {
                d->lzw_done = 1;
                return -1;
            }
            d->block_left = byte;
            continue;
        }
        d->bits |= uint64_t(byte) << d->bit_count;
        d->bit_count += 8;
        --d->block_left;
    }
    const int code = int(d->bits & ((1u << d->code_size) - 1));
    d->bits >>= d->code_size;
    d->bit_count -= d->code_size;
    return code;
}

// After the end code: consume the image's remaining sub-blocks. Once the
// terminator is read no code follows, so the bytes after the image are never
// taken for pixels.
static void GIF_LZWSkip(GifInput *in, GifDecoder *d) {
    while (!d->lzw_done) {
        const size_t avail = in->length - in->position;
        if (d->block_left > 0) {
            const size_t take = std::min(avail, size_t(d->block_left));
            in->position += take;
            d->block_left -= int(take);
            if (d->block_left > 0) return;
            continue;
        }
        if (avail == 0) return;
        const int n = in->data[in->position++];
        if (n == 0) {
            d->lzw_done = 1;
            d->bit_count = 0;
            d->bits = 0;
        } else {
            d->block_left = n;
        }
    }
}

// The length and head of the new string `code`: the old code's string and
// the character c.
static inline void GIF_NoteString(GifDecoder *d, int code, int old_code, int c) {
    if (!d->heads) return;
    const int n = d->lengths[old_code];
    d->lengths[code] = uint16_t(n + 1);
    d->heads[code] =
        n < 8 ? d->heads[old_code] | uint64_t(uint8_t(c)) << (8 * n) : d->heads[old_code];
}

static void GIF_LZWReset(GifDecoder *d) {
    for (int i = 0; i < GIF_TABLE_SIZE; ++i) {
        d->prefix[i] = 0;
        d->suffix[i] = i < d->clear_code ? uint16_t(i) : 0;
    }
    if (d->heads)
        for (int i = 0; i < d->clear_code && i < GIF_TABLE_SIZE; ++i) {
            d->lengths[i] = 1;
            d->heads[i] = uint8_t(i);
        }
    d->tangled = 0;
    d->code_size = d->min_code_size + 1;
    d->code_limit = 2 * d->clear_code;
    d->next_free = d->clear_code + 2;
    d->stack_top = 0;
}

// Reads codes until one yields a pixel: the pixel, -1 when more data is
// needed, -2 for a stream that cannot yield pixels.
static int GIF_LZWDecode(GifInput *in, GifDecoder *d) {
    if (d->min_code_size >= 12) return -2;
    for (;;) {
        int code;
        if (d->lzw_skip) {
            GIF_LZWSkip(in, d);
            if (!d->lzw_done) return -1;
            d->lzw_skip = 0;
            return -1;
        }
        if (d->fresh) {
            d->fresh = 0;
            code = d->clear_code;
        } else if (d->after_clear) {
            code = GIF_LZWGetCode(in, d);
            if (code < 0) {
                d->old_code = -1;
                return -1;
            }
            if (code == d->clear_code) continue;
            d->after_clear = 0;
            if (code > d->clear_code) d->tangled = 1;
            d->first_code = d->old_code = code;
            return code;
        } else {
            code = GIF_LZWGetCode(in, d);
            if (code < 0) return -1;
        }
        if (code == d->clear_code) {
            GIF_LZWReset(d);
            d->after_clear = 1;
            continue;
        }
        if (code == d->end_code) {
            d->lzw_skip = 1;
            continue;
        }
        // Expand onto the stack; corrupt data may loop or overflow, which
        // ends the expansion early.
        const int in_code = code;
        uint16_t *stack = d->stack;
        int top = 0;
        if (code > d->next_free) d->tangled = 1;
        if (code >= d->next_free) {
            stack[top++] = uint16_t(d->first_code);
            code = d->old_code;
        }
        bool cut = false;
        while (code >= d->clear_code) {
            if (top >= GIF_STACK_SIZE - 1) {
                cut = true;
                break;
            }
            stack[top++] = d->suffix[code];
            if (d->prefix[code] == code) {
                cut = true;
                break;
            }
            code = d->prefix[code];
        }
        if (cut) {
            d->tangled = 1;
            d->old_code = in_code;
            d->stack_top = top;
            return code;
        }
        d->first_code = d->suffix[code];
        stack[top++] = uint16_t(d->first_code);
        if (d->next_free < GIF_TABLE_SIZE) {
            GIF_NoteString(d, d->next_free, d->old_code, d->first_code);
            d->prefix[d->next_free] = uint16_t(d->old_code);
            d->suffix[d->next_free] = uint16_t(d->first_code);
            ++d->next_free;
            if (d->next_free >= d->code_limit && d->code_limit < GIF_TABLE_SIZE) {
                d->code_limit *= 2;
                ++d->code_size;
            }
        }
        d->old_code = in_code;
        d->stack_top = top - 1;
        return stack[top - 1];
    }
}

// ---- Row output

static bool GIF_Dithering(const GifDecoder *d) {
    return d->output_mode == GIF_OUTPUT_CUBE && d->dither;
}

// Dithers the rows written since the last dithering, in place, up to
// `high`. Interlaced images are dithered a row at a time as each is
// finished (GIF_FinishRow), so nothing is pending for them.
static void GIF_DitherPending(GifDecoder *d, int high) {
    if (!GIF_Dithering(d) || d->interlaced || high <= d->dithered_to) return;
    GifDitherFn fn = d->dither_rows ? d->dither_rows : GIF_DitherRows;
    fn(d->rows, d->rows, d, d->dithered_to, high);
    d->dithered_to = high;
}

// An interlace pass writes every step-th row, its indexes into the one-row
// buffer: the row is dithered from there into its place as soon as it is
// complete, and a coarse pass copies the dithered row into the rows below
// it up to `last`. So each row is dithered once, in its own pass, in the
// order of the pass, and not again by every later pass; and no second
// image-sized buffer is needed.
static void GIF_DitherInterlacedRow(GifDecoder *d, int last) {
    const size_t width = size_t(d->width);
    uint8_t *row = d->rows + size_t(d->row) * width;
    GifDitherFn fn = d->dither_rows ? d->dither_rows : GIF_DitherRows;
    // Row 0 of the one-row buffer into the image's row.
    fn(d->index_rows, row, d, -1, 0);
    for (int y = d->row + 1; y <= last; ++y) std::memcpy(d->rows + size_t(y) * width, row, width);
}

// Moves to the next interlace pass that has rows in this image; 1 when the
// image is complete.
static int GIF_NextPass(GifDecoder *d) {
    for (;;) {
        if (d->pass_counter >= 3) return 1;
        ++d->pass_counter;
        d->first_pass = 0;
        if (d->pass_counter >= 2) d->row_step /= 2;
        d->row = d->row_step / 2;
        d->copy_span = d->row_step / 2 - 1;
        if (d->row < d->height) return 0;
    }
}

// A row is complete: move on. 1 when every row is written.
static int GIF_FinishRow(GifDecoder *d, uint8_t *out) {
    const size_t width = size_t(d->width);
    if (!d->interlaced) {
        d->last_row = d->row;
        if (++d->row < d->height) return 0;
        GIF_DitherPending(d, d->height - 1);
        d->last_row = d->height;
        return 1;
    }
    int last = d->row;
    if (d->progressive) {
        d->pass = d->pass_counter;
        last = std::min(d->row + d->copy_span, d->height - 1);
    }
    if (d->index_rows) {
        GIF_DitherInterlacedRow(d, last);
    } else if (last > d->row) {
        const uint8_t *src = out + size_t(d->row) * width;
        for (int y = d->row + 1; y <= last; ++y) std::memcpy(out + size_t(y) * width, src, width);
    }
    d->last_row = last;
    d->row += d->row_step;
    if (d->row < d->height) return 0;
    // The pass ends: its rows are dithered already; the next starts afresh.
    if (GIF_Dithering(d)) IMAGE_DitherClear(&d->errors);
    if (GIF_NextPass(d)) {
        d->last_row = d->height;
        return 1;
    }
    return 0;
}

// Eight bytes at p, the first in the low byte, and back.
static inline uint64_t GIF_Load8(const uint8_t *p) {
    uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v |= uint64_t(p[k]) << (8 * k);
    return v;
}

static inline void GIF_Store8(uint8_t *p, uint64_t v) {
    for (int k = 0; k < 8; ++k) p[k] = uint8_t(v >> (8 * k));
}

// The common codes in a tight loop, with the reader and the table in
// locals: a code whose string is made of earlier codes only (so the table
// knows its length and head) and fits in the rest of the row is written
// straight into place, its bits fetched four bytes at a time within a
// sub-block. A string of up to eight characters is one store of its head,
// whose bytes past the string are zero. Past the string the row keeps
// what it held: zeros (or, in the one-row index buffer, bytes of no use
// until the row is rewritten whole), or with `merge` a later interlace
// pass's copy of a coarser row, merged in from `ahead` (the eight bytes
// there, so that no load waits on the store before it). Stops before any
// other code (clear, end, one past the table, a string longer than the
// room left), at the end of the row, and where the input runs out or the
// terminator comes, leaving those to the general path with the reader's
// state as it would have left it. The new column.
template <bool merge>
static int GIF_DecodeRun(GifInput *in, GifDecoder *d, uint8_t *line, int column, int width) {
    const uint8_t *const data = in->data;
    const size_t length = in->length;
    size_t pos = in->position;
    uint64_t bits = d->bits;
    int bit_count = d->bit_count, block_left = d->block_left;
    int code_size = d->code_size, code_limit = d->code_limit, next_free = d->next_free;
    uint32_t mask = (1u << code_size) - 1;
    int old_code = d->old_code, first = d->first_code;
    const int clear = d->clear_code;
    uint16_t *const prefix = d->prefix, *const suffix = d->suffix, *const lengths = d->lengths;
    uint64_t *const heads = d->heads;
    uint64_t ahead = merge && column + 8 <= width ? GIF_Load8(line + column) : 0;
    // The old code's string, carried from one code to the next.
    int old_length = lengths[old_code];
    uint64_t old_head = heads[old_code];
    while (column < width) {
        if (bit_count < code_size) {
            if (block_left >= 4 && length - pos >= 4) {
                const uint64_t word = uint64_t(data[pos]) | uint64_t(data[pos + 1]) << 8 |
                                      uint64_t(data[pos + 2]) << 16 | uint64_t(data[pos + 3]) << 24;
                bits |= word << bit_count;
                bit_count += 32;
                pos += 4;
                block_left -= 4;
            } else {
                bool stop = false;
                while (bit_count < code_size) {
                    if (pos >= length || (block_left == 0 && data[pos] == 0)) {
                        stop = true;
                        break;
                    }
                    if (block_left == 0) {
                        block_left = data[pos++];
                        continue;
                    }
                    bits |= uint64_t(data[pos++]) << bit_count;
                    bit_count += 8;
                    --block_left;
                }
                if (stop) break;
            }
        }
        const int code = int(bits & mask);
        if (code >= clear && (code <= clear + 1 || code > next_free)) break;
        // Below next_free the table holds the code's string; next_free
        // itself is the old code's string and its first character.
        uint64_t head;
        int n;
        if (code < next_free) {
            head = heads[code];
            n = lengths[code];
        } else {
            n = old_length + 1;
            head = old_length < 8 ? old_head | (old_head & 0xff) << (8 * old_length) : old_head;
        }
        if (n > width - column) break;
        bits >>= code_size;
        bit_count -= code_size;
        uint8_t *const at = line + column;
        const int c = int(head & 0xff);
        if (n <= 8 && column + 16 <= width) {
            if (merge) {
                const uint64_t keep = ~uint64_t(0) << (8 * n - 1) << 1;
                GIF_Store8(at, head | (ahead & keep));
                const uint64_t next = GIF_Load8(at + 8);
                ahead = (ahead >> (8 * n - 1) >> 1) | next << (64 - 8 * n);
            } else {
                GIF_Store8(at, head);
            }
        } else {
            // From the end back to the head, which then goes in whole or
            // a character at a time.
            uint8_t *end = at + n;
            int k = code;
            if (code == next_free) {
                *--end = uint8_t(c);
                k = old_code;
            }
            while (end > at + 8) {
                *--end = uint8_t(suffix[k]);
                k = prefix[k];
            }
            for (int i = 0; at + i < end; ++i) at[i] = uint8_t(head >> (8 * i));
            if (merge && column + n + 8 <= width) ahead = GIF_Load8(at + n);
        }
        if (next_free < GIF_TABLE_SIZE) {
            lengths[next_free] = uint16_t(old_length + 1);
            heads[next_free] =
                old_length < 8 ? old_head | uint64_t(c) << (8 * old_length) : old_head;
            prefix[next_free] = uint16_t(old_code);
            suffix[next_free] = uint16_t(c);
            if (++next_free >= code_limit && code_limit < GIF_TABLE_SIZE) {
                code_limit *= 2;
                ++code_size;
                mask = (1u << code_size) - 1;
            }
        }
        first = c;
        old_code = code;
        old_length = n;
        old_head = head;
        column += n;
    }
    in->position = pos;
    d->bits = bits;
    d->bit_count = bit_count;
    d->block_left = block_left;
    d->code_size = code_size;
    d->code_limit = code_limit;
    d->next_free = next_free;
    d->old_code = old_code;
    d->first_code = first;
    return column;
}

// Writes pixels until the input runs out (0) or every row is written (1).
// The expansion of a code waits on the stack; it is written out in one
// go, a row at a time. Codes in the middle of the data are read and
// expanded here with the reader's state in locals; clear and end codes,
// and the codes around them, go through GIF_LZWDecode.
static int GIF_DecodeRows(GifInput *in, GifDecoder *d) {
    uint8_t *out = d->rows;
    // Indexes to be dithered go to the one-row buffer, pixels into place.
    uint8_t *const index_line = d->index_rows;
    const bool raw = d->output_mode == GIF_OUTPUT_INDEX || d->dither;
    const int transparent = d->transparent;
    const int width = d->width;
    const size_t mask_stride = (size_t(width) + 7) / 8;
    uint8_t *line = index_line ? index_line : out + size_t(d->row) * size_t(width);
    uint8_t *mask_line = d->mask ? d->mask + size_t(d->row) * mask_stride : nullptr;
    int column = d->column;
    uint16_t *const stack = d->stack;
    const uint16_t *const prefix = d->prefix;
    const uint16_t *const suffix = d->suffix;
    const int clear = d->clear_code;
    for (;;) {
        int top = d->stack_top;
        while (top > 0) {
            const int room = width - column;
            const int n = top < room ? top : room;
            if (raw && !mask_line) {
                // The common case: indexes as they come.
                uint8_t *at = line + column;
                for (int k = 0; k < n; ++k) at[k] = uint8_t(stack[top - 1 - k]);
                top -= n;
                column += n;
            } else {
                for (int k = 0; k < n; ++k) {
                    const uint8_t index = uint8_t(stack[--top]);
                    line[column] =
                        raw ? index : GIF_NearestCubePixel(d, index, d->palette + 3 * index);
                    if (mask_line && index != transparent)
                        mask_line[column >> 3] |= uint8_t(1u << (column & 7));
                    ++column;
                }
            }
            if (column == width) {
                d->stack_top = top;
                d->column = column = 0;
                if (GIF_FinishRow(d, out)) return 1;
                line = index_line ? index_line : out + size_t(d->row) * size_t(width);
                if (mask_line) mask_line = d->mask + size_t(d->row) * mask_stride;
            }
        }
        d->stack_top = 0;

        if (d->fresh || d->after_clear || d->lzw_skip || d->lzw_done || d->min_code_size >= 12) {
            const int v = GIF_LZWDecode(in, d);
            if (v < 0) break;
            // The code's first pixel comes back; the rest waits on the stack.
            d->stack[d->stack_top++] = uint16_t(v);
            continue;
        }

        if (raw && !mask_line && !d->tangled && d->heads) {
            // Rows not yet written hold zeros, but for the coarse copies in
            // the rows of later interlace passes.
            const bool merge =
                d->interlaced && !index_line && d->progressive && d->pass_counter > 0;
            column = merge ? GIF_DecodeRun<true>(in, d, line, column, width)
                           : GIF_DecodeRun<false>(in, d, line, column, width);
            if (column == width) {
                d->column = column = 0;
                if (GIF_FinishRow(d, out)) return 1;
                line = index_line ? index_line : out + size_t(d->row) * size_t(width);
                continue;
            }
            // The next code is for the general path below, or the input ran out.
        }

        // One code, read with the bit reader's state in registers.
        uint64_t bits = d->bits;
        int bit_count = d->bit_count, block_left = d->block_left;
        const int code_size = d->code_size;
        size_t pos = in->position;
        bool starved = false, terminated = false;
        while (bit_count < code_size) {
            if (pos >= in->length) {
                starved = true;
                break;
            }
            const uint8_t byte = in->data[pos++];
            if (block_left == 0) {
                if (byte == 0) {
                    terminated = true;
                    break;
                }
                block_left = byte;
                continue;
            }
            bits |= uint64_t(byte) << bit_count;
            bit_count += 8;
            --block_left;
        }
        in->position = pos;
        d->block_left = block_left;
        if (starved || terminated) {
            d->bits = bits;
            d->bit_count = bit_count;
            if (terminated) d->lzw_done = 1;
            break;
        }
        int code = int(bits & ((1u << code_size) - 1));
        if (code == clear || code == d->end_code) {
            // Left in the bits for the full reader, which resets or skips.
            d->bits = bits;
            d->bit_count = bit_count;
            const int v = GIF_LZWDecode(in, d);
            if (v < 0) break;
            d->stack[d->stack_top++] = uint16_t(v);
            continue;
        }
        d->bits = bits >> code_size;
        d->bit_count = bit_count - code_size;

        const int in_code = code;
        const int next_free = d->next_free;
        // Expand onto the stack, as GIF_LZWDecode does.
        top = 0;
        if (code > next_free) d->tangled = 1;
        if (code >= next_free) {
            stack[top++] = uint16_t(d->first_code);
            code = d->old_code;
        }
        bool cut = false;
        while (code >= clear) {
            if (top >= GIF_STACK_SIZE - 1) {
                cut = true;
                break;
            }
            stack[top++] = suffix[code];
            if (prefix[code] == code) {
                cut = true;
                break;
            }
            code = prefix[code];
        }
        if (cut) {
            d->tangled = 1;
            stack[top++] = uint16_t(code);
        } else {
            d->first_code = suffix[code];
            stack[top++] = uint16_t(d->first_code);
            if (d->next_free < GIF_TABLE_SIZE) {
                GIF_NoteString(d, d->next_free, d->old_code, d->first_code);
                d->prefix[d->next_free] = uint16_t(d->old_code);
                d->suffix[d->next_free] = uint16_t(d->first_code);
                ++d->next_free;
                if (d->next_free >= d->code_limit && d->code_limit < GIF_TABLE_SIZE) {
                    d->code_limit *= 2;
                    ++d->code_size;
                }
            }
        }
        d->old_code = in_code;
        d->stack_top = top;
    }
    d->column = column;
    GIF_DitherPending(d, d->row - 1);
    return 0;
}

// ---- The parser

static int GIF_StartImage(GifDecoder *d) {
    if (!IMAGE_SizeAcceptable(d->width, d->height)) return -1;
    GIF_SetPalette(d, d->uses_global ? d->global_entries : d->local_entries,
                   d->uses_global ? d->global_table : d->local_table);
    GIF_FillColorMap(d);
    d->rows_mapped = 0;
    if (!GIF_AllocRows(&d->rows, d->width, d->height, &d->row_length, d->transparent, &d->mask,
                       d->large_rows ? &d->rows_mapped : nullptr))
        return -1;
    if (d->interlaced && d->display8 && d->dither) {
        d->index_rows = static_cast<uint8_t *>(MEM_Calloc(size_t(d->width), 1));
        if (!d->index_rows) return -1;
    }
    return 10;
}

static int GIF_StartData(GifDecoder *d, int min_size) {
    d->stack = static_cast<uint16_t *>(MEM_Alloc(GIF_STACK_SIZE * sizeof(uint16_t)));
    d->prefix = static_cast<uint16_t *>(MEM_Calloc(GIF_TABLE_SIZE, sizeof(uint16_t)));
    d->suffix = static_cast<uint16_t *>(MEM_Calloc(GIF_TABLE_SIZE, sizeof(uint16_t)));
    if (!d->stack || !d->prefix || !d->suffix) return -1;
    d->lengths = static_cast<uint16_t *>(MEM_Calloc(GIF_TABLE_SIZE, sizeof(uint16_t)));
    d->heads = static_cast<uint64_t *>(MEM_Calloc(GIF_TABLE_SIZE, sizeof(uint64_t)));
    if (!d->lengths || !d->heads) {
        // Strings then go through the stack only.
        MEM_Free(d->lengths);
        MEM_Free(d->heads);
        d->lengths = nullptr;
        d->heads = nullptr;
    }
    GIF_LZWInit(d, min_size);
    d->row = 0;
    d->column = 0;
    d->pass = 0;
    d->last_row = 0;
    d->first_pass = 1;
    d->dithered_to = -1;
    if (d->interlaced) {
        d->pass_counter = 0;
        d->row_step = 8;
        d->copy_span = 7;
    }
    d->progressive = IMAGE_Settings()->progressive;
    if (d->display8) {
        d->output_mode = GIF_OUTPUT_CUBE;
        if (d->dither && IMAGE_DitherInit(&d->errors, d->width) < 0) return -1;
    } else {
        d->output_mode = GIF_OUTPUT_INDEX;
    }
    return GIF_STATE_ROWS;
}

static int GIF_Run(GifInput *in, GifDecoder *d) {
    uint8_t byte;
    for (;;) {
        switch (d->state) {
        case 0: {
            // Reset for a new stream.
            const ImageSettings *settings = IMAGE_Settings();
            d->rows = nullptr;
            d->image_count = 0;
            d->transparent = -1;
            d->dither = settings->dither_colors;
            d->partial = GifPartial{d->field, 0, 0, 0};
            d->display8 = 0;
            const SystemDitherCube *cube = settings->cube;
            if (IMAGE_DisplayIs8Bit() && cube &&
                IMAGE_CubeInit(&d->cube, cube->red_levels, cube->green_levels, cube->blue_levels,
                               cube->pixels) == 1)
                d->display8 = 1;
            d->state = 1;
            if (in->position >= in->length) return 1;
            break;
        }
        case 1:
            // Waiting for the signature and version.
            if (!GIF_ReadBytes(in, &d->partial, d->field, 6)) return 1;
            if (std::memcmp(d->field, "GIF", 3) != 0 || (std::memcmp(d->field + 3, "87a", 3) != 0 &&
                                                         std::memcmp(d->field + 3, "89a", 3) != 0))
                return -1;
            d->state = 2;
            break;
        case 2:
            // Waiting for the logical screen descriptor.
            if (!GIF_ReadBytes(in, &d->partial, d->field, 7)) return 2;
            d->screen_flags = d->field[4];
            d->global_entries = 2 << (d->screen_flags & 7);
            d->state = (d->screen_flags & 0x80) ? 3 : 4;
            break;
        case 3:
            // Waiting for the global colour table.
            if (!GIF_ReadBytes(in, &d->partial, d->global_table, d->global_entries * 3)) return 3;
            d->state = 4;
            break;
        case 4:
            // Waiting for the next block's introducer.
            if (!GIF_ReadByte(in, &d->partial, &byte)) return 4;
            if (byte == ';') return d->image_count > 0 ? GIF_STATE_DONE : -1;
            if (byte == '!') {
                d->state = 5;
            } else if (byte == ',') {
                ++d->image_count;
                d->state = 7;
            }
            break;
        case 5:
            // Waiting for the extension label.
            if (!GIF_ReadByte(in, &d->partial, &byte)) return 5;
            d->extension_label = byte;
            d->gce_seen = 0;
            d->state = 6;
            break;
        case 6:
            // Reading the extension's sub-blocks.
            if (!GIF_ReadExtension(in, d)) return 6;
            d->state = 4;
            break;
        case 7: {
            // Waiting for the image descriptor.
            if (!GIF_ReadBytes(in, &d->partial, d->field, 9)) return 7;
            const uint8_t *f = d->field;
            d->width = f[4] | (f[5] << 8);
            d->height = f[6] | (f[7] << 8);
            d->uses_global = !(f[8] & 0x80);
            d->interlaced = (f[8] & 0x40) != 0;
            d->local_entries = 1 << ((f[8] & 7) + 1);
            d->state = d->uses_global ? 9 : 8;
            break;
        }
        case 8:
            // Waiting for the local colour table.
            if (!GIF_ReadBytes(in, &d->partial, d->local_table, d->local_entries * 3)) return 8;
            d->state = 9;
            break;
        case 9:
            // Palette, colour map and row buffers.
            d->state = GIF_StartImage(d);
            if (d->state < 0) return -1;
            break;
        case 10:
            // Waiting for the LZW minimum code size.
            if (!GIF_ReadByte(in, &d->partial, &byte)) return 10;
            d->state = GIF_StartData(d, byte);
            if (d->state < 0) return -1;
            break;
        case GIF_STATE_ROWS:
            // Decoding rows.
            if (!GIF_DecodeRows(in, d)) return GIF_STATE_ROWS;
            d->state = 12;
            break;
        case 12:
        case GIF_STATE_DONE:
            // Later images, extensions and the trailer are not read.
            in->position = in->length;
            d->state = GIF_STATE_DONE;
            return GIF_STATE_DONE;
        default:
            return -1;
        }
    }
}

int GIF_Decode(GifInput *input, GifDecoder *decoder) {
    if (!input || !decoder) return -1;
    if (decoder->state == -1) {
        GIF_FreeWork(decoder);
        return -1;
    }
    int result = GIF_Run(input, decoder);
    if (result == -1) decoder->state = -1;
    if (result == GIF_STATE_DONE) decoder->state = GIF_STATE_DONE;
    if (result == GIF_STATE_DONE || result == -1) GIF_FreeWork(decoder);
    return result;
}

uint8_t *GIF_DecodeBuffer(const uint8_t *data, size_t length, int *width, int *height,
                          XColor *colour_map, int *transparent) {
    GifDecoder *d = static_cast<GifDecoder *>(MEM_Calloc(1, sizeof(GifDecoder)));
    if (!d) return nullptr;
    d->colour_map = colour_map;
    GifInput in{data, length, 0, 1};
    const int state = GIF_Decode(&in, d);
    uint8_t *rows = nullptr;
    if (state == GIF_STATE_DONE || state == GIF_STATE_ROWS) {
        rows = d->rows;
        if (width) *width = d->width;
        if (height) *height = d->height;
        if (transparent) *transparent = d->transparent;
    } else {
        MEM_Free(d->rows);
    }
    GIF_FreeWork(d);
    MEM_Free(d->mask);
    MEM_Free(d);
    return rows;
}
