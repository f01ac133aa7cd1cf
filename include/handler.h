// Handler and component records: what a component tells the registry about
// itself and its handlers, and the lists handed to handlers at start-up and
// per request.
#pragma once

#include <cstdint>

#include "include/api_ids.h"

// One interface a handler (or a document or view object) offers.
struct ApiEntry {
    int32_t id;         // ApiId
    const void *table;  // the table of operations; owned by the offerer
};

// The answer of a document's or view's Query: {count, entries}.
struct ApiList {
    int32_t count;
    ApiEntry *entries;
};

// One entry of the per-request parameter list handed to a URL handler.
// Built with n + 3 entries: {API_ID_NET, net chain top}, {API_ID_REQUEST,
// request services, request record}, {API_ID_UPLOAD, stream table, body
// stream}, then one {API_ID_AUTH, API_Auth table, criteria record} per
// authentication handler in registry order.
struct ParmEntry {
    int32_t id;
    const void *table;
    void *context;
};
using ParmList = ParmEntry *;

// The services handed to every InitializeHandler: {API_ID_SYSTEM, display
// services} and {API_ID_DIALOG, dialog queue}, count 2.
using ServiceList = ApiEntry *;

// Handler kinds (HandlerInfo::iHandlerType).
enum HandlerKind : int32_t {
    HANDLER_URL = 1,
    HANDLER_STREAM = 2,
    HANDLER_MEDIA = 3,
    HANDLER_NET = 4,
    HANDLER_AUTH = 5,
    HANDLER_OUTPUT = 6,
};

// Shapes of HandlerInfo::criteria.
enum CriteriaForm : int32_t {
    CRITERIA_SCHEME = 1,  // const char *: a URL scheme such as "http"
    CRITERIA_MEDIA = 2,   // MediaCriteria *
    CRITERIA_NET = 4,     // const char *: "tcp", "socks", "ssl"
    CRITERIA_AUTH = 5,    // AuthCriteria *
    CRITERIA_OUTPUT = 6,  // int32_t *: the output kind (1 print)
    CRITERIA_STREAM = 7,  // StreamCriteria *
};

// A {name, value} pair of criteria, such as {"content-type", "text/html"}.
struct HeaderPair {
    const char *name;
    const char *value;
};

// Criteria of a media handler: the first pair is "content-type" and the
// handled type; suffixes such as ".htm".
struct MediaCriteria {
    int32_t header_count;
    HeaderPair *headers;
    int32_t suffix_count;
    char (*suffixes)[16];
};

// Criteria of a stream handler (a converter): what it takes and gives.
struct StreamCriteria {
    int32_t input_count;
    HeaderPair *inputs;
    int32_t output_count;
    HeaderPair *outputs;
    int32_t reserved;  // 0
};

// What makes the HTTP handler ask an authentication hook about a response.
struct AuthTrigger {
    int32_t status;       // 401, or -1 for any status
    const char *header;   // "WWW-Authenticate", "Set-Cookie", ...
    const char *pattern;  // "Basic", "Digest" or "*"
};

// Authentication categories, run in the order 4, 1, 2, 3.
enum AuthCategory : int32_t {
    AUTH_CATEGORY_COOKIES = 1,
    AUTH_CATEGORY_OPEN = 2,         // no built-in handler; for drop-ins
    AUTH_CATEGORY_CREDENTIALS = 3,  // Basic and Digest
    AUTH_CATEGORY_CACHE = 4,        // the disk cache's validation
};

struct AuthCriteria {
    int32_t category;  // AuthCategory
    int32_t trigger_count;
    AuthTrigger *triggers;
};

// Development stages of HandlerVersion::stage.
enum HandlerStage : int32_t {
    STAGE_DEVELOPMENT = 1,  // shown as "d"
    STAGE_ALPHA = 2,        // "a"
    STAGE_BETA = 3,         // "b"; anything else shows no letter
};

// Shown as "%d.%d", ".%d" for a non-zero patch, the stage letter and
// number, then " (Build %d)" for a non-zero build.
struct HandlerVersion {
    uint16_t major;
    uint16_t minor;
    uint16_t patch;
    uint16_t build;
    int32_t stage;
    uint16_t stage_number;
};

enum { HANDLER_TEXT_SIZE = 256 };

// The description of one handler. The registry allocates it zeroed and the
// handler fills it in GetHandlerInfo; what the handler allocates inside it
// (criteria, interface list) it frees in FreeHandlerInfo.
struct HandlerInfo {
    int32_t iHandlerType;   // HandlerKind
    int32_t criteria_form;  // CriteriaForm
    void *criteria;         // owned by the handler
    // Bit 0 (media handlers): one document may be shown in several windows
    // at once, so its request stays shared.
    int32_t flags;
    int32_t interface_count;
    ApiEntry *interfaces;
    char vendor[HANDLER_TEXT_SIZE];
    char name[HANDLER_TEXT_SIZE];  // compared without regard to case
    char copyright[HANDLER_TEXT_SIZE];
    HandlerVersion version;
    char compile_date[HANDLER_TEXT_SIZE];
};

// What GetComponentInfo fills.
struct ComponentInfo {
    char vendor[HANDLER_TEXT_SIZE];
    char copyright[HANDLER_TEXT_SIZE];
    int32_t reserved;  // 0
    HandlerVersion version;
    char compile_date[HANDLER_TEXT_SIZE];
};

// The seven operations of a component, in slot order.
struct ComponentEntryTable {
    // Fills the component's description; 1 on success.
    int (*GetComponentInfo)(ComponentInfo *info);
    // The number of handlers the component holds.
    int (*GetHandlerCount)(void);
    // Fills the zeroed record for handler `index`; 1, -2 for an index out of
    // range, -3 out of memory.
    int (*GetHandlerInfo)(int index, HandlerInfo *info);
    // Frees what GetHandlerInfo allocated inside the record (not the
    // record); 1.
    int (*FreeHandlerInfo)(int index, HandlerInfo *info);
    // Initialises handler `index`. `arg`: for a URL handler a pointer to the
    // pair {shared BufferPool *, 0}; for a stream handler the shared
    // BufferPool *; else NULL. The handler copies what it needs of the
    // service list. 1 on success; anything else skips the handler.
    int (*InitializeHandler)(int index, void *arg, ServiceList services, int service_count);
    // Shuts handler `index` down (second argument 0); 1.
    int (*TerminateHandler)(int index, int reserved);
    // Shuts the component down after its handlers; 1.
    int (*TerminateComponent)(void);
};

// What a built-in component keeps per handler; its component slots 3 to 6
// check the index and forward here.
struct HandlerEntryTable {
    int (*GetHandlerInfo)(int index, HandlerInfo *info);
    int (*FreeHandlerInfo)(int index, HandlerInfo *info);
    int (*InitializeHandler)(int index, void *arg, ServiceList services, int service_count);
    int (*TerminateHandler)(int index, int reserved);
};

// The entry function of a component: stores the component's table through
// `out`; a negative result refuses the component. Drop-in shared objects
// export it as "VO_GetComponentEntryPoints".
using ComponentEntryFunction = int (*)(const ComponentEntryTable **out);

// Finds the table of interface `id` in an ApiEntry array; NULL when absent.
inline const void *API_FindInList(const ApiEntry *entries, int count, int32_t id) {
    for (int i = 0; entries && i < count; ++i)
        if (entries[i].id == id) return entries[i].table;
    return nullptr;
}
