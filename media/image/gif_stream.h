// "GIF": the media handler for image/gif. Its data sink decodes each block
// as it arrives and shows the rows in an image document.
#pragma once

#include "include/api_stream.h"
#include "include/handler.h"
#include "media/image/gif_decoder.h"

struct HeaderList;

// The GIF stream table: the five API_Stream slots, then the row-dithering
// routine the decoder calls through it.
struct GifStreamTable {
    API_Stream stream;
    GifDitherFn dither_rows;
};
extern const GifStreamTable GIF_StreamTable;
extern const HandlerEntryTable GIF_HandlerEntry;

int GIF_GetHandlerInfo(int index, HandlerInfo *info);
int GIF_FreeHandlerInfo(int index, HandlerInfo *info);
int GIF_InitializeHandler(int index, void *arg, ServiceList services, int count);
int GIF_TerminateHandler(int index, int reserved);

int GIF_Create(void *request, const API_Request *services, void **instance);
int GIF_Begin(void *instance, HeaderList *request_headers, HeaderList *response_headers,
              uint32_t flags, const BackTable *back, void *back_context);
int GIF_Write(void *instance, int32_t offset, Buffer *buffer, int *hold);
int GIF_WriteFile(void *instance, const char *path, int *hold);
int GIF_End(void *instance, int status, int *hold);

const char *GIF_FindHeader(const HeaderList *list, const char *name);
