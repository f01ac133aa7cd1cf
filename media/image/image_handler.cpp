// What the three image handlers' data sinks do alike around the image
// document (their descriptions and set-up are in image_entries.cpp).
#include "media/image/image_handler.h"

#include <cstdio>

#include "include/api_request.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"

// ---- The handler

const char *IMAGE_FindHeader(const HeaderList *list, const char *name) {
    if (!list || !name) return nullptr;
    // A node without a name or value is passed over, so an empty "X-URL" node does not hide a
    // later one that has a value. The result points into the list and lasts no longer than it
    // does.
    for (const HeaderList *node = list; node; node = node->next)
        if (node->name && node->value && STR_CaseCompare(node->name, name) == 0) return node->value;
    return nullptr;
}

// ---- The data sinks

int IMAGE_BeginLoad(ImageLoad *load, HeaderList *request_headers, HeaderList *response_headers) {
    HeaderList *headers = response_headers ? response_headers : request_headers;
    HDR_Free(load->headers);
    // Cleared before the copy, so that a load without headers keeps no pointer to the freed list.
    load->headers = nullptr;
    if (headers && HDR_Copy(headers, &load->headers) == RC_LOW_MEMORY) return RC_LOW_MEMORY;
    // Looked up in both lists, unlike the headers: a response without "X-URL" still gets the
    // request's.
    const char *url = IMAGE_FindHeader(response_headers, "X-URL");
    if (!url) url = IMAGE_FindHeader(request_headers, "X-URL");
    MEM_Free(load->url);
    load->url = url ? STR_Dup(url) : nullptr;
    return 1;
}

void IMAGE_FreeLoad(ImageLoad *load) {
    HDR_Free(load->headers);
    load->headers = nullptr;
    MEM_Free(load->url);
    load->url = nullptr;
}

// A negative length counts as 0; cast directly, -1 would become a huge size_t.
const uint8_t *IMAGE_BlockData(const Buffer *buffer, size_t *length) {
    *length = buffer && buffer->length > 0 ? size_t(buffer->length) : 0;
    return buffer ? reinterpret_cast<const uint8_t *>(buffer->read_pos) : nullptr;
}

void IMAGE_ReleaseBlock(Buffer *buffer) {
    if (buffer && buffer->Release) buffer->Release(buffer);
}

ImageDocObject *IMAGE_MakeDocument(ImageLoad *load, int width, int height) {
    ImageDocObject *object = IMAGE_NewDocument(load->url);
    if (!object) return nullptr;
    object->document->headers = load->headers;
    // The document owns the list now; left set, this pointer would make IMAGE_FreeLoad free it a
    // second time.
    load->headers = nullptr;
    IMAGE_SetSize(object->document, width, height);
    return object;
}

void IMAGE_DocumentReady(const ImageLoad *load, ImageDocObject *object) {
    if (load->services && load->services->DocumentReady)
        load->services->DocumentReady(load->request, object);
}

// Views compare the new values with the old `rows_shown` and `previous_pass`, so those two change
// only after the notification. With 10 rows shown and 20 ready, an unscaled picture is brought up
// to date from row 10 to row 20.
void IMAGE_ShowRows(ImageDocument *doc, int pass, int rows_ready, int first_pass) {
    doc->pass = pass;
    doc->rows_ready = rows_ready;
    doc->first_pass = first_pass;
    IMAGE_NotifyRows(doc);
    // Read back from the document, not from the argument: a view that finishes its picture sets
    // `rows_ready` to the last row.
    doc->rows_shown = doc->rows_ready;
    doc->previous_pass = doc->pass;
}

int IMAGE_UnfinishedState(int status, bool rows_shown) {
    if (status != RC_ABORTED) return IMAGE_STATE_FAILED;
    return IMAGE_Settings()->progressive && rows_shown ? IMAGE_STATE_STOPPED : IMAGE_STATE_EMPTY;
}

void IMAGE_EndLoad(const ImageLoad *load, ImageDocObject *object, int final_state, int status) {
    ImageDocument *doc = IMAGE_DocumentOf(object);
    // Set before MarkVisited, so that the request finds the document in its final state.
    IMAGE_SetDecodeState(doc, final_state);
    if (load->services && load->services->MarkVisited)
        load->services->MarkVisited(load->request, object, status);
    // A picture the user stopped pulls nothing more.
    if (doc && status != RC_ABORTED) IMAGE_ArmRefresh(doc);
}

// ---- The data sinks that decode each block as it comes

bool IMAGE_OpenDecodeSink(ImageDecodeSink *sink, void *request, const API_Request *services,
                          const ImageDecodeSteps *steps) {
    sink->load.request = request;
    sink->load.services = services;
    sink->steps = steps;
    // 256 entries cover any one-byte pixel value, so views can index the map without a range
    // check.
    sink->colour_map = static_cast<XColor *>(MEM_Calloc(256, sizeof(XColor)));
    return sink->colour_map != nullptr;
}

void IMAGE_CloseDecodeSink(ImageDecodeSink *sink) {
    // Code that moves the map into a document must clear this pointer, or the map is freed twice.
    MEM_Free(sink->colour_map);
    sink->colour_map = nullptr;
    IMAGE_FreeLoad(&sink->load);
}

int IMAGE_WriteBlock(ImageDecodeSink *sink, Buffer *buffer) {
    size_t length;
    const uint8_t *data = IMAGE_BlockData(buffer, &length);
    sink->last_state = sink->steps->Decode(sink, data, length, false);
    // Runs even when the decoder has just failed, so rows decoded before the error can still
    // appear.
    if (IMAGE_Settings()->progressive) sink->steps->PushRows(sink);
    // Only now, since `data` points into the block.
    IMAGE_ReleaseBlock(buffer);
    return sink->last_state == -1 ? RC_FAIL : 1;
}

// Sets the final flag of the document made so far.
static void IMAGE_MarkFinal(const ImageDecodeSink *sink) {
    if (ImageDocObject *object = sink->steps->Object(sink)) object->document->final = 1;
}

void IMAGE_EndDecode(ImageDecodeSink *sink, int status) {
    const ImageDecodeSteps *steps = sink->steps;
    // A decoder failure overrides the caller's success: status 1 with state -1 takes the stop
    // branch and ends as IMAGE_STATE_FAILED.
    if (status == 1 && sink->last_state == -1) status = RC_FAIL;
    int final_state;
    if (status == 1) {
        if (sink->last_state != 0x7fff) sink->last_state = steps->Decode(sink, nullptr, 0, true);
        if (steps->Complete(sink, sink->last_state)) {
            // Final before the last rows go out, so that views finish their
            // pictures with them.
            IMAGE_MarkFinal(sink);
            steps->PushRows(sink);
            // Needed again because PushRows may only now have made the document, as with
            // progressive display off; the first call then found none to mark.
            IMAGE_MarkFinal(sink);
            final_state = IMAGE_STATE_COMPLETE;
        } else {
            final_state = IMAGE_STATE_FAILED;
        }
    } else {
        const bool shown = steps->Stop(sink);
        // Rows decoded before a document existed were never on view, so an abort at that point
        // ends as empty, not stopped.
        final_state = IMAGE_UnfinishedState(status, shown && steps->Object(sink));
    }
    IMAGE_EndLoad(&sink->load, steps->Object(sink), final_state, status);
}
