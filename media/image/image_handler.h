// What the GIF, JPEG and XBM handlers do alike: their handler description
// and set-up, and the plumbing of their data sinks around the image
// document (the load's URL and headers, the document's making, the rows
// shown, and the final state at the end).
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/handler.h"
#include "media/image/image_document.h"

struct API_Request;
struct Buffer;
struct HeaderList;

// ---- The handler

// The header value helper the three streams share: the value of the first
// header named `name` (any case); NULL when absent or an argument is NULL.
const char *IMAGE_FindHeader(const HeaderList *list, const char *name);

// Builds the HandlerInfo of an image handler: media criteria of one
// content type and the suffixes, and the four interfaces over `stream`.
// 1, or -3 when out of memory (nothing left allocated).
int IMAGE_FillHandlerInfo(HandlerInfo *info, const char *name, const char *content_type,
                          const char *const *suffixes, int suffix_count, const void *stream);
int IMAGE_FreeHandlerInfo(HandlerInfo *info);

// Sets up the image settings from the service list's display services; 1.
int IMAGE_InitializeHandler(ServiceList services, int count);

// ---- The data sinks

// What an image data sink keeps of its load until the document takes it.
struct ImageLoad {
    char *url;                    // copy of the first "X-URL" header's value
    void *request;                // first argument of every API_Request call
    const API_Request *services;  // may be NULL
    HeaderList *headers;          // copy of the headers; moves into the document
};

// Begin: keeps a copy of the headers (the response's, else the request's)
// and of the first "X-URL" value among them. 1, or -3 when the headers
// cannot be copied.
int IMAGE_BeginLoad(ImageLoad *load, HeaderList *request_headers, HeaderList *response_headers);

// Frees what the load still holds (not the load itself).
void IMAGE_FreeLoad(ImageLoad *load);

// The bytes of a network block: its data, with their count in *length
// (NULL and 0 for no block).
const uint8_t *IMAGE_BlockData(const Buffer *buffer, size_t *length);

// Hands a block back through its release function once it is consumed.
void IMAGE_ReleaseBlock(Buffer *buffer);

// Makes the load's document under its URL, moves the header copy into it
// and sets its size. NULL when out of memory (the load keeps its headers).
ImageDocObject *IMAGE_MakeDocument(ImageLoad *load, int width, int height);

// Tells the request that the document can be viewed.
void IMAGE_DocumentReady(const ImageLoad *load, ImageDocObject *object);

// Tells the document's views about the rows ready so far in this pass.
void IMAGE_ShowRows(ImageDocument *document, int pass, int rows_ready, int first_pass);

// The final state of a load that ended with a status other than 1: stopped
// when an abort (-5) comes after rows were shown with progressive display
// on, else empty for an abort and failed for anything else.
int IMAGE_UnfinishedState(int status, bool rows_shown);

// End: sets the document's final state, tells the request the load is done
// with the document object (or NULL), then re-arms the client-pull timer of
// the document's latest view.
void IMAGE_EndLoad(const ImageLoad *load, ImageDocObject *object, int final_state, int status);

// ---- The data sinks that decode each block as it comes (GIF and JPEG)

struct ImageDecodeSink;

// What sets one such sink apart; its Write and End are the same around
// these steps.
struct ImageDecodeSteps {
    // Runs the decoder over a block, or at `end` over what the data left:
    // the decoder's state (0x7fff done, -1 failed).
    int (*Decode)(ImageDecodeSink *sink, const uint8_t *data, size_t length, bool end);
    // Makes the document once the decoder can fill it, then tells its views
    // about the rows decoded so far.
    void (*PushRows)(ImageDecodeSink *sink);
    // True when the state the decoder ends in makes a complete picture.
    bool (*Complete)(ImageDecodeSink *sink, int state);
    // Stops the decoder of a load that ended with another status; true when
    // it had decoded rows to show.
    bool (*Stop)(ImageDecodeSink *sink);
    // The document made so far, or NULL.
    ImageDocObject *(*Object)(const ImageDecodeSink *sink);
};

// The start of each such sink's record (zero-filled at creation).
struct ImageDecodeSink {
    ImageLoad load;
    const ImageDecodeSteps *steps;
    int last_state;      // the decoder's, after its last run
    XColor *colour_map;  // 256 entries, until the document takes them
};

// Create: the load's request and services, the steps and the colour map;
// false when out of memory (IMAGE_CloseDecodeSink frees what was made).
bool IMAGE_OpenDecodeSink(ImageDecodeSink *sink, void *request, const API_Request *services,
                          const ImageDecodeSteps *steps);

// Frees what the sink's own fields still hold (not the record).
void IMAGE_CloseDecodeSink(ImageDecodeSink *sink);

// Write: decodes the block, pushes the rows with progressive display on,
// and hands the block back. 1, or -1 once the decoder failed.
int IMAGE_WriteBlock(ImageDecodeSink *sink, Buffer *buffer);

// End, the decoder told that the data ended: status 1 (unless the decoder
// failed) decodes what is left and, when the picture is complete, pushes
// the last rows into a document that is final; any other status stops the
// decoder. Then the document's final state and IMAGE_EndLoad.
void IMAGE_EndDecode(ImageDecodeSink *sink, int status);
