// The GIF data sink: runs the decoder over each block and pushes the rows
// into the image document while the rest of the image is still coming.
#include "media/image/gif_stream.h"

#include <cstring>

#include "include/api_request.h"
#include "media/image/image_handler.h"
#include "media/image/image_rows.h"
#include "runtime/mem.h"

namespace {
struct GifStream {
    ImageLoad load;
    GifInput *input;
    GifDecoder *decoder;
    int last_state;
    XColor *colour_map;  // 256 entries; the document's once it is made
};
}  // namespace

static void GIF_FreeStream(GifStream *s) {
    if (!s) return;
    MEM_Free(s->input);
    MEM_Free(s->decoder);
    MEM_Free(s->colour_map);
    IMAGE_FreeLoad(&s->load);
    MEM_Free(s);
}

int GIF_Create(void *request, const API_Request *services, void **instance) {
    if (!instance) return RC_BAD_ARGUMENT;
    *instance = nullptr;
    auto *s = static_cast<GifStream *>(MEM_Calloc(1, sizeof(GifStream)));
    if (!s) return RC_FAIL;
    s->load.request = request;
    s->load.services = services;
    s->colour_map = static_cast<XColor *>(MEM_Calloc(256, sizeof(XColor)));
    s->input = static_cast<GifInput *>(MEM_Calloc(1, sizeof(GifInput)));
    s->decoder = static_cast<GifDecoder *>(MEM_Calloc(1, sizeof(GifDecoder)));
    if (!s->colour_map || !s->input || !s->decoder) {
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

// Makes the document once the image's size and colours are known, then
// tells its views about the rows decoded so far.
static void GIF_PushRows(GifStream *s) {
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

int GIF_Write(void *instance, int32_t, Buffer *buffer, int *hold) {
    auto *s = static_cast<GifStream *>(instance);
    if (hold) *hold = 0;
    if (!s || !s->input || !s->decoder) {
        IMAGE_ReleaseBlock(buffer);
        return RC_BAD_ARGUMENT;
    }
    size_t length;
    const uint8_t *data = IMAGE_BlockData(buffer, &length);
    *s->input = GifInput{data, length, 0, 0};
    s->last_state = GIF_Decode(s->input, s->decoder);
    if (IMAGE_Settings()->progressive) GIF_PushRows(s);
    *s->input = GifInput{nullptr, 0, 0, 0};
    IMAGE_ReleaseBlock(buffer);
    return s->last_state == -1 ? RC_FAIL : 1;
}

int GIF_WriteFile(void *, const char *, int *) { return RC_FAIL; }

int GIF_End(void *instance, int status, int *hold) {
    if (hold) *hold = 0;
    auto *s = static_cast<GifStream *>(instance);
    if (!s) return 1;
    GifDecoder *d = s->decoder;
    *s->input = GifInput{nullptr, 0, 0, 1};
    if (status == 1 && s->last_state == -1) status = RC_FAIL;

    int final_state;
    if (status == 1) {
        if (s->last_state != GIF_STATE_DONE) s->last_state = GIF_Decode(s->input, d);
        const int state = s->last_state;
        // Data that ends before a single pixel could be decoded from it
        // (damaged codes) shows nothing: the picture failed.
        const bool nothing = state != GIF_STATE_DONE && d->row == 0 && d->column == 0 &&
                             (!d->interlaced || d->pass_counter == 0);
        if (nothing) {
            final_state = IMAGE_STATE_FAILED;
        } else if (state == GIF_STATE_ROWS || state == 12 || state == GIF_STATE_DONE) {
            // Final before the last rows go out, so that views finish their
            // pictures with them.
            if (d->document) d->document->final = 1;
            GIF_PushRows(s);
            if (d->document) d->document->final = 1;
            final_state = IMAGE_STATE_COMPLETE;
        } else {
            final_state = IMAGE_STATE_FAILED;
        }
    } else {
        const int last = s->last_state;
        d->state = -1;
        if (last != -1) GIF_Decode(s->input, d);
        const bool shown = d->pass > 0 || d->last_row > 0;
        final_state = IMAGE_UnfinishedState(status, shown && d->document);
    }

    IMAGE_EndLoad(&s->load, static_cast<ImageDocObject *>(d->document_object), final_state, status);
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
