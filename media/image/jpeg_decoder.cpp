// The JPEG decode driver. The library suspends when its data run out; the
// driver keeps its place in `state` and goes on with the next block. The
// library's fatal errors jump back here; no C++ object lives in the frames
// the jump crosses.
#include "media/image/jpeg_decoder.h"

#include <algorithm>
#include <cstring>

#include <jpegint.h>

#include "media/image/image_document.h"
#include "media/image/image_rows.h"
#include "runtime/mem.h"

// Jumps back into JPEG_Decode; the library's message is not printed.
static void JPEG_ErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    auto *error = reinterpret_cast<JpegErrorManager *>(cinfo->err);
    siglongjmp(error->jump, 1);
}

static void JPEG_OutputMessage(j_common_ptr) {}

int JPEG_SetColorMap(JpegDecoder *d, int mode, const XColor *colour_map, int count) {
    jpeg_decompress_struct *cinfo = &d->cinfo;
    const bool grey_file = cinfo->jpeg_color_space == JCS_GRAYSCALE;
    if (mode == JPEG_MODE_24BIT) {
#ifdef JCS_EXTENSIONS
        // The library writes (blue, green, red) itself, straight into the
        // rows; rows handed out are (red, green, blue).
        cinfo->out_color_space = grey_file ? JCS_GRAYSCALE : d->rows_out ? JCS_RGB : JCS_EXT_BGR;
#else
        cinfo->out_color_space = grey_file ? JCS_GRAYSCALE : JCS_RGB;
#endif
        cinfo->quantize_colors = FALSE;
        return 1;
    }
    if (mode != JPEG_MODE_CUBE) return 0;
    if (grey_file) {
        cinfo->out_color_space = JCS_GRAYSCALE;
        cinfo->quantize_colors = FALSE;
        cinfo->dither_mode = JDITHER_NONE;
        if (!d->grey_map) {
            d->grey_map = static_cast<XColor *>(MEM_Calloc(256, sizeof(XColor)));
            if (!d->grey_map) return 0;
        }
        for (int i = 0; i < 256; ++i) {
            XColor &c = d->grey_map[i];
            c.pixel = static_cast<unsigned long>(i);
            c.red = c.green = c.blue = static_cast<unsigned short>(i * 256);
            c.flags = DoRed | DoGreen | DoBlue;
        }
        return 1;
    }
    if (!colour_map || count <= 0 || count > 256) return 0;
    cinfo->out_color_space = JCS_RGB;
    cinfo->quantize_colors = TRUE;
    cinfo->two_pass_quantize = FALSE;
    cinfo->dither_mode = JDITHER_FS;
    cinfo->desired_number_of_colors = count;
    cinfo->actual_number_of_colors = count;
    cinfo->colormap = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo),
                                                  JPOOL_IMAGE, JDIMENSION(count), 3);
    for (int i = 0; i < count; ++i) {
        cinfo->colormap[0][i] = JSAMPLE(colour_map[i].red >> 8);
        cinfo->colormap[1][i] = JSAMPLE(colour_map[i].green >> 8);
        cinfo->colormap[2][i] = JSAMPLE(colour_map[i].blue >> 8);
    }
    return 1;
}

int JPEG_AllocImage(uint8_t **rows, int width, int height, size_t *row_bytes, int mode,
                    size_t *mapped) {
    *row_bytes = mode == JPEG_MODE_24BIT ? size_t(width) * 3 : size_t(width);
    if (mapped) *rows = IMAGE_AllocRows(*row_bytes * size_t(height), mapped);
    else *rows = static_cast<uint8_t *>(MEM_Calloc(*row_bytes, size_t(height)));
    return *rows != nullptr;
}

// A multi-scan file keeps every coefficient of the image until its last
// scan (two bytes each, 36 MB for a 12-megapixel photograph), cleared by the
// library as it first fills them: the same advice as for the rows spares a
// fault every 4 KB. Each component's array is one block of memory; its
// first row comes through the library's own accessor.
static void JPEG_AdviseLargeCoefficients(jpeg_decompress_struct *cinfo) {
    if (!cinfo->coef || !cinfo->coef->coef_arrays) return;
    for (int ci = 0; ci < cinfo->num_components; ++ci) {
        jvirt_barray_ptr array = cinfo->coef->coef_arrays[ci];
        if (!array) continue;
        const jpeg_component_info *c = &cinfo->comp_info[ci];
        auto round_up = [](size_t n, int step) {
            return (n + size_t(step) - 1) / size_t(step) * size_t(step);
        };
        const size_t across = round_up(c->width_in_blocks, c->h_samp_factor);
        const size_t down = round_up(c->height_in_blocks, c->v_samp_factor);
        JBLOCKARRAY rows = (*cinfo->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(cinfo),
                                                             array, 0, 1, FALSE);
        if (rows && rows[0]) IMAGE_AdviseLargeRows(rows[0], across * down * sizeof(JBLOCK));
    }
}

// True for a file whose picture is kept as planes: three components of
// YCbCr, luma sampled 2 x 2 and chroma 1 x 1, on a 24-bit display, at the
// library's own scale and upsampling. Below five pixels across the library
// upsamples plainly instead of smoothly; such a picture keeps rows.
static bool JPEG_PlanesFit(const jpeg_decompress_struct *cinfo, int mode) {
    const jpeg_component_info *c = cinfo->comp_info;
    return mode == JPEG_MODE_24BIT && cinfo->num_components == 3 &&
           cinfo->jpeg_color_space == JCS_YCbCr && cinfo->out_color_space != JCS_GRAYSCALE &&
           cinfo->scale_num == cinfo->scale_denom && cinfo->do_fancy_upsampling &&
           !cinfo->CCIR601_sampling && cinfo->image_width > 4 && c[0].h_samp_factor == 2 &&
           c[0].v_samp_factor == 2 && c[1].h_samp_factor == 1 && c[1].v_samp_factor == 1 &&
           c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
}

// The planes in one block: whole rows of blocks down to the last row of
// MCUs, as the library writes them, and slack behind the block for the
// conversion's reads of 16 samples at a time.
static int JPEG_AllocPlanes(JpegDecoder *d) {
    jpeg_decompress_struct *cinfo = &d->cinfo;
    auto round_up = [](size_t n, size_t step) { return (n + step - 1) / step * step; };
    const size_t mcu_rows = cinfo->total_iMCU_rows;
    d->y_stride = round_up(size_t(cinfo->comp_info[0].width_in_blocks) * DCTSIZE, 32);
    d->c_stride = round_up(size_t(cinfo->comp_info[1].width_in_blocks) * DCTSIZE, 32);
    d->cb_offset = d->y_stride * mcu_rows * 2 * DCTSIZE;
    d->cr_offset = d->cb_offset + d->c_stride * mcu_rows * DCTSIZE;
    d->rows =
        IMAGE_AllocRows(d->cr_offset + d->c_stride * mcu_rows * DCTSIZE + 64, &d->rows_mapped);
    return d->rows != nullptr;
}

JpegPlanes JPEG_PlanesOf(const JpegDecoder *d) {
    if (!d->planes || !d->rows) return JpegPlanes{};
    return JpegPlanes{d->rows,
                      d->rows + d->cb_offset,
                      d->rows + d->cr_offset,
                      d->y_stride,
                      d->c_stride,
                      d->width,
                      d->height};
}

// Reads a row of MCUs at a time into the planes. A row of the picture is
// final once the chroma row below it is in: the last row of each MCU row
// waits for the next.
static int JPEG_ReadPlanes(JpegDecoder *d) {
    jpeg_decompress_struct *cinfo = &d->cinfo;
    while (d->rows_read < d->height) {
        JSAMPROW luma[2 * DCTSIZE], blue[DCTSIZE], red[DCTSIZE];
        JSAMPARRAY planes[3] = {luma, blue, red};
        const size_t first = size_t(d->rows_read);
        for (size_t i = 0; i < 2 * DCTSIZE; ++i) luma[i] = d->rows + (first + i) * d->y_stride;
        for (size_t i = 0; i < DCTSIZE; ++i) {
            blue[i] = d->rows + d->cb_offset + (first / 2 + i) * d->c_stride;
            red[i] = d->rows + d->cr_offset + (first / 2 + i) * d->c_stride;
        }
        const JDIMENSION n = jpeg_read_raw_data(cinfo, planes, 2 * DCTSIZE);
        if (n == 0) return 0;
        d->rows_read = std::min(d->height, d->rows_read + int(n));
        d->scan_start = d->output_scan;
        d->rows_end = d->rows_read >= d->height ? d->height - 1 : d->rows_read - 2;
    }
    return 1;
}

// Hands the rows gathered in the scanline buffer out, a grey file's as
// (grey, grey, grey).
static void JPEG_HandRowsOut(JpegDecoder *d) {
    const int count = d->rows_held;
    if (count == 0) return;
    d->rows_held = 0;
    const JSAMPLE *const *rows = d->scanlines;
    if (d->grey) {
        const size_t width = size_t(d->width);
        for (int i = 0; i < count; ++i) {
            const JSAMPLE *in = d->scanlines[i];
            JSAMPLE *out = d->grey_expanded[i];
            for (size_t x = 0; x < width; ++x, out += 3) out[0] = out[1] = out[2] = in[x];
        }
        rows = d->grey_expanded;
    }
    d->rows_out(d->rows_out_context, rows, d->rows_read - count, count);
}

// Reads the rows of the current pass for `rows_out`, handing them out a
// full scanline buffer at a time (fewer and larger writes downstream), and
// what it holds whenever the library suspends.
static int JPEG_ReadRowsOut(JpegDecoder *d) {
    jpeg_decompress_struct *cinfo = &d->cinfo;
    while (d->rows_read < d->height) {
        const int room = std::min(8 - d->rows_held, d->height - d->rows_read);
        const JDIMENSION n =
            jpeg_read_scanlines(cinfo, d->scanlines + d->rows_held, JDIMENSION(room));
        d->rows_held += int(n);
        d->rows_read += int(n);
        if (n == 0 || d->rows_held == 8 || d->rows_read >= d->height) JPEG_HandRowsOut(d);
        if (n == 0) return 0;
        d->scan_start = d->output_scan;
        d->rows_end = d->rows_read - 1;
    }
    return 1;
}

// Reads the rows of the current pass: 1 when all are in, 0 when the library
// suspended for more data.
static int JPEG_ReadRows(JpegDecoder *d) {
    if (d->planes) return JPEG_ReadPlanes(d);
    if (d->rows_out) return JPEG_ReadRowsOut(d);
    jpeg_decompress_struct *cinfo = &d->cinfo;
    const int components = cinfo->output_components;
    const bool to_bgr = d->colour_mode == JPEG_MODE_24BIT && components == 3;
    // Rows the library can write in their final form go straight into the
    // image; only RGB and grey on a 24-bit display pass through the batch.
    const bool direct =
        d->colour_mode != JPEG_MODE_24BIT || (to_bgr && cinfo->out_color_space != JCS_RGB);
    while (d->rows_read < d->height) {
        JDIMENSION n;
        if (direct) {
            JSAMPROW targets[8];
            const int batch = d->height - d->rows_read < 8 ? d->height - d->rows_read : 8;
            for (int i = 0; i < batch; ++i)
                targets[i] = d->rows + size_t(d->rows_read + i) * d->row_bytes;
            n = jpeg_read_scanlines(cinfo, targets, JDIMENSION(batch));
            if (n == 0) return 0;
            d->rows_read += int(n);
        } else {
            n = jpeg_read_scanlines(cinfo, d->scanlines, 8);
            if (n == 0) return 0;
            const size_t width = size_t(d->width);
            for (JDIMENSION i = 0; i < n && d->rows_read < d->height; ++i) {
                const JSAMPLE *in = d->scanlines[i];
                uint8_t *out = d->rows + size_t(d->rows_read) * d->row_bytes;
                if (to_bgr) {
                    for (size_t x = 0; x < width; ++x, in += 3, out += 3) {
                        out[0] = in[2];
                        out[1] = in[1];
                        out[2] = in[0];
                    }
                } else {
                    for (size_t x = 0; x < width; ++x, out += 3) out[0] = out[1] = out[2] = in[x];
                }
                ++d->rows_read;
            }
        }
        d->scan_start = d->output_scan;
        d->rows_end = d->rows_read - 1;
    }
    return 1;
}

// Buffered-image mode: every output pass redraws the whole image from the
// scans in so far. 1 once the final pass is done.
static int JPEG_ReadProgressive(JpegDecoder *d) {
    jpeg_decompress_struct *cinfo = &d->cinfo;
    int status;
    do {
        status = jpeg_consume_input(cinfo);
    } while (status != JPEG_SUSPENDED && status != JPEG_REACHED_EOI);
    for (;;) {
        switch (d->output_pass_state) {
        case 0:
            // Waiting for a scan not shown yet (or the end of the input).
            if (!jpeg_input_complete(cinfo) &&
                (!d->show_scans || d->rows_out ||
                 (d->passes_done > 0 && cinfo->input_scan_number <= d->output_scan)))
                return 0;
            d->output_scan = cinfo->input_scan_number;
            d->rows_read = 0;
            d->column = 0;
            if (!jpeg_start_output(cinfo, d->output_scan)) return 0;
            d->output_pass_state = 1;
            [[fallthrough]];
        case 1:
            // Reading the pass's rows. A pass nobody will see is cut short:
            // the library allows an output pass to end early.
            if (((d->show_scans && !d->rows_out) || jpeg_input_complete(cinfo)) &&
                !JPEG_ReadRows(d))
                return 0;
            d->output_pass_state = 2;
            [[fallthrough]];
        case 2:
            // Finishing the pass.
            d->first_pass = 0;
            if (!jpeg_finish_output(cinfo)) return 0;
            d->output_pass_state = 0;
            ++d->passes_done;
            if (jpeg_input_complete(cinfo) && d->output_scan >= cinfo->input_scan_number &&
                d->rows_read >= d->height)
                return 1;
            break;
        }
    }
}

static void JPEG_DestroyLibrary(JpegDecoder *d) {
    if (d->library_ready) jpeg_destroy_decompress(&d->cinfo);
    d->library_ready = 0;
    d->scanlines = nullptr;
    d->grey_expanded = nullptr;
}

// The states after the library object exists. Runs inside JPEG_Decode's
// jump buffer.
static int JPEG_Run(const uint8_t *data, size_t length, JpegDecoder *d) {
    jpeg_decompress_struct *cinfo = &d->cinfo;
    if (d->state == 1) {
        jpeg_create_decompress(cinfo);
        d->library_ready = 1;
        if (d->memory_source) JPEG_MemorySource(cinfo, data, length);
        else JPEG_IncrementalSource(cinfo, size_t(d->initial_size) + d->gather);
        d->state = 2;
    }
    if (d->state != JPEG_STATE_DONE && !d->memory_source)
        JPEG_AppendData(cinfo, data, length, d->end_of_data);
    for (;;) {
        switch (d->state) {
        case 2:
            // Waiting for the header.
            if (jpeg_read_header(cinfo, TRUE) == JPEG_SUSPENDED) return 2;
            // Refuse absurd sizes before the library sets up its buffers.
            if (!IMAGE_SizeAcceptable(long(cinfo->image_width), long(cinfo->image_height)))
                return -1;
            cinfo->dct_method = JDCT_IFAST;
            if (d->rows_out && d->colour_mode != JPEG_MODE_24BIT) return -1;
            if (!JPEG_SetColorMap(d, d->colour_mode, d->colour_map, d->colour_count)) return -1;
            d->multi_scan = jpeg_has_multiple_scans(cinfo);
            if (d->multi_scan) {
                cinfo->buffered_image = TRUE;
                d->output_pass_state = 0;
            }
            // A multi-scan file's output passes write the planes as a
            // one-scan file's single pass does: half the fresh memory
            // beside the coefficients the library holds.
            d->planes = d->gather && !d->rows_out && JPEG_PlanesFit(cinfo, d->colour_mode);
            if (d->planes) cinfo->raw_data_out = TRUE;
            d->state = 3;
            break;
        case 3:
            // Starting decompression.
            if (!jpeg_start_decompress(cinfo)) return 3;
            d->width = int(cinfo->output_width);
            d->height = int(cinfo->output_height);
            d->grey = cinfo->out_color_space == JCS_GRAYSCALE;
            if (!IMAGE_SizeAcceptable(d->width, d->height)) return -1;
            if (d->multi_scan) JPEG_AdviseLargeCoefficients(cinfo);
            d->state = 4;
            break;
        case 4:
            // Output image and scanline buffer.
            // A whole-buffer decode hands its rows to a caller who frees
            // them with MEM_Free; rows handed out are kept nowhere.
            if (d->rows_out) {
                d->row_bytes = size_t(d->width) * 3;
                if (d->grey)
                    d->grey_expanded =
                        (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo),
                                                    JPOOL_IMAGE, JDIMENSION(d->row_bytes), 8);
            } else if (d->planes ? !JPEG_AllocPlanes(d)
                                 : !JPEG_AllocImage(&d->rows, d->width, d->height, &d->row_bytes,
                                                    d->colour_mode,
                                                    d->memory_source ? nullptr : &d->rows_mapped)) {
                return -1;
            }
            if (!d->planes)
                d->scanlines = (*cinfo->mem->alloc_sarray)(
                    reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                    cinfo->output_width * JDIMENSION(cinfo->output_components), 8);
            d->rows_held = 0;
            d->rows_read = d->column = 0;
            d->scan_start = d->rows_end = 0;
            d->first_pass = 1;
            d->state = JPEG_STATE_ROWS;
            break;
        case JPEG_STATE_ROWS:
            // Reading rows.
            d->held = !d->multi_scan && d->gather && !d->end_of_data && !d->flush &&
                      cinfo->src->bytes_in_buffer < d->gather;
            if (d->held) return JPEG_STATE_ROWS;
            if (!(d->multi_scan ? JPEG_ReadProgressive(d) : JPEG_ReadRows(d)))
                return JPEG_STATE_ROWS;
            d->rows_end = d->height;
            d->state = JPEG_STATE_FINISH;
            break;
        case JPEG_STATE_FINISH:
            // Waiting for the end of the image.
            if (!jpeg_finish_decompress(cinfo)) return JPEG_STATE_FINISH;
            d->state = JPEG_STATE_DONE;
            return JPEG_STATE_DONE;
        case JPEG_STATE_DONE:
            return JPEG_STATE_DONE;
        default:
            return -1;
        }
    }
}

int JPEG_Decode(const uint8_t *data, size_t length, JpegDecoder *d) {
    if (!d) return -1;
    if (d->state == 0) {
        d->cinfo.err = jpeg_std_error(&d->error.pub);
        d->error.pub.error_exit = JPEG_ErrorExit;
        d->error.pub.output_message = JPEG_OutputMessage;
        d->rows = nullptr;
        d->state = 1;
        if (!data) return 1;
    }
    if (d->state == -1) {
        JPEG_DestroyLibrary(d);
        return -1;
    }
    if (sigsetjmp(d->error.jump, 0)) {
        // A library error: the object goes, and the rows unless a
        // document already shows them.
        JPEG_DestroyLibrary(d);
        if (!d->rows_given) IMAGE_FreeRows(d->rows, d->rows_mapped);
        d->rows = nullptr;
        d->state = -1;
        return -1;
    }
    int result = JPEG_Run(data, length, d);
    if (result == -1) {
        if (!d->rows_given) IMAGE_FreeRows(d->rows, d->rows_mapped);
        d->rows = nullptr;
        d->state = -1;
    }
    if (result == JPEG_STATE_DONE || result == -1) JPEG_DestroyLibrary(d);
    return result;
}

void JPEG_FreeDecoder(JpegDecoder *d) {
    if (!d) return;
    JPEG_DestroyLibrary(d);
    if (!d->rows_given) IMAGE_FreeRows(d->rows, d->rows_mapped);
    d->rows = nullptr;
    MEM_Free(d->grey_map);
    d->grey_map = nullptr;
}

uint8_t *JPEG_DecodeBuffer(const uint8_t *data, size_t length, int *width, int *height, int mode,
                           const XColor *colour_map, int colour_count) {
    auto *d = static_cast<JpegDecoder *>(MEM_Calloc(1, sizeof(JpegDecoder)));
    if (!d) return nullptr;
    d->memory_source = 1;
    d->end_of_data = 1;
    d->colour_mode = mode;
    d->colour_map = colour_map;
    d->colour_count = colour_count;
    JPEG_Decode(nullptr, 0, d);
    const int state = JPEG_Decode(data, length, d);
    uint8_t *rows = nullptr;
    if (state == JPEG_STATE_DONE) {
        rows = d->rows;
        d->rows = nullptr;
        if (width) *width = d->width;
        if (height) *height = d->height;
    }
    JPEG_FreeDecoder(d);
    MEM_Free(d);
    return rows;
}
