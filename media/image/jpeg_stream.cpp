// The JPEG data sink: runs the decode driver over each block and pushes the
// rows into the image document as they are decoded.
#include "media/image/jpeg_stream.h"

#include <cstring>

#include "include/api_request.h"
#include "media/image/image_handler.h"
#include "media/image/jpeg_decoder.h"
#include "runtime/mem.h"

namespace {
// The colour map is the cube's colour list on an 8-bit display.
struct JpegStream : ImageDecodeSink {
    JpegDecoder *decoder;
    ImageDocObject *object;
    XtIntervalId gather_timer;  // reads the rows of what was gathered
    int busy;                   // in Write or End: the timer waits
};

// A one-scan file's blocks are gathered to JPEG_GATHER_SIZE bytes before its
// rows are read (a network block leaves the library too little data ahead
// to decode fast), and what was gathered is read at most a frame after it
// came.
constexpr unsigned long kGatherMs = 40;
}  // namespace

static JpegStream *JPEG_StreamOf(ImageDecodeSink *sink) { return static_cast<JpegStream *>(sink); }

static void JPEG_PushRows(ImageDecodeSink *sink);

static void JPEG_StopGatherTimer(JpegStream *s) {
    const ImageViewHooks *hooks = IMAGE_GetViewHooks();
    if (s->gather_timer && hooks && hooks->RemoveTimer) hooks->RemoveTimer(s->gather_timer);
    s->gather_timer = 0;
}

// Reads the rows of the data the decoder gathered and shows them.
static void JPEG_ReadGathered(JpegStream *s) {
    if (s->last_state != JPEG_STATE_ROWS || !s->decoder->held) return;
    s->decoder->flush = 1;
    s->last_state = JPEG_Decode(nullptr, 0, s->decoder);
    s->decoder->flush = 0;
    if (IMAGE_Settings()->progressive) JPEG_PushRows(s);
}

static void JPEG_GatherTimer(XtPointer closure, XtIntervalId *) {
    auto *s = static_cast<JpegStream *>(closure);
    s->gather_timer = 0;
    if (!s->busy) JPEG_ReadGathered(s);
}

// After a block: a timer reads what the decoder holds back, when there is
// an event loop to run it; without one the rows wait for more data or the
// end.
static void JPEG_ArmGatherTimer(JpegStream *s) {
    if (!s->decoder->held || s->last_state != JPEG_STATE_ROWS) {
        JPEG_StopGatherTimer(s);
        return;
    }
    const ImageViewHooks *hooks = IMAGE_GetViewHooks();
    if (!s->gather_timer && hooks && hooks->AddTimer)
        s->gather_timer = hooks->AddTimer(kGatherMs, JPEG_GatherTimer, s);
}

static void JPEG_FreeStream(JpegStream *s) {
    if (!s) return;
    JPEG_StopGatherTimer(s);
    if (s->decoder) {
        JPEG_FreeDecoder(s->decoder);
        MEM_Free(s->decoder);
    }
    IMAGE_CloseDecodeSink(s);
    MEM_Free(s);
}

// A library that failed is not run again.
static int JPEG_DecodeStep(ImageDecodeSink *sink, const uint8_t *data, size_t length, bool) {
    JpegStream *s = JPEG_StreamOf(sink);
    return s->last_state == -1 ? -1 : JPEG_Decode(data, length, s->decoder);
}

// Rows being read, the end of the image awaited, or done: the rows the data
// reached are the picture.
static bool JPEG_Complete(ImageDecodeSink *, int state) {
    return state == JPEG_STATE_ROWS || state == JPEG_STATE_FINISH || state == JPEG_STATE_DONE;
}

// The library object goes.
static bool JPEG_Stop(ImageDecodeSink *sink) {
    JpegStream *s = JPEG_StreamOf(sink);
    JpegDecoder *d = s->decoder;
    const int last = s->last_state;
    d->state = -1;
    if (last != -1) JPEG_Decode(nullptr, 0, d);
    return d->scan_start > 0 || d->rows_end > 0;
}

static ImageDocObject *JPEG_Object(const ImageDecodeSink *sink) {
    return static_cast<const JpegStream *>(sink)->object;
}

static const ImageDecodeSteps kJpegSteps = {JPEG_DecodeStep, JPEG_PushRows, JPEG_Complete,
                                            JPEG_Stop, JPEG_Object};

int JPEG_Create(void *request, const API_Request *services, void **instance) {
    if (!instance) return RC_BAD_ARGUMENT;
    *instance = nullptr;
    auto *s = static_cast<JpegStream *>(MEM_Calloc(1, sizeof(JpegStream)));
    if (!s) return RC_FAIL;
    const bool opened = IMAGE_OpenDecodeSink(s, request, services, &kJpegSteps);
    s->decoder = static_cast<JpegDecoder *>(MEM_Calloc(1, sizeof(JpegDecoder)));
    if (!opened || !s->decoder) {
        JPEG_FreeStream(s);
        return RC_FAIL;
    }
    JpegDecoder *d = s->decoder;
    d->end_of_data = 0;
    d->state = 0;
    d->initial_size = JPEG_INITIAL_SIZE;
    d->gather = JPEG_GATHER_SIZE;
    const SystemDitherCube *cube = IMAGE_Settings()->cube;
    if (IMAGE_DisplayIs8Bit() && cube && cube->entry_count > 0) {
        std::memcpy(s->colour_map, cube->colors, 256 * sizeof(XColor));
        d->colour_map = s->colour_map;
        d->colour_count = cube->entry_count;
        d->colour_mode = JPEG_MODE_CUBE;
    } else {
        d->colour_mode = JPEG_MODE_24BIT;
    }
    if (JPEG_Decode(nullptr, 0, d) != 1) {
        JPEG_FreeStream(s);
        return RC_FAIL;
    }
    *instance = s;
    return 1;
}

int JPEG_Begin(void *instance, HeaderList *request_headers, HeaderList *response_headers, uint32_t,
               const BackTable *, void *) {
    auto *s = static_cast<JpegStream *>(instance);
    if (!s || !s->decoder) return RC_BAD_ARGUMENT;
    return IMAGE_BeginLoad(&s->load, request_headers, response_headers);
}

// Makes the document once rows are being read, then tells its views about
// the rows decoded so far.
static void JPEG_PushRows(ImageDecodeSink *sink) {
    JpegStream *s = JPEG_StreamOf(sink);
    JpegDecoder *d = s->decoder;
    if (!s->object && s->last_state > 4 && d->rows) {
        ImageDocObject *object = IMAGE_MakeDocument(&s->load, d->width, d->height);
        if (!object) return;
        s->object = object;
        ImageDocument *doc = object->document;
        d->rows_given = 1;
        if (d->colour_mode == JPEG_MODE_24BIT) {
            MEM_Free(s->colour_map);
            s->colour_map = nullptr;
            IMAGE_SetPixels(doc, d->rows, nullptr, nullptr, -1, 24, IMAGE_FLAGS_MAPPED);
            doc->planes = JPEG_PlanesOf(d);
        } else if (!d->grey) {
            MEM_Free(s->colour_map);
            s->colour_map = nullptr;
            SystemDisplayInfo *display = IMAGE_Settings()->display;
            IMAGE_SetPixels(doc, d->rows, nullptr, display ? display->colors : nullptr, -1, 8,
                            IMAGE_FLAGS_CUBE);
        } else {
            IMAGE_SetPixels(doc, d->rows, nullptr, d->grey_map, -1, 8, IMAGE_FLAGS_MAPPED);
            d->grey_map = nullptr;
        }
        doc->rows_mapped = d->rows_mapped;
        IMAGE_DocumentReady(&s->load, object);
    }
    if (s->object && d->rows_end > 0)
        IMAGE_ShowRows(s->object->document, d->scan_start, d->rows_end, d->first_pass);
}

int JPEG_Write(void *instance, int32_t, Buffer *buffer, int *hold) {
    auto *s = static_cast<JpegStream *>(instance);
    if (hold) *hold = 0;
    if (!s || !s->decoder) {
        IMAGE_ReleaseBlock(buffer);
        return RC_BAD_ARGUMENT;
    }
    s->decoder->end_of_data = 0;
    // Each scan of a progressive file is put out while a view may show it;
    // with progressive display off, or a document no view shows, the
    // scans are gathered and the picture is put out once, at the end.
    s->decoder->show_scans =
        IMAGE_Settings()->progressive && (!s->object || s->object->document->view_count > 0);
    s->busy = 1;
    const int result = IMAGE_WriteBlock(s, buffer);
    JPEG_ArmGatherTimer(s);
    s->busy = 0;
    return result;
}

int JPEG_WriteFile(void *, const char *, int *) { return RC_FAIL; }

int JPEG_End(void *instance, int status, int *hold) {
    if (hold) *hold = 0;
    auto *s = static_cast<JpegStream *>(instance);
    if (!s) return 1;
    s->busy = 1;
    JPEG_StopGatherTimer(s);
    // What came before an abort is shown as it would have been without
    // the gathering.
    JPEG_ReadGathered(s);
    s->decoder->end_of_data = 1;
    IMAGE_EndDecode(s, status);
    JPEG_FreeStream(s);
    return 1;
}

const char *JPEG_FindHeader(const HeaderList *list, const char *name) {
    return IMAGE_FindHeader(list, name);
}

const API_Stream JPEG_StreamTable = {JPEG_Create, JPEG_Begin, JPEG_Write, JPEG_WriteFile, JPEG_End};
