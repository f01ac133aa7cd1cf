// The GIF data sink: runs the decoder over each block and pushes the rows
// into the image document while the rest of the image is still coming.
#include "media/image/gif_stream.h"

#include <cstring>

#include "include/api_request.h"
#include "media/image/image_document.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"

namespace {
struct GifStream {
    char *url;
    void *request;
    const API_Request *services;
    GifInput *input;
    GifDecoder *decoder;
    int last_state;
    XColor *colour_map;  // 256 entries; the document's once it is made
    HeaderList *headers;
};
}  // namespace

static void GIF_FreeStream(GifStream *s) {
    if (!s) return;
    MEM_Free(s->input);
    MEM_Free(s->decoder);
    MEM_Free(s->colour_map);
    HDR_Free(s->headers);
    MEM_Free(s->url);
    MEM_Free(s);
}

int GIF_Create(void *request, const API_Request *services, void **instance) {
    if (!instance) return -2;
    *instance = nullptr;
    auto *s = static_cast<GifStream *>(MEM_Calloc(1, sizeof(GifStream)));
    if (!s) return -1;
    s->request = request;
    s->services = services;
    s->colour_map = static_cast<XColor *>(MEM_Calloc(256, sizeof(XColor)));
    s->input = static_cast<GifInput *>(MEM_Calloc(1, sizeof(GifInput)));
    s->decoder = static_cast<GifDecoder *>(MEM_Calloc(1, sizeof(GifDecoder)));
    if (!s->colour_map || !s->input || !s->decoder) {
        GIF_FreeStream(s);
        return -1;
    }
    s->decoder->colour_map = s->colour_map;
    s->decoder->dither_rows = GIF_StreamTable.dither_rows;
    s->decoder->state = 0;
    s->last_state = GIF_Decode(s->input, s->decoder);
    if (s->last_state != 1) {
        GIF_FreeStream(s);
        return -1;
    }
    *instance = s;
    return 1;
}

int GIF_Begin(void *instance, HeaderList *request_headers, HeaderList *response_headers,
              uint32_t, const BackTable *, void *) {
    auto *s = static_cast<GifStream *>(instance);
    if (!s || !s->input || !s->decoder) return -2;
    HeaderList *headers = response_headers ? response_headers : request_headers;
    HDR_Free(s->headers);
    s->headers = nullptr;
    if (headers && HDR_Copy(headers, &s->headers) == -3) return -3;
    const char *url = GIF_FindHeader(response_headers, "X-URL");
    if (!url) url = GIF_FindHeader(request_headers, "X-URL");
    MEM_Free(s->url);
    s->url = url ? STR_Dup(url) : nullptr;
    return 1;
}

// Makes the document once the image's size and colours are known, then
// tells its views about the rows decoded so far.
static void GIF_PushRows(GifStream *s) {
    GifDecoder *d = s->decoder;
    if (!d->document_made && s->last_state > 9 && d->rows) {
        d->document_made = 1;
        ImageDocObject *object = IMAGE_NewDocument(s->url);
        if (!object) return;
        ImageDocument *doc = object->document;
        d->document = doc;
        d->document_object = object;
        doc->headers = s->headers;
        s->headers = nullptr;
        IMAGE_SetSize(doc, d->width, d->height);
        // Rows of an 8-bit display hold display pixels: the map is the display's.
        const SystemDisplayInfo *display = IMAGE_Settings()->display;
        if (d->display8 && display)
            std::memcpy(s->colour_map, display->colors, 256 * sizeof(XColor));
        IMAGE_SetPixels(doc, d->rows, d->mask, s->colour_map, d->transparent, 8, IMAGE_FLAGS_GIF);
        s->colour_map = nullptr;
        if (s->services && s->services->DocumentReady)
            s->services->DocumentReady(s->request, object);
    }
    ImageDocument *doc = d->document;
    if (doc && d->last_row > 0) {
        doc->pass = d->pass;
        doc->rows_ready = d->last_row;
        doc->first_pass = d->first_pass;
        IMAGE_NotifyRows(doc);
        doc->rows_shown = doc->rows_ready;
        doc->previous_pass = doc->pass;
    }
}

int GIF_Write(void *instance, int32_t, Buffer *buffer, int *hold) {
    auto *s = static_cast<GifStream *>(instance);
    if (hold) *hold = 0;
    if (!s || !s->input || !s->decoder) {
        if (buffer && buffer->Release) buffer->Release(buffer);
        return -2;
    }
    *s->input = GifInput{buffer ? reinterpret_cast<const uint8_t *>(buffer->read_pos) : nullptr,
                         buffer && buffer->length > 0 ? size_t(buffer->length) : 0, 0, 0};
    s->last_state = GIF_Decode(s->input, s->decoder);
    if (IMAGE_Settings()->progressive) GIF_PushRows(s);
    *s->input = GifInput{nullptr, 0, 0, 0};
    if (buffer && buffer->Release) buffer->Release(buffer);
    return s->last_state == -1 ? -1 : 1;
}

int GIF_WriteFile(void *, const char *, int *) { return -1; }

int GIF_End(void *instance, int status, int *hold) {
    if (hold) *hold = 0;
    auto *s = static_cast<GifStream *>(instance);
    if (!s) return 1;
    GifDecoder *d = s->decoder;
    *s->input = GifInput{nullptr, 0, 0, 1};
    if (status == 1 && s->last_state == -1) status = -1;

    if (status == 1) {
        if (s->last_state != GIF_STATE_DONE) s->last_state = GIF_Decode(s->input, d);
        const int state = s->last_state;
        if (state == GIF_STATE_ROWS || state == 12 || state == GIF_STATE_DONE) {
            GIF_PushRows(s);
            if (d->document) d->document->final = 1;
            IMAGE_SetDecodeState(d->document, IMAGE_STATE_COMPLETE);
        } else {
            IMAGE_SetDecodeState(d->document, IMAGE_STATE_FAILED);
        }
    } else {
        const int last = s->last_state;
        d->state = -1;
        if (last != -1) GIF_Decode(s->input, d);
        const bool shown = d->pass > 0 || d->last_row > 0;
        int final_state = status == -5 ? IMAGE_STATE_EMPTY : IMAGE_STATE_FAILED;
        if (IMAGE_Settings()->progressive && status == -5 && shown && d->document)
            final_state = IMAGE_STATE_STOPPED;
        IMAGE_SetDecodeState(d->document, final_state);
    }

    if (s->services && s->services->MarkVisited)
        s->services->MarkVisited(s->request, d->document_object, status);
    if (d->document) {
        IMAGE_ArmRefresh(d->document);
    } else {
        // No document took the pixels.
        MEM_Free(d->rows);
        MEM_Free(d->mask);
    }
    GIF_FreeWork(d);
    GIF_FreeStream(s);
    return 1;
}

const char *GIF_FindHeader(const HeaderList *list, const char *name) {
    return IMAGE_FindHeader(list, name);
}

// ---- The handler

int GIF_GetHandlerInfo(int, HandlerInfo *info) {
    static const char *const kSuffixes[] = {".gif"};
    return IMAGE_FillHandlerInfo(info, "GIF", "image/gif", kSuffixes, 1, &GIF_StreamTable);
}

int GIF_FreeHandlerInfo(int, HandlerInfo *info) { return IMAGE_FreeHandlerInfo(info); }

int GIF_InitializeHandler(int, void *, ServiceList services, int count) {
    IMAGE_SetSystemServices(
        static_cast<const API_System *>(API_FindInList(services, count, API_ID_SYSTEM)));
    IMAGE_SetDefaults();
    return 1;
}

int GIF_TerminateHandler(int, int) { return 1; }

const GifStreamTable GIF_StreamTable = {
    {GIF_Create, GIF_Begin, GIF_Write, GIF_WriteFile, GIF_End},
    GIF_DitherRows,
};

const HandlerEntryTable GIF_HandlerEntry = {
    GIF_GetHandlerInfo,
    GIF_FreeHandlerInfo,
    GIF_InitializeHandler,
    GIF_TerminateHandler,
};
