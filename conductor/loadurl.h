// The load-URL entry and the request start. Every document the browser
// shows, saves or hands to a caller is fetched through CD_LoadURL: the URL
// is normalised and split from its fragment, the window's document cache
// and the shared request table are consulted, and otherwise CD_StartRequest
// finds the URL handler of the scheme, makes the RequestRecord, picks the
// net chain, builds the request headers and parameter list and calls the
// handler's StartRequest.
//
// Life of a request record: made by CD_StartRequest; when StartRequest
// answers 1 it is registered (shared table entry or plain waiting list, see
// conductor/reqtable.h) and lives until the request services' Complete
// calls REQTABLE_ReleaseRequest. A handler that calls Complete from inside its
// own StartRequest is safe: the release is held back until StartRequest has
// returned, and the record is then freed by the engine. When StartRequest
// answers anything but 1 or 2 the engine frees the record (the handler has
// freed its own request object); with 2 (handed to another handler) the
// record stays with the handler that took the request over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "include/load_request.h"
#include "runtime/bytebuf.h"
#include "runtime/url.h"

struct API_Document;
struct API_Request;
struct API_Upload;
struct API_URL;
struct API_View;
struct DList;
struct HeaderList;
struct NetInstance;
struct Plan;
struct SharedRequest;
struct UrlRequest;
struct ViewerEntry;
struct ViewerRecord;
struct WaitingWindow;

// The conductor's record of one network request (owned by the conductor).
struct RequestRecord {
    char *method;
    char *url;       // normalised, without fragment
    char *fragment;  // or NULL
    char *postData;  // owned copy, or NULL
    char *postType;
    uint32_t postLength;
    uint32_t handlerFlags;  // the flags word given to StartRequest
    int32_t targetKind;     // 2 once the response goes to an external viewer
    HeaderList *headers;    // the request header list
    void *bodyStream;       // memory stream over postBody (POST only)
    void *handlerRequest;   // the URL handler's per-request object
    const API_URL *urlApi;
    const API_Document *documentApi;  // the scheme handler's, then the media handler's
    const API_View *viewApi;
    ViewerEntry *viewer;    // the viewer chosen for the response
    DList *waiting;         // WaitingWindow records, the starting window first
    SharedRequest *shared;  // entry of the shared request table, or NULL
    int32_t redirected;     // makes a later DocumentReady do nothing
    int32_t noFanOut;       // no error pages at completion
    int32_t shown;          // a view was made: no error pages at completion
    int32_t serverPush;
    int32_t visitRecorded;
    Plan *window;  // the window that started the request
    int32_t startTargetKind;
    int32_t frameArgument;
    void *targetData;
    uint32_t loadFlags;
    // Kept by the engine beyond the fields above.
    int32_t cancelled;  // every waiter gave the request up
    const API_Upload *bodyApi;
    ByteBuffer postBody;      // what the body stream reads
    NetInstance *ownedChain;  // a chain made for this request alone (https)
    int32_t starting;         // inside the handler's StartRequest
    int32_t releasedEarly;    // Complete came during StartRequest
    char *failureReason;      // why the handler says it fails (owned), or NULL
    char *failurePage;        // the server's own page with the failure (owned), or NULL
};

// What the engine calls in parts of the browser that are set up after it
// (request services, media stage, disk cache, shell). Installed at
// start-up; NULL slots fall back as noted.
struct EngineServices {
    // The main API_Request table handed to URL handlers (parameter list
    // entry 1). NULL: the entry carries no table.
    const API_Request *requestApi;
    // Shows a document in a waiting window (media stage); 1. NULL: a
    // complete shared document cannot be shown again and the load goes
    // over the network.
    int (*StartMediaInWindow)(WaitingWindow *waiter, void *document);
    // Runs an external viewer on a local file. NULL: local files never go
    // to external viewers at the load entry.
    void (*RunExternalViewer)(ViewerRecord *viewer, const char *path);
    // 1 when the disk cache's own URL handler serves the URL directly (a
    // read-only index entry or an alias). NULL: the disk cache is asked.
    int (*CacheHasEntry)(const char *url);
    // The application's top-level shell widget (argument of the ssl
    // layer's Create).
    void *applicationShell;
};
void CD_SetEngineServices(const EngineServices *services);
const EngineServices *CD_GetEngineServices(void);

// The User-Agent text of the standard header (copied); NULL restores the
// default product text.
void CD_SetUserAgent(const char *text);

// Where a POST body comes from: the data pointer NULL means no body.
struct PostCopy {
    char *data;
    uint32_t length;
    char *contentType;
};

enum { URL_BUFFER_SIZE = 1024 };

// Where a load goes and how it is fetched: all that CD_LoadURL needs beside
// the LoadRequest. What a caller leaves out is zero: into the window itself,
// no referer, no load flags, no target data, frame argument 0 and no extra
// handler flags. The common call reads CD_LoadURL(&load, {window}) or
// CD_LoadURL(&load, {window, referer, flags}); a frame or a data sink adds
// the target kind and its record.
struct LoadDestination {
    Plan *window = nullptr;         // NULL only with LOAD_NEW_WINDOW
    const char *referer = nullptr;  // sent as Referer; NULL for none
    uint32_t flags = 0;             // LoadFlags
    int32_t kind = TARGET_WINDOW;   // LoadTarget: where the result goes
    void *data = nullptr;           // the kind's record (a frame's, a SinkTarget); NULL for none
    int32_t frameArgument = 0;      // handed back to the view that asked for a frame
    uint32_t handlerFlags = 0;      // ORed into the URL handler's StartRequest flags
};

int CD_LoadURL(LoadRequest *request, const LoadDestination &to);
// Starts a network request for a load that neither cache could answer.
// On 1 the request is running and registered; `post` stays the caller's.
// The request's URL is `url`, whose text the UrlRequest carries.
int CD_StartRequest(UrlRequest *request, LoadRequest *load, const Url &url, int schemeAtom,
                    const char *fragment, const LoadDestination &to, const PostCopy *post);
// Shows where the load was to go that loading the URL failed with the code:
// a blank view holding the error in a frame, the "error:" page in the window
// (RC_FAIL instead with LOAD_RETURN_FAILURE), an error message for a link
// saved to disk; nothing for other targets. A reason (the caller keeps it)
// says in words why, after the code's own sentence; the server's own page
// (HTML, the caller keeps it) follows on the "error:" page.
int CD_ShowError(const LoadDestination &to, const Url &url, int code, const char *reason = nullptr,
                 const char *serverPage = nullptr);
// The request headers that carry that reason and that page to the "error:"
// page; only the browser's own error loads have them.
extern const char CD_FailureReasonHeader[];
extern const char CD_FailurePageHeader[];
// 1 when the request serves an error page (an "error:" URL): a page that
// stands for a failed load, which no cache or global history may keep.
int CD_IsErrorPage(const RequestRecord *request);

// The RequestKey "%s*%s*%d*0x%x*0x%x": URL, method, post length, the XOR of
// the post bytes (each a signed char widened to int) and the target kind.
// A new string (MEM_Free it), NULL when out of memory.
char *CD_MakeRequestKey(const char *method, const char *url, const char *postData,
                        uint32_t postLength, int32_t targetKind);
// The key of a window's documents: the RequestKey, followed for a body by
// "*" and the SHA-256 of the body in hex, so that two posts whose bytes XOR
// alike are never taken for one another. A new string, NULL out of memory.
char *CD_MakeWindowKey(const char *method, const char *url, const char *postData,
                       uint32_t postLength, int32_t targetKind);

// The top of the net chain for a URL: "tcp", with "socks" when a SOCKS
// server is configured, with "ssl" for https. Chains without ssl are kept
// and shared; an https chain is made for its request alone and *fresh is
// set to 1: the request destroys it when it ends. 1, -1 without "tcp" (or
// when a layer cannot be made).
int CD_GetNetChain(const Url &url, NetInstance **out, int *fresh);
// Destroys a chain, top layer first.
void CD_DestroyNetChain(NetInstance *top);
void CD_FreeNetChains(void);

HeaderList *MakeStandardHeader(void);
// Makes the standard header and interned names (conductor start-up);
// 1, 0 when the header cannot be made.
int CD_InitRequestEngine(void);
void CD_TerminateRequestEngine(void);
const HeaderList *CD_StandardHeader(void);
void CD_InternNames(void);

LoadRequest *LOADREQ_Init(LoadRequest *request, const char *url, const char *method);
uint32_t CD_MakeLoadFlags(int notNavigation, int ignored, int skipDocumentCache, int skipShared);

// 1 when a local file's type goes to an external viewer, which was started.
int CD_OpenLocalWithViewer(const Url &url);

// The rule for every load a document or server makes by itself (embedded
// objects, frames, client pull, redirects): never mail ("mailto:",
// "smtp:"), never the browser's own error pages ("error:"), never a login
// ("ftp:" with a user name or password), and local files ("file:") only
// from a local document (a "file:" URL, or one without a scheme). 1
// allowed, 0 refused.
int CD_AutomaticLoadAllowed(const char *fromUrl, const char *url);
// What the status line says when that rule refused a document's own load
// of the URL: that the document asked for it, and which kind of address
// (its scheme) it was.
std::string CD_RefusalText(const char *url);

// Frees a request record and everything it owns (waiters excluded: see
// REQTABLE_ReleaseRequest); the handler request through its FreeRequest.
void CD_FreeRequestRecord(RequestRecord *record);

// Requests alive now (started and not yet released); tests and window
// teardown use it.
int CD_IsLiveRequest(const RequestRecord *record);
int CD_LiveRequestCount(void);
