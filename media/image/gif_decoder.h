// The GIF decoder: GIF87a and GIF89a data in, rows of 8-bit pixels, a
// transparency mask and a colour map out. Every field can be cut at any byte
// and resumed with the next block, so one run consumes a whole block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/image/image_dither.h"

#include <X11/Xlib.h>

struct ImageDocument;

// The block being decoded. With `end` set no more data will come: short
// reads then count as complete.
struct GifInput {
    const uint8_t *data;
    size_t length;
    size_t position;
    int end;
};

// Partial read of a fixed-size field or of one data sub-block.
struct GifPartial {
    uint8_t *buffer;
    int total;     // bytes gathered so far
    int count;     // length of the sub-block being read
    int in_block;  // 1 once the sub-block's count byte was read
};

struct GifDecoder;
// Dithers rows first + 1 .. last from the index rows into the output rows.
using GifDitherFn = int (*)(const uint8_t *index_rows, uint8_t *rows, GifDecoder *decoder,
                            int first, int last);

enum {
    GIF_STATE_ROWS = 11,      // inside the image data
    GIF_STATE_DONE = 0x7fff,  // the first image is complete
    GIF_STACK_SIZE = 8192,
    GIF_TABLE_SIZE = 4096,
};

// Output modes: cube pixels for an 8-bit display, palette indexes otherwise.
enum { GIF_OUTPUT_CUBE = 0, GIF_OUTPUT_INDEX = 2 };

struct GifDecoder {
    uint8_t global_table[256 * 3];
    int global_entries;
    uint8_t local_table[256 * 3];
    int uses_global;
    int local_entries;
    int image_count;
    int transparent;  // -1 or the transparent colour index
    int interlaced;
    int width, height;
    int row_length;
    int document_made;
    ImageDocument *document;
    void *document_object;
    int output_mode;
    uint8_t *rows;
    int large_rows;       // a large image's rows get a mapping of their own (IMAGE_AllocRows)
    size_t rows_mapped;   // that mapping's length, 0 when the rows are from the heap
    uint8_t *index_rows;  // one row of indexes: interlaced images dithered on an 8-bit display
    int pass, last_row, first_pass;
    int dither;
    int state;
    int screen_flags;

    // LZW reader: bits gathered from the sub-blocks straight off the input
    // (up to four bytes ahead, within one sub-block).
    uint64_t bits;
    int bit_count;
    int block_left;   // bytes left in the current sub-block
    int lzw_done;     // the terminator was read: no more codes
    int lzw_skip;     // after the end code: skipping to the terminator
    int fresh;        // first call after init: act on a clear code
    int after_clear;  // a clear was read; the next code starts the string
    uint16_t *stack;
    int stack_top;
    int code_size, min_code_size, next_free, code_limit, clear_code, end_code;
    uint16_t *prefix;
    uint16_t *suffix;
    int first_code, old_code;
    // The length of each code's string and its first (up to) eight
    // characters, in order, for writing it straight into its row (a short
    // string with one store); kept while the table holds only strings
    // built from earlier codes (`tangled` is set when the data is found
    // otherwise). `heads` NULL when they could not be had: strings then go
    // through the stack only.
    uint16_t *lengths;
    uint64_t *heads;
    int tangled;

    int extension_label;
    int gce_seen;  // the Graphic Control sub-block of this extension was examined
    uint8_t field[255 + 4];
    GifPartial partial;

    // Row output.
    int column, row, pass_counter, row_step, copy_span;
    int dithered_to;  // last row dithered (images not interlaced)

    uint8_t palette[256 * 3];
    int palette_entries;
    int display8;  // the display is 8 bits deep
    ImageCube cube;
    DitherState errors;
    GifDitherFn dither_rows;
    int progressive;  // Progressive_Image_Display when the image started

    XColor *colour_map;  // 256 entries, owned by the stream
    uint8_t *mask;
};

// Runs the parser as far as the input allows: 0x7fff when the first image is
// complete, -1 on failure, else the state it stopped in (1 to 11).
int GIF_Decode(GifInput *input, GifDecoder *decoder);

// Releases the decoder's working buffers (code stack, tables, index rows,
// error rows). The rows and the mask are left to their owner.
void GIF_FreeWork(GifDecoder *decoder);

// The cube pixel of the palette colour nearest to `rgb`.
uint8_t GIF_NearestCubePixel(const GifDecoder *decoder, int index, const uint8_t *rgb);

// Dithers rows first + 1 .. last (inclusive) from the index rows into the
// output rows (which may be the same buffer) onto the decoder's cube; 0.
int GIF_DitherRows(const uint8_t *index_rows, uint8_t *rows, GifDecoder *decoder, int first,
                   int last);

// Decodes a whole GIF held in memory with its end already known; the rows
// (palette indexes on displays other than 8 bits deep) or NULL. The caller
// frees the rows with MEM_Free.
uint8_t *GIF_DecodeBuffer(const uint8_t *data, size_t length, int *width, int *height,
                          XColor *colour_map, int *transparent);
