// The built-in media handler "HTML": text/html documents and files ending
// in ".htm" or ".html". Its stream is the entry of every HTML byte into the
// document engine: Begin makes the builder, the composer, the document
// object and the tokenizer and announces the document at once, before any
// byte is parsed, so that windows show it while it loads; Write feeds the
// bytes and keeps every block as the document's source; End finishes or
// aborts the document and hands the load result on.
#pragma once

#include <cstdint>

#include "include/api_request.h"
#include "include/api_stream.h"
#include "include/api_system.h"
#include "include/handler.h"

struct HTMLParser;

// The data-sink instance, one per response.
struct HTMLStreamHandle {
    HTMLParser *parser;  // NULL until Begin
    void *requestContext;
    const API_Request *request;  // NULL for an image-map fetch
    int32_t mapOnly;             // 1 for an image-map fetch
    size_t received;             // source bytes written so far
};

// The handler's four operations (the index argument is ignored).
extern const HandlerEntryTable HTML_HandlerEntry;
int HTML_GetHandlerInfo(int index, HandlerInfo *info);
int HTML_FreeHandlerInfo(int index, HandlerInfo *info);
int HTML_InitializeHandler(int index, void *arg, ServiceList services, int count);
int HTML_TerminateHandler(int index, int reserved);

// The display services kept from the service list; NULL before
// initialisation.
extern const API_System *HTML_System;

// The data sink of HTML documents, and the one that fetches documents only
// for the image maps they define (its Create always answers -1: the view
// makes the instance with HTML_NewStreamHandle).
extern const API_Stream HTML_MediaHandlerTable;
extern const API_Stream HTML_MapFetchTable;

int HTML_NewStreamHandle(void *requestContext, const API_Request *request, void **out, int mapOnly);
int HTML_CreateStream(void *requestContext, const API_Request *request, void **instance);
int HTML_StartStream(void *instance, HeaderList *requestHeaders, HeaderList *responseHeaders,
                     uint32_t flags, const BackTable *back, void *backContext);
int HTML_WriteStream(void *instance, int32_t offset, Buffer *buffer, int *hold);
int HTML_WriteStreamFile(void *instance, const char *path, int *hold);
int HTML_EndStream(void *instance, int status, int *hold);

// The document object of the stream's document (NULL before Begin).
struct HTMLMediaObject *HTML_StreamDocument(void *instance);
