// The "file" URL handler: local files read in blocks into a data sink, the
// browser's own PUT written into a local file, and file://host/path handed
// over to the ftp: handler.
#pragma once

#include "include/api_url.h"
#include "include/handler.h"
#include "runtime/url.h"

// StartRequest without URL_NEW_THREAD needs a running cooperative step
// (else RC_WRONG_STATE).
extern const API_URL FILE_UrlApi;
// The static component's record "FILE". InitializeHandler takes the pair
// {BufferPool *, 0} as its argument.
extern const HandlerEntryTable FILE_HandlerEntry;

// The decoded local path of a file: URL (a new string in *path): 1 for a
// local path, 2 when the URL names a host (nothing in *path), -1 when it
// is no file: URL or its path decodes to a NUL; -3 out of memory.
int FILE_ParseURL(const Url &url, char **path);
