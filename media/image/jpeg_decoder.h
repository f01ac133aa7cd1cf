// The JPEG decode driver: a resumable state machine around the JPEG
// library's suspending interface, with the program's own data sources.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <X11/Xlib.h>
#include <jpeglib.h>

#include "media/image/jpeg_planes.h"

// The library's error manager with the jump back into the driver.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    sigjmp_buf jump;
};

// Colour modes: 8-bit display (quantised to the cube, or grey levels), or
// 24-bit rows for any other display.
enum { JPEG_MODE_CUBE = 0, JPEG_MODE_24BIT = 2 };

// Where a decoder that keeps no picture hands its rows: `count` final rows
// of (red, green, blue) from row `first` on, valid until the call returns.
using JpegRowsOut = void (*)(void *context, const uint8_t *const *rows, int first, int count);

enum {
    JPEG_STATE_ROWS = 5,
    JPEG_STATE_FINISH = 6,
    JPEG_STATE_DONE = 0x7fff,
    JPEG_INITIAL_SIZE = 4096,
    // What the data sink gathers of a one-scan file before its rows are read.
    JPEG_GATHER_SIZE = 32 << 10,
};

struct JpegDecoder {
    jpeg_decompress_struct cinfo;
    JpegErrorManager error;
    int library_ready;  // the decompression object exists
    JSAMPARRAY scanlines;
    int memory_source;
    int end_of_data;
    int initial_size;
    int colour_mode;
    int width, height;
    size_t row_bytes;
    uint8_t *rows;
    size_t rows_mapped;  // the rows' own mapping (IMAGE_AllocRows), 0 from the heap
    int rows_given;      // a document holds the rows: they are not the driver's to free
    int scan_start, rows_end;
    int first_pass;
    int state;
    int multi_scan;
    int output_pass_state;
    int rows_read, column;
    int output_scan;
    int passes_done;
    // Each scan of a multi-scan file gets its own output pass only while
    // someone can see it; otherwise the scans are gathered and the image is
    // put out once, when the input is complete. Set by the data sink.
    int show_scans;
    // The rows of a one-scan file are read only once this many bytes are
    // in hand, the end has come, or `flush` is set: the library decodes
    // fastest with a few KB ahead of it and bit by bit with less. 0 reads
    // at every block. `held` tells the sink that data wait to be read.
    size_t gather;
    int flush;
    int held;
    // With a sink that gathers on a 24-bit display, a 4:2:0 colour
    // file keeps its planes in `rows` (jpeg_planes.h): luma rows of
    // `y_stride` bytes, then the blue and the red chroma planes at their
    // offsets, rows of `c_stride` bytes.
    int planes;
    size_t y_stride, c_stride, cb_offset, cr_offset;
    // Set before the first block, in 24-bit mode only: the rows go to
    // `rows_out` as they become final and no picture is kept (`rows` stays
    // NULL). A multi-scan file's rows come from one output pass, once its
    // input is complete.
    JpegRowsOut rows_out;
    void *rows_out_context;
    JSAMPARRAY grey_expanded;  // a grey file's rows as (grey, grey, grey) for `rows_out`
    int rows_held;             // rows read into the scanline buffer, not yet handed out
    const XColor *colour_map;
    int colour_count;
    XColor *grey_map;  // 256 greys for a greyscale file on an 8-bit display
    int grey;
};

// Runs the driver over one block (data NULL for none): the state it stopped
// in, 0x7fff when done, -1 on failure.
int JPEG_Decode(const uint8_t *data, size_t length, JpegDecoder *decoder);

// The planes of a decoder that keeps them.
JpegPlanes JPEG_PlanesOf(const JpegDecoder *decoder);

// Releases the library object and what the driver still owns (the rows
// unless a document took them, the grey map unless given away).
void JPEG_FreeDecoder(JpegDecoder *decoder);

// Sets the output colours up before decompression; 1, or 0 for an unknown
// mode.
int JPEG_SetColorMap(JpegDecoder *decoder, int mode, const XColor *colour_map, int count);

// Zeroed rows of width x 3 (mode 2) or width bytes; 1 when allocated. With
// `mapped`, a large image gets a mapping of its own (IMAGE_AllocRows, its
// length stored there); without, the rows come from the heap (MEM_Free).
int JPEG_AllocImage(uint8_t **rows, int width, int height, size_t *row_bytes, int mode,
                    size_t *mapped = nullptr);

// The data sources.
// Incremental source: keeps the unread tail in its own buffer and makes the
// library suspend until the stream has ended.
void JPEG_IncrementalSource(j_decompress_ptr cinfo, size_t initial_size);
// Appends a block behind the unread tail (growing the buffer when needed);
// 1 when taken or skipped whole, 0 without a source. Stores the end flag.
int JPEG_AppendData(j_decompress_ptr cinfo, const uint8_t *data, size_t length, int end_of_data);
// A source over one whole buffer held by the caller.
void JPEG_MemorySource(j_decompress_ptr cinfo, const uint8_t *data, size_t length);

// Decodes a whole image held in memory: its rows (caller frees with
// MEM_Free), or NULL.
uint8_t *JPEG_DecodeBuffer(const uint8_t *data, size_t length, int *width, int *height, int mode,
                           const XColor *colour_map, int colour_count);
