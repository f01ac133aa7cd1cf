// API_Request (0x2001): the services the conductor gives a request. Three
// tables share this slot order, all with the conductor's request record as
// context: the main table (for URL handlers), the stream-stage table (for
// converters, ten slots: FindHandler is absent) and the media-stage table
// (for media handlers).
#pragma once

#include <cstdint>

#include "include/handler.h"
#include "include/api_url.h"

struct Buffer;
struct HeaderList;
struct LoadRequest;
struct API_Stream;

// The main table's property that explains a failure (see SetProperty).
inline constexpr char REQUEST_FAILURE_REASON[] = "Failure-Reason";
// The main table's property that holds what the server sent with a failure
// (its own page, as HTML), for the error page to show after its own words.
inline constexpr char REQUEST_FAILURE_PAGE[] = "Failure-Page";
// The media-stage table's property that says the request's document was cut
// at the document limit (see SetProperty).
inline constexpr char REQUEST_DOCUMENT_CUT[] = "Document-Cut";

struct API_Request {
    // Decides the content type and chooses the data sink for a response.
    // The response headers may be changed (Content-Type, X-Cache-In-Use);
    // the first Buffer stays the caller's. 1 with *stage (the stage table to
    // pass to Create), *stream and *instance (NULL: call Create yourself;
    // set: a caller's own sink, skip Create); -1 when no sink can be had.
    int (*RequestDatasink)(void *request, HeaderList *request_headers, HeaderList *response_headers,
                           Buffer *first, const API_Request **stage, const API_Stream **stream,
                           void **instance);
    // Advances the progress of every waiting window; 1.
    int (*Progress)(void *request, const UrlProgress *progress);
    // Shows a status text (copied) in every waiting window; 1.
    int (*StatusText)(void *request, const char *text);
    // Ends the request with its status (negative: failure, -5 aborted);
    // the request record is freed. Called exactly once. 1.
    int (*Complete)(void *request, int status);
    // A media document is ready: shown in every waiting window. 1.
    int (*DocumentReady)(void *request, void *document);
    // Records the visit in the global history (media stage); 1.
    int (*MarkVisited)(void *request, void *document, int status);
    // Sets a property such as "title" (texts copied); 1. On the main table
    // the property REQUEST_FAILURE_REASON says, in words for the user, why
    // the request is about to fail (a file's path and the system's reason);
    // its error page shows the text. On the media-stage table the property
    // REQUEST_DOCUMENT_CUT says the request's document was cut at the
    // document limit: no window keeps a page that holds it once the user
    // leaves that page.
    int (*SetProperty)(void *request, void *reserved, const char *name, const char *value);
    // Re-issues the load with a new request (same layout as StartRequest's)
    // for every waiting window; 1, -2 for NULL, -1 failure.
    int (*Redirect)(void *request, UrlRequest *new_request, uint32_t flags);
    // *out gets the window's document-area widget; 1, -1 none.
    int (*GetWindowId)(void *request, void **out);
    // Media stage: loads into a caller's data sink (`context` taken as the
    // window); main table: -1.
    int (*LoadURL)(void *context, LoadRequest *load, int32_t word, void *reserved,
                   const API_Stream *stream, void *instance);
    // *out gets the first handler of `type` whose criteria match `key`;
    // 1, -1 none, -2 for a NULL out.
    int (*FindHandler)(void *request, int type, const void *key, HandlerInfo **out);
};
