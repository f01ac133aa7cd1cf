// The caller's description of a load, as windows, views and the conductor
// hand it to the load-URL entry and to a view host.
#pragma once

#include <cstdint>

struct HeaderList;

// The five texts of an embedded object (any may be NULL). A load that
// carries one stays out of the shared request table.
struct ObjectInfo {
    char *codebase;
    char *classid;
    char *codetype;
    char *type;
    char *data;
};

// Bytes sent with a POST. A record whose data is NULL counts as none.
struct PostData {
    const char *data;
    uint32_t length;
    const char *content_type;
};

// Owned by the caller: the engine copies whatever it keeps, so the caller
// may free its buffers once the load call returns.
struct LoadRequest {
    const char *url;      // absolute URL, may carry a "#" fragment
    const char *method;   // "GET" (also for NULL) or "POST"
    ObjectInfo *extra;    // NULL for ordinary loads
    HeaderList *headers;  // when given, the whole request header
    int32_t attr_count;   // attributes of the element that asked
    char **attr_names;
    char **attr_values;
    int32_t post_flag;  // 1 when post data is attached (not read)
    PostData *post;     // NULL without a body
};

// Load flags of the load-URL entry.
enum LoadFlags : uint32_t {
    LOAD_HISTORY_NAVIGATION = 0x001,  // not added to the window's history
    LOAD_SKIP_DOC_CACHE = 0x002,
    LOAD_SKIP_SHARED = 0x004,     // do not join or reuse a shared request
    LOAD_UNSHARED = 0x008,        // neither join, reuse nor register
    LOAD_RELOAD = 0x010,          // send "pragma: no-cache"
    LOAD_RETURN_FAILURE = 0x020,  // no error page: the caller sees the code
    LOAD_HANDLER_0x040 = 0x040,   // passed on as handler flag 0x040
    LOAD_NO_DISK_CACHE = 0x080,
    LOAD_FROM_DISK_CACHE = 0x100,  // served by the "dcache" handler
    LOAD_NEW_WINDOW = 0x200,
    LOAD_SECRET_QUERY = 0x400,     // the query holds a password: no global
                                   // history, masked where it is shown
    LOAD_REPLACE_HISTORY = 0x800,  // the shown document's own doing (client
                                   // pull): takes the place of the window's
                                   // current history entry
    LOAD_PICTURE = 0x1000,         // for a picture's place: anything but a
                                   // picture fails the load
};

// Where a load's result goes.
enum LoadTarget : int32_t {
    TARGET_WINDOW = 0,
    TARGET_FRAME = 1,
    TARGET_SAVE = 2,
    TARGET_SINK = 4,  // the target data is a SinkTarget (include/api_stream.h)
};
