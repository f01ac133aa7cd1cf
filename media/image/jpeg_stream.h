// "JPEG": the media handler for image/jpeg. Its data sink feeds each block
// to the decode driver and shows the rows (each scan of a progressive file
// in turn) in an image document.
#pragma once

#include "include/api_stream.h"
#include "include/handler.h"

struct HeaderList;

extern const API_Stream JPEG_StreamTable;
extern const HandlerEntryTable JPEG_HandlerEntry;

int JPEG_GetHandlerInfo(int index, HandlerInfo *info);
int JPEG_FreeHandlerInfo(int index, HandlerInfo *info);
int JPEG_InitializeHandler(int index, void *arg, ServiceList services, int count);
int JPEG_TerminateHandler(int index, int reserved);

int JPEG_Create(void *request, const API_Request *services, void **instance);
int JPEG_Begin(void *instance, HeaderList *request_headers, HeaderList *response_headers,
               uint32_t flags, const BackTable *back, void *back_context);
int JPEG_Write(void *instance, int32_t offset, Buffer *buffer, int *hold);
int JPEG_WriteFile(void *instance, const char *path, int *hold);
int JPEG_End(void *instance, int status, int *hold);

const char *JPEG_FindHeader(const HeaderList *list, const char *name);
