// Error pages: the "error:" URL handler that answers a failed load with an
// HTML page naming the failure, the table of the conductor-wide error codes
// and their pages, and the small writer both built-in page handlers use to
// open a "text/html" data sink and hand it text.
#pragma once

#include <cstdint>
#include <string>

#include "include/handler.h"

struct API_Request;
struct API_Stream;
struct BackTable;
struct Buffer;
struct BufferPool;
struct HeaderList;

// The handler entries of Error_UH (internal component, index 1).
extern const HandlerEntryTable ERRPAGE_HandlerEntry;

// Hands the text (length -1: up to its end) to the data sink's Write in
// Buffers of the pool; the text is copied, so the caller keeps it. -2 when
// any pointer is missing, 0 for an empty text, -1 when no Buffer can be
// had, else Write's result.
int DS_WriteString(BufferPool *pool, void *instance, const API_Stream *stream, const char *text,
                   int length);

// Text made safe inside HTML text and quoted attribute values.
std::string CD_HtmlEscape(const char *text);

// The whole page of an error code for a failed URL (empty for none), as
// Error_UH writes it: a code without a page of its own gets the page of -1
// naming the code. The "debug" page is every page in table order.
std::string ERRPAGE_Text(int code, const char *url);
std::string ERRPAGE_DebugText(const char *url);

// A "text/html" data sink opened through the request services, as both
// built-in page handlers use it.
struct PageSink {
    const API_Request *requestApi;
    void *context;               // the conductor's request record
    const API_Request *stage;
    const API_Stream *stream;
    void *instance;              // NULL when no sink could be had
};
// Adds "Content-Type: text/html" to the headers, asks for the data sink
// (handing it the first Buffer) and begins it with the back table. 1, or
// the failing result (the sink is then forgotten).
int PAGE_Open(PageSink *sink, HeaderList **headers, Buffer *first, uint32_t flags,
              const BackTable *back, void *backContext);
// Ends the sink with success; 1 when it asks the sender to wait. The sink
// is forgotten.
int PAGE_Close(PageSink *sink);
