// "XBM": the media handler for image/x-xbitmap. X bitmaps written as C
// array declarations, in the X11 form (char) and the older X10 form (short).
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/api_stream.h"
#include "include/handler.h"

struct HeaderList;

extern const API_Stream XBM_StreamTable;
extern const HandlerEntryTable XBM_HandlerEntry;

int XBM_GetHandlerInfo(int index, HandlerInfo *info);
int XBM_FreeHandlerInfo(int index, HandlerInfo *info);
int XBM_InitializeHandler(int index, void *arg, ServiceList services, int count);
int XBM_TerminateHandler(int index, int reserved);

int XBM_Create(void *request, const API_Request *services, void **instance);
int XBM_Begin(void *instance, HeaderList *request_headers, HeaderList *response_headers,
              uint32_t flags, const BackTable *back, void *back_context);
int XBM_Write(void *instance, int32_t offset, Buffer *buffer, int *hold);
int XBM_WriteFile(void *instance, const char *path, int *hold);
int XBM_End(void *instance, int status, int *hold);

// Parses the `length` bytes of text: new rows of (width + 7) / 8 bytes, the
// first pixel in each byte's low bit, or NULL when no bitmap is found. The
// size of any "#define" lines found is set either way.
uint8_t *XBM_ParseBitmap(const char *text, size_t length, int *width, int *height);

const char *XBM_FindHeader(const HeaderList *list, const char *name);
