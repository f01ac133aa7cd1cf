// The byte stream behind API_Upload: a memory stream over a ByteBuffer's
// block (request and mail bodies).
#pragma once

#include <stdio.h>

#include "include/api_upload.h"

// The memory stream does not own its block: the ByteBuffer stays with its
// owner and must outlive the stream.
struct MemoryStream {
    int open;
    char *base;   // the ByteBuffer's block
    char *limit;  // base + the ByteBuffer's capacity
    char *read_pos;
    char *end;  // end of the data: base + the ByteBuffer's length at Open
};

// The table. Open takes a ByteBuffer *.
const API_Upload *STREAM_GetMemoryOps(void);
