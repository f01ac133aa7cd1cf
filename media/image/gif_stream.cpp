// The GIF data sink: runs the decoder over each block and pushes the rows
// into the image document while the rest of the image is still coming.
#include "media/image/gif_stream.h"

#include <cstring>

#include "include/api_request.h"
#include "media/image/image_handler.h"
#include "media/image/image_rows.h"
#include "runtime/mem.h"

namespace {
struct GifStream : ImageDecodeSink {
    GifInput *input;
    GifDecoder *decoder;
};
}  // namespace

static GifStream *GIF_StreamOf(ImageDecodeSink *sink) { return static_cast<GifStream *>(sink); }

static void GIF_FreeStream(GifStream *s) {
    if (!s) return;
    MEM_Free(s->input);
    MEM_Free(s->decoder);
    IMAGE_CloseDecodeSink(s);
    MEM_Free(s);
}

// The block goes in as the input; at the end the input End set is decoded.
static int GIF_DecodeStep(ImageDecodeSink *sink, const uint8_t *data, size_t length, bool end) {
    GifStream *s = GIF_StreamOf(sink);
    if (!end) *s->input = GifInput{data, length, 0, 0};
    const int state = GIF_Decode(s->input, s->decoder);
    if (!end) *s->input = GifInput{nullptr, 0, 0, 0};
    return state;
}

// Makes the document once the image's size and colours are known, then
// tells its views about the rows decoded so far.
static void GIF_PushRows(ImageDecodeSink *sink) {
    GifStream *s = GIF_StreamOf(sink);
    GifDecoder *d = s->decoder;
    if (!d->document_made && s->last_state > 9 && d->rows) {
        d->document_made = 1;
        ImageDocObject *object = IMAGE_MakeDocument(&s->load, d->width, d->height);
        if (!object) return;
        ImageDocument *doc = object->document;
        d->document = doc;
        d->document_object = object;
        // Rows of an 8-bit display hold display pixels: the map is the display's.
        const SystemDisplayInfo *display = IMAGE_Settings()->display;
        if (d->display8 && display)
            std::memcpy(s->colour_map, display->colors, 256 * sizeof(XColor));
        IMAGE_SetPixels(doc, d->rows, d->mask, s->colour_map, d->transparent, 8, IMAGE_FLAGS_GIF);
        doc->rows_mapped = d->rows_mapped;
        s->colour_map = nullptr;
        IMAGE_DocumentReady(&s->load, object);
    }
    if (d->document && d->last_row > 0)
        IMAGE_ShowRows(d->document, d->pass, d->last_row, d->first_pass);
}

// Data that end before a single pixel could be decoded from them (damaged
// codes) show nothing: the picture failed.
static bool GIF_Complete(ImageDecodeSink *sink, int state) {
    const GifDecoder *d = GIF_StreamOf(sink)->decoder;
    const bool nothing = state != GIF_STATE_DONE && d->row == 0 && d->column == 0 &&
                         (!d->interlaced || d->pass_counter == 0);
    return !nothing && (state == GIF_STATE_ROWS || state == 12 || state == GIF_STATE_DONE);
}

// The decoder gives its working buffers back.
static bool GIF_Stop(ImageDecodeSink *sink) {
    GifStream *s = GIF_StreamOf(sink);
    GifDecoder *d = s->decoder;
    const int last = s->last_state;
    d->state = -1;
    if (last != -1) GIF_Decode(s->input, d);
    return d->pass > 0 || d->last_row > 0;
}

static ImageDocObject *GIF_Object(const ImageDecodeSink *sink) {
    return static_cast<ImageDocObject *>(
        static_cast<const GifStream *>(sink)->decoder->document_object);
}

static const ImageDecodeSteps kGifSteps = {GIF_DecodeStep, GIF_PushRows, GIF_Complete, GIF_Stop,
                                           GIF_Object};

int GIF_Create(void *request, const API_Request *services, void **instance) {
    if (!instance) return RC_BAD_ARGUMENT;
    *instance = nullptr;
    auto *s = static_cast<GifStream *>(MEM_Calloc(1, sizeof(GifStream)));
    if (!s) return RC_FAIL;
    const bool opened = IMAGE_OpenDecodeSink(s, request, services, &kGifSteps);
    s->input = static_cast<GifInput *>(MEM_Calloc(1, sizeof(GifInput)));
    s->decoder = static_cast<GifDecoder *>(MEM_Calloc(1, sizeof(GifDecoder)));
    if (!opened || !s->input || !s->decoder) {
        GIF_FreeStream(s);
        return RC_FAIL;
    }
    s->decoder->colour_map = s->colour_map;
    s->decoder->dither_rows = GIF_StreamTable.dither_rows;
    s->decoder->large_rows = 1;
    s->decoder->state = 0;
    s->last_state = GIF_Decode(s->input, s->decoder);
    if (s->last_state != 1) {
        GIF_FreeStream(s);
        return RC_FAIL;
    }
    *instance = s;
    return 1;
}

int GIF_Begin(void *instance, HeaderList *request_headers, HeaderList *response_headers, uint32_t,
              const BackTable *, void *) {
    auto *s = static_cast<GifStream *>(instance);
    if (!s || !s->input || !s->decoder) return RC_BAD_ARGUMENT;
    return IMAGE_BeginLoad(&s->load, request_headers, response_headers);
}

int GIF_Write(void *instance, int32_t, Buffer *buffer, int *hold) {
    auto *s = static_cast<GifStream *>(instance);
    if (hold) *hold = 0;
    if (!s || !s->input || !s->decoder) {
        IMAGE_ReleaseBlock(buffer);
        return RC_BAD_ARGUMENT;
    }
    return IMAGE_WriteBlock(s, buffer);
}

int GIF_WriteFile(void *, const char *, int *) { return RC_FAIL; }

int GIF_End(void *instance, int status, int *hold) {
    if (hold) *hold = 0;
    auto *s = static_cast<GifStream *>(instance);
    if (!s) return 1;
    GifDecoder *d = s->decoder;
    *s->input = GifInput{nullptr, 0, 0, 1};
    IMAGE_EndDecode(s, status);
    if (!d->document) {
        // No document took the pixels.
        IMAGE_FreeRows(d->rows, d->rows_mapped);
        MEM_Free(d->mask);
    }
    GIF_FreeWork(d);
    GIF_FreeStream(s);
    return 1;
}

const char *GIF_FindHeader(const HeaderList *list, const char *name) {
    return IMAGE_FindHeader(list, name);
}

const GifStreamTable GIF_StreamTable = {
    {GIF_Create, GIF_Begin, GIF_Write, GIF_WriteFile, GIF_End},
    GIF_DitherRows,
};
