// API_Stream (0x2000): a data sink. A sender (URL handler or converter)
// creates it, begins it with the headers, writes Buffers into it and ends it.
#pragma once

#include <cstdint>

#include "include/api_ids.h"

struct Buffer;
struct HeaderList;
struct API_Request;

// Handed by a sender to a data sink at Begin: the sink calls one of these
// (with the back context) when it had asked the sender to wait and can take
// more now.
struct BackTable {
    // The sink can go on (status -5: the sender should stop); 1.
    int (*Notify)(void *back_context, int status);
    // The sink has let go of the sender; 1.
    int (*Release)(void *back_context);
};

struct API_Stream {
    // Makes a sink instance for the request; `stage` is the API_Request stage
    // table the sink uses to reach the conductor (NULL for a caller's own
    // sink). 1 and *instance, -2 bad argument, -3 out of memory.
    int (*Create)(void *request, const API_Request *stage, void **instance);
    // Starts the data: the sink may keep pointers to both header lists until
    // End (the sender owns them). `flags` are the sender's handler flags.
    // 1 (some sinks 3) on success, negative on failure (the sink is then
    // gone).
    int (*Begin)(void *instance, HeaderList *request_headers, HeaderList *response_headers,
                 uint32_t flags, const BackTable *back, void *back_context);
    // Hands one Buffer to the sink, which owns it from now on (it releases it
    // through the Buffer's own release function). `offset` is informative.
    // *hold = 1 asks the sender to wait until Notify or Release. 1, or
    // negative on failure.
    int (*Write)(void *instance, int32_t offset, Buffer *buffer, int *hold);
    // Hands a whole file (the caller keeps the path); most sinks answer -1.
    int (*WriteFile)(void *instance, const char *path, int *hold);
    // Ends the data with the sender's status (negative: failed, -5 aborted).
    // The instance is freed by the sink once it is done; *hold as in Write.
    int (*End)(void *instance, int status, int *hold);
};

// The caller's own data sink of a load with target kind 4.
struct SinkTarget {
    int32_t word;  // not used by the engine
    const API_Stream *api;
    void *instance;
};
