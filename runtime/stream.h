// Byte streams behind API_Upload: a memory stream over a ByteBuffer's block
// (request and mail bodies) and a file stream over a local file.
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

struct FileStream {
    int open;
    FILE *file;
};

// The two tables. Open takes a ByteBuffer * (memory) or a path (file; %XX
// sequences in it are decoded, and it is opened for reading and writing).
const API_Upload *STREAM_GetMemoryOps(void);
const API_Upload *STREAM_GetFileOps(void);
