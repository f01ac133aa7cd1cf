// The JPEG library's input comes through these two sources: one fed block by
// block from the network, one over a whole buffer in memory.
#include <cstring>

#include "media/image/jpeg_decoder.h"

namespace {
struct JpegSource {
    jpeg_source_mgr pub;
    FILE *file;  // always NULL here
    JOCTET *buffer;
    boolean start_of_file;
    size_t capacity;
    size_t pending_skip;
    int end_of_data;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
}  // namespace

static JpegSource *SourceOf(j_decompress_ptr cinfo) {
    return reinterpret_cast<JpegSource *>(cinfo->src);
}

static void JPEG_InitSource(j_decompress_ptr cinfo) { SourceOf(cinfo)->start_of_file = TRUE; }

static void JPEG_TermSource(j_decompress_ptr) {}

// Suspends while more data may come; after the end, ends the image with an
// end-of-image marker so that a truncated file finishes cleanly.
static boolean JPEG_FillSuspend(j_decompress_ptr cinfo) {
    JpegSource *src = SourceOf(cinfo);
    if (!src->end_of_data) return FALSE;
    src->buffer[0] = kEndOfImage[0];
    src->buffer[1] = kEndOfImage[1];
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
}

// Skips what is held; the rest is dropped from the blocks still to come.
static void JPEG_SkipSuspend(j_decompress_ptr cinfo, long count) {
    JpegSource *src = SourceOf(cinfo);
    if (count <= 0) return;
    const size_t n = size_t(count);
    if (n > src->pub.bytes_in_buffer) {
        src->pending_skip = n - src->pub.bytes_in_buffer;
        src->pub.next_input_byte = src->buffer;
        src->pub.bytes_in_buffer = 0;
    } else {
        src->pub.next_input_byte += n;
        src->pub.bytes_in_buffer -= n;
        src->pending_skip = 0;
    }
}

static JpegSource *JPEG_NewSource(j_decompress_ptr cinfo) {
    if (!cinfo->src) {
        cinfo->src = static_cast<jpeg_source_mgr *>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
        std::memset(cinfo->src, 0, sizeof(JpegSource));
    }
    return SourceOf(cinfo);
}

void JPEG_IncrementalSource(j_decompress_ptr cinfo, size_t initial_size) {
    JpegSource *src = JPEG_NewSource(cinfo);
    if (!src->buffer) {
        size_t capacity = initial_size + 2048;
        if (capacity < 4096) capacity = 4096;
        src->buffer = static_cast<JOCTET *>((*cinfo->mem->alloc_large)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, capacity));
        src->capacity = capacity;
    }
    src->pub.init_source = JPEG_InitSource;
    src->pub.fill_input_buffer = JPEG_FillSuspend;
    src->pub.skip_input_data = JPEG_SkipSuspend;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = JPEG_TermSource;
    src->file = nullptr;
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = 0;
    src->pending_skip = 0;
    src->end_of_data = 0;
}

int JPEG_AppendData(j_decompress_ptr cinfo, const uint8_t *data, size_t n, int end_of_data) {
    JpegSource *src = SourceOf(cinfo);
    if (!src || !src->buffer) return 0;
    src->end_of_data = end_of_data;
    if (!data) n = 0;
    size_t unread = src->pub.bytes_in_buffer;
    if (unread && src->pub.next_input_byte != src->buffer)
        std::memmove(src->buffer, src->pub.next_input_byte, unread);
    src->pub.next_input_byte = src->buffer;

    if (src->pending_skip > 0) {
        const size_t skip = src->pending_skip;
        if (unread + n < skip) {
            src->pending_skip = skip - (unread + n);
            src->pub.bytes_in_buffer = 0;
            return 1;
        }
        if (skip <= unread) {
            std::memmove(src->buffer, src->buffer + skip, unread - skip);
            unread -= skip;
        } else {
            data += skip - unread;
            n -= skip - unread;
            unread = 0;
        }
        src->pending_skip = 0;
    }

    const size_t total = unread + n;
    if (total > src->capacity) {
        // The library suspends at the start of the unit it was decoding, so
        // every unread byte must stay: grow rather than drop. Out of memory
        // ends in the library's error exit, which fails the decode.
        size_t capacity = src->capacity * 2;
        if (capacity < total) capacity = total;
        auto *bigger = static_cast<JOCTET *>((*cinfo->mem->alloc_large)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, capacity));
        if (unread) std::memcpy(bigger, src->buffer, unread);
        src->buffer = bigger;
        src->capacity = capacity;
    }
    if (n) std::memcpy(src->buffer + unread, data, n);
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = total;
    return 1;
}

// The memory source: the whole image is there; asking for more gets an
// end-of-image marker.
static boolean JPEG_FillMemory(j_decompress_ptr cinfo) {
    JpegSource *src = SourceOf(cinfo);
    src->pub.next_input_byte = kEndOfImage;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
}

static void JPEG_SkipMemory(j_decompress_ptr cinfo, long count) {
    JpegSource *src = SourceOf(cinfo);
    if (count <= 0) return;
    const size_t n = size_t(count);
    if (n > src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += src->pub.bytes_in_buffer;
        src->pub.bytes_in_buffer = 0;
    } else {
        src->pub.next_input_byte += n;
        src->pub.bytes_in_buffer -= n;
    }
}

void JPEG_MemorySource(j_decompress_ptr cinfo, const uint8_t *data, size_t length) {
    JpegSource *src = JPEG_NewSource(cinfo);
    src->pub.init_source = JPEG_InitSource;
    src->pub.fill_input_buffer = JPEG_FillMemory;
    src->pub.skip_input_data = JPEG_SkipMemory;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = JPEG_TermSource;
    src->file = nullptr;
    src->buffer = const_cast<JOCTET *>(data);
    src->pub.next_input_byte = data;
    src->pub.bytes_in_buffer = length;
    src->end_of_data = 1;
}
