// The request services: data-sink choice, progress, completion, redirects.
#include "conductor/reqservices.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "conductor/comptabl.h"
#include "conductor/dcwriter.h"
#include "conductor/diskcache.h"
#include "conductor/errreport.h"
#include "conductor/loadurl.h"
#include "conductor/lowmem.h"
#include "conductor/mime.h"
#include "conductor/plan.h"
#include "conductor/prefs.h"
#include "conductor/reqtable.h"
#include "conductor/safefile.h"
#include "conductor/savename.h"
#include "conductor/sinks.h"
#include "conductor/sniff.h"
#include "conductor/tempfiles.h"
#include "conductor/window.h"
#include "include/api_document.h"
#include "include/api_options.h"
#include "include/api_url.h"
#include "include/api_view.h"
#include "runtime/header.h"
#include "runtime/list.h"
#include "runtime/mem.h"
#include "runtime/shown.h"
#include "runtime/messages.h"
#include "runtime/str.h"
#include "runtime/url.h"

namespace {

enum {
    VIEWER_COMMAND_SIZE = 1028,
    FILE_NAME_SIZE = 1025,
    SUFFIX_MAX = 16,
    PRESENT_SAVE = 4,
    EXTERNAL_VIEWER_MARK = 3,
};

const char kServerPushType[] = "multipart/x-mixed-replace";
const char *const kNoDownloadFolder =
    "Unable to save the link: there is no folder to save it in.  Set a Download Directory in "
    "the Preferences.";

// Until the viewers file's records are described, no record has a command
// and none asks to be saved.
const ViewerAccess kNoAccess = {nullptr, nullptr};
const ViewerAccess *g_viewerAccess = &kNoAccess;
const ProgressServices kNoProgress = {nullptr, nullptr, nullptr};
const ProgressServices *g_progress = &kNoProgress;
MediaStageServices g_media = {nullptr, nullptr};
int g_saveCounter;
std::string g_viewerDir;

RequestRecord *Record(void *request) { return static_cast<RequestRecord *>(request); }

// A snapshot of the waiting list: callbacks may change the list itself.
std::vector<WaitingWindow *> Waiters(RequestRecord *request) {
    std::vector<WaitingWindow *> list;
    if (!request || !request->waiting) return list;
    for (DListNode *n = request->waiting->head.next; n != &request->waiting->tail; n = n->next)
        list.push_back(static_cast<WaitingWindow *>(n->data));
    return list;
}

std::string Lowered(const char *text) {
    std::string out(text ? text : "");
    for (char &c : out) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return out;
}

// Trims a header value in place (leading blanks move down).
void TrimInPlace(char *value) {
    if (!value) return;
    STR_TrimTrailingBlanks(value);
    char *start = value;
    while (*start == ' ' || *start == '\t') ++start;
    if (start != value) memmove(value, start, strlen(start) + 1);
}

// Gives the list at `into` the nodes of `from`, keeping its first node's
// address (the sender holds that pointer); `from` is used up.
void Transplant(HeaderList *into, HeaderList *from) {
    HeaderList held = *into;
    into->name = from->name;
    into->value = from->value;
    into->next = from->next;
    *from = held;
    HDR_Free(from);
}

// The content type decision may rewrite Content-Type; the rewrite is done
// on a copy and moved into the sender's list in place.
void DecideType(RequestRecord *request, HeaderList *headers, Buffer *first) {
    if (!headers || !first) return;
    HeaderList *copy = nullptr;
    if (HDR_Copy(headers, &copy) != 1 || !copy) return;
    if (SNIFF_Response(first, request->url, &copy) == 1 && copy) Transplant(headers, copy);
    else if (copy) HDR_Free(copy);
}

int CacheLimitKb(void) {
    char text[32] = "";
    if (DCACHE_Options.GetOption &&
        DCACHE_Options.GetOption("main_cache_kb_size", text, sizeof text) < 0)
        return 0;
    return atoi(text);
}

std::string TrimmedPref(const char *key) {
    std::string text(PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, key));
    size_t start = text.find_first_not_of(" \t\r\n");
    size_t end = text.find_last_not_of(" \t\r\n");
    return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

}  // namespace

std::string CD_SaveName(const Url &url) {
    std::string name = SAVENAME_FromURL(url);
    if (!name.empty()) return name;
    char made[64];
    snprintf(made, sizeof made, "kvd%dx%d.tmp", static_cast<int>(getpid()), g_saveCounter++);
    return made;
}

namespace {

int AddHeader(HeaderList *headers, const char *name, const char *value) {
    HeaderList *list = headers;
    return headers ? HDR_Add(&list, name, value, -1) : RC_BAD_ARGUMENT;
}

void SetChoice(DatasinkChoice *out, const API_Stream *stream) {
    *out = DatasinkChoice{stream, nullptr, nullptr, 0, 0};
}

// The main table's and the stream stage's common part.
int RequestSink(RequestRecord *r, HeaderList *response, Buffer *first, const API_Request **stage,
                const API_Stream **stream, bool progress) {
    DecideType(r, response, first);
    DatasinkChoice choice;
    if (CD_ChooseDatasink(r, response, &choice) != 1 || !choice.stream) return RC_FAIL;
    if (choice.media && (!choice.document || !choice.view)) return RC_FAIL;
    if (progress) {
        UrlProgress state = {0, 0, 0};
        if (r->urlApi && r->urlApi->GetProgress && r->handlerRequest)
            r->urlApi->GetProgress(r->handlerRequest, &state);
        if (g_progress->SetRange)
            for (WaitingWindow *w : Waiters(r))
                if (w->window) g_progress->SetRange(w->window, 0, 100, state.total);
    }
    if (choice.media) {
        r->documentApi = choice.document;
        r->viewApi = choice.view;
        *stage = CD_MediaStageApi();
        if (!(choice.flags & 1)) {
            for (WaitingWindow *w : Waiters(r)) w->loadFlags |= LOAD_UNSHARED;
            REQTABLE_Unshare(r);
        }
    } else {
        *stage = &CD_StreamStageApi;
    }
    *stream = choice.stream;
    return 1;
}

int ClearOuts(const API_Request **stage, const API_Stream **stream, void **instance) {
    if (stage) *stage = nullptr;
    if (stream) *stream = nullptr;
    if (instance) *instance = nullptr;
    return stage && stream && instance ? 1 : RC_FAIL;
}

// ---- the main table ----

int RequestDatasink(void *request, HeaderList *, HeaderList *response, Buffer *first,
                    const API_Request **stage, const API_Stream **stream, void **instance) {
    RequestRecord *r = Record(request);
    if (ClearOuts(stage, stream, instance) != 1 || !r) return RC_FAIL;
    if (r->targetKind == TARGET_SINK) {
        DecideType(r, response, first);
        WaitingWindow *waiter = CD_FirstWaiter(r);
        auto *target = waiter ? static_cast<SinkTarget *>(waiter->targetData) : nullptr;
        if (!target || !target->api) return RC_FAIL;
        *stream = target->api;
        *instance = target->instance;
        return 1;
    }
    return RequestSink(r, response, first, stage, stream, true);
}

int Progress(void *request, const UrlProgress *progress) {
    if (!request || !progress) return 1;
    if (g_progress->Advance)
        for (WaitingWindow *w : Waiters(Record(request)))
            if (w->window) g_progress->Advance(w->window, progress->done);
    return 1;
}

int StatusText(void *request, const char *text) {
    RequestRecord *r = Record(request);
    if (!r || !text || !g_progress->SetText) return 1;
    // The URL as it is shown: a password in it is the user's secret.
    const ShownText line(ShownText::Words(text), ShownUrl(r->url));
    for (WaitingWindow *w : Waiters(r))
        if (w->window) g_progress->SetText(w->window, -1, line);
    return 1;
}

struct FailedLoad {
    Plan *window;
    std::string referer;
    uint32_t loadFlags;
    int32_t targetKind;
    int32_t frameArgument;
    void *targetData;
};

int Complete(void *request, int status) {
    RequestRecord *r = Record(request);
    if (!r || !CD_IsLiveRequest(r)) return 1;
    const bool shown = r->shown != 0;
    const bool noFanOut = r->noFanOut != 0;
    // An embedded object whose data came whole but that no view could show
    // (a picture that cannot be decoded) fails as a missing one does.
    if (status >= 0 && !shown && !noFanOut && r->targetKind == TARGET_FRAME)
        status = RC_BAD_INPUT_STREAM;
    std::vector<WaitingWindow *> waiters = Waiters(r);
    std::vector<FailedLoad> failed;
    std::string url(r->url ? r->url : "");
    const std::string reason(r->failureReason ? r->failureReason : "");
    const std::string serverPage(r->failurePage ? r->failurePage : "");

    // The external viewer's file: the viewer runs only on a whole file; a
    // failed transfer takes the file away instead.
    WaitingWindow *first = waiters.empty() ? nullptr : waiters.front();
    if (first && first->frameArgument == EXTERNAL_VIEWER_MARK && first->targetData) {
        auto *path = static_cast<char *>(first->targetData);
        if (status >= 0) {
            CD_RunExternalViewer(r->viewer ? r->viewer->viewer : nullptr, path);
        } else {
            unlink(path);
        }
        MEM_Free(path);
        first->targetData = nullptr;
    }
    if (status < 0)
        for (WaitingWindow *w : waiters)
            failed.push_back({w->window, w->window ? w->window->url : "", w->loadFlags,
                              r->targetKind, w->frameArgument, w->targetData});
    for (WaitingWindow *w : waiters)
        if (!w->progressPopped) PLAN_WaitPop(w->window);
    REQTABLE_ReleaseRequest(r, status);

    // A document already shown keeps what it holds, and an error page gets
    // no second one; when memory ran out the user is told even so.
    if (status == RC_LOW_MEMORY && (shown || noFanOut)) {
        for (const FailedLoad &f : failed)
            if (f.window) ERR_Report(f.window, MSG_PARSE_LOW_MEMORY, {}, {});
        CD_MemoryShortageTold();
    }
    if (status >= 0 || shown || noFanOut) return 1;
    for (const FailedLoad &f : failed) {
        if (!f.window) continue;
        if (status != RC_ABORTED) {
            CD_ShowError({f.window, f.referer.c_str(), f.loadFlags, f.targetKind, f.targetData,
                          f.frameArgument},
                         Url(url), status, reason.c_str(), serverPage.c_str());
        } else if (f.targetKind == TARGET_FRAME && f.window->view && f.window->viewTable &&
                   f.window->viewTable->AttachObject) {
            f.window->viewTable->AttachObject(f.window->view, nullptr, nullptr, f.targetData, -5);
        }
    }
    return 1;
}

// The default DocumentReady, until the media stage installs its own.
int ShowDocument(void *request, void *document) {
    RequestRecord *r = Record(request);
    if (!r || r->redirected) return 1;
    REQTABLE_MarkComplete(r, document, r->viewApi, r->documentApi);
    const EngineServices *engine = CD_GetEngineServices();
    if (engine->StartMediaInWindow)
        for (WaitingWindow *w : Waiters(r)) engine->StartMediaInWindow(w, document);
    return 1;
}

int DocumentReady(void *request, void *document) {
    return g_media.DocumentReady ? g_media.DocumentReady(request, document)
                                 : ShowDocument(request, document);
}

int Nothing(void *, void *, int) { return 1; }
int NoProperty(void *, void *, const char *, const char *) { return 1; }

// The main table keeps the reason a URL handler gives for its failure, and
// the server's own page with it; the error page shows both.
int RequestProperty(void *request, void *, const char *name, const char *value) {
    RequestRecord *r = Record(request);
    if (!r || !name || !value) return 1;
    char **kept = strcmp(name, REQUEST_FAILURE_REASON) == 0 ? &r->failureReason
                  : strcmp(name, REQUEST_FAILURE_PAGE) == 0 ? &r->failurePage
                                                            : nullptr;
    if (!kept) return 1;
    char *copy = STR_Dup(value);
    if (!copy) return 1;
    MEM_Free(*kept);
    *kept = copy;
    return 1;
}
int NoLoad(void *, LoadRequest *, int32_t, void *, const API_Stream *, void *) { return RC_FAIL; }
int NoRedirect(void *, UrlRequest *, uint32_t) { return RC_FAIL; }
int One(void *, int) { return 1; }
int OneReady(void *, void *) { return 1; }
int OneProgress(void *, const UrlProgress *) { return 1; }
int OneText(void *, const char *) { return 1; }
int NoWindow(void *, void **out) {
    if (out) *out = nullptr;
    return RC_FAIL;
}

// Scheme, host and port of a URL, lower-cased ("http://host:port").
std::string Origin(const char *url) {
    char *part = URL_Parse(url, nullptr, URL_PART_SCHEME | URL_PART_HOST | URL_PART_PUNCTUATION);
    std::string origin = Lowered(part);
    MEM_Free(part);
    return origin;
}

struct WaiterCopy {
    Plan *window;
    uint32_t loadFlags;
    int32_t frameArgument;
    void *targetData;
};

int Redirect(void *request, UrlRequest *next, uint32_t flags) {
    RequestRecord *r = Record(request);
    if (!r || !next) return RC_BAD_ARGUMENT;
    if (!CD_IsLiveRequest(r)) return RC_FAIL;
    uint32_t extra = LOAD_UNSHARED;
    if (flags & URL_FROM_DISK_CACHE) extra |= LOAD_FROM_DISK_CACHE;

    // Everything the new loads need is copied first: cancelling the old
    // request may end it (and free its record) at once.
    std::vector<WaiterCopy> waiters;
    for (WaitingWindow *w : Waiters(r))
        waiters.push_back({w->window, w->loadFlags, w->frameArgument, w->targetData});
    const std::string oldUrl(r->url ? r->url : "");
    const std::string postData(r->postData ? r->postData : "", r->postData ? r->postLength : 0);
    const std::string postType(r->postType ? r->postType : "");
    const bool hadPost = r->postData && r->postLength != 0;
    const int32_t targetKind = r->targetKind;
    const int32_t startTarget = r->startTargetKind;
    const int32_t frameArgument = r->frameArgument;
    void *const targetData = r->targetData;
    const uint32_t loadFlags = r->loadFlags;
    Plan *const window = r->window;

    // Servers send relative Locations too: they mean the old URL's neighbours.
    char *resolved = URL_Resolve(next->url, oldUrl.c_str());
    if (!resolved) return RC_LOW_MEMORY;
    std::string url(resolved);
    MEM_Free(resolved);
    // The place in the document that the load was asked for goes with it:
    // a re-issue (the disk cache's copy, credentials) names the same
    // document, and a Location without a fragment of its own keeps it.
    if (r->fragment && URL_WithoutFragment(url.c_str()) == url)
        url += "#" + std::string(r->fragment);
    // The old request ends here: the new load, or the error page, replaces
    // it (the windows' own cancels leave it to its end).
    auto retire = [r] {
        REQTABLE_RemoveRequest(r);
        r->redirected = 1;
        r->noFanOut = 1;
        r->cancelled = 1;
        if (r->urlApi && r->urlApi->CancelRequest && r->handlerRequest)
            r->urlApi->CancelRequest(r->handlerRequest, nullptr);
    };
    if (!CD_AutomaticLoadAllowed(oldUrl.c_str(), url.c_str())) {
        // A server may not send the browser to mail or to local files: the
        // load ends in the error page, which says where the server pointed.
        const std::string scheme = Lowered(url.substr(0, URL_SchemeLength(url.c_str())).c_str());
        char reason[512];
        if (scheme == "ftp")  // refused only for the user it names
            snprintf(reason, sizeof reason, "%s", MSG_GetString(MSG_REDIRECT_FTP_LOGIN));
        else
            MSG_FillName(reason, sizeof reason, MSG_GetString(MSG_REDIRECT_REFUSED_SCHEME),
                         scheme.c_str());
        retire();
        const int32_t kind = waiters.empty() ? startTarget : targetKind;
        if (waiters.empty()) waiters.push_back({window, loadFlags, frameArgument, targetData});
        for (const WaiterCopy &w : waiters) {
            const std::string referer = w.window ? w.window->url : "";
            CD_ShowError({w.window, w.window ? referer.c_str() : nullptr, w.loadFlags | extra, kind,
                          w.targetData, w.frameArgument},
                         Url(oldUrl), RC_INVALID_REDIRECT, reason);
        }
        return 1;
    }
    std::string method(next->method ? next->method : "GET");
    HeaderList *headers = nullptr;
    if (next->headers && HDR_Copy(next->headers, &headers) != 1) return RC_FAIL;
    char **names = nullptr, **values = nullptr;
    if (CD_PackAttributes(next->attr_count, next->attr_names, next->attr_values, &names, &values) !=
        1) {
        if (headers) HDR_Free(headers);
        return RC_FAIL;
    }
    // A body goes only back to the origin it was meant for; anywhere else
    // the redirect is followed as a GET without it.
    const bool sameOrigin = Origin(oldUrl.c_str()) == Origin(url.c_str());
    const bool keepPost = hadPost && sameOrigin;
    if ((hadPost || method == "POST") && !keepPost) {
        method = "GET";
        if (headers) {
            HDR_Remove(&headers, "Content-Type", -1);
            HDR_Remove(&headers, "Content-Length", -1);
        }
    }

    retire();

    LoadRequest load;
    LOADREQ_Init(&load, url.c_str(), method.c_str());
    load.extra = next->extra;
    load.headers = headers;
    load.attr_count = names ? next->attr_count : 0;
    load.attr_names = names;
    load.attr_values = values;
    PostData post = {postData.data(), static_cast<uint32_t>(postData.size()),
                     postType.empty() ? nullptr : postType.c_str()};
    if (keepPost) {
        load.post = &post;
        load.post_flag = 1;
    }
    if (waiters.empty()) {
        CD_LoadURL(&load, {window, window ? window->url : nullptr, loadFlags | extra, startTarget,
                           targetData, frameArgument, flags});
    } else {
        for (const WaiterCopy &w : waiters)
            CD_LoadURL(&load, {w.window, w.window ? w.window->url : nullptr, w.loadFlags | extra,
                               targetKind, w.targetData, w.frameArgument, flags});
    }
    CD_FreeAttributes(names);
    if (headers) HDR_Free(headers);
    return 1;
}

int GetWindowId(void *request, void **out) {
    RequestRecord *r = Record(request);
    if (out) *out = nullptr;
    if (!r || !out) return RC_FAIL;
    WaitingWindow *first = CD_FirstWaiter(r);
    Plan *window = first && first->window ? first->window : r->window;
    *out = window ? window->documentArea : nullptr;
    return 1;
}

int FindHandler(void *, int type, const void *key, HandlerInfo **out) {
    if (!out) return RC_BAD_ARGUMENT;
    const HandlerInfo *info = COMPTABL_FindHandler(type, key);
    *out = const_cast<HandlerInfo *>(info);
    return info ? 1 : RC_FAIL;
}

// ---- the stream stage ----

int StageDatasink(void *request, HeaderList *, HeaderList *response, Buffer *first,
                  const API_Request **stage, const API_Stream **stream, void **instance) {
    RequestRecord *r = Record(request);
    if (ClearOuts(stage, stream, instance) != 1 || !r) return RC_FAIL;
    int result = RequestSink(r, response, first, stage, stream, false);
    if (result == 1 && HDR_Get(response, 0, "X-Server-Push", nullptr)) r->serverPush = 1;
    return result;
}

// The stage used until the media stage installs its own.
const API_Request kMinimalMediaStage = {
    [](void *, HeaderList *, HeaderList *, Buffer *, const API_Request **stage,
       const API_Stream **stream, void **instance) {
        ClearOuts(stage, stream, instance);
        return 1;
    },
    OneProgress,
    OneText,
    One,
    DocumentReady,
    Nothing,
    NoProperty,
    NoRedirect,
    NoWindow,
    NoLoad,
    FindHandler};

// ---- external viewers ----

bool PrivateViewerDir(std::string *dir) {
    if (!g_viewerDir.empty()) {
        struct stat info;
        // Made 0700 by the browser: any other mode, a link or another owner
        // means someone else has been at it.
        if (lstat(g_viewerDir.c_str(), &info) == 0 &&
            SAFEFILE_CheckFolder(info) == SAFEFOLDER_OWN && (info.st_mode & 0777) == 0700) {
            *dir = g_viewerDir;
            return true;
        }
        g_viewerDir.clear();
    }
    // Where every temporary file of the run goes; none when it may write
    // nothing to disk.
    std::string base = TEMP_Folder();
    if (base.empty()) return false;
    if (base.back() != '/') base += '/';
    std::string pattern = base + "ostrel-viewers-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) return false;  // mode 0700
    g_viewerDir = buffer.data();
    *dir = g_viewerDir;
    return true;
}

}  // namespace

const API_Request CD_RequestApi = {RequestDatasink, Progress, StatusText,      Complete,
                                   DocumentReady,   Nothing,  RequestProperty, Redirect,
                                   GetWindowId,     NoLoad,   FindHandler};

const API_Request CD_StreamStageApi = {StageDatasink, OneProgress, OneText,    One,
                                       OneReady,      Nothing,     NoProperty, NoRedirect,
                                       GetWindowId,   NoLoad,      nullptr};

void CD_SetMediaStage(const MediaStageServices *services) {
    g_media = services ? *services : MediaStageServices{nullptr, nullptr};
}

const API_Request *CD_MediaStageApi(void) {
    return g_media.mediaStage ? g_media.mediaStage : &kMinimalMediaStage;
}

void CD_SetViewerAccess(const ViewerAccess *access) {
    g_viewerAccess = access ? access : &kNoAccess;
}

void CD_SetProgressServices(const ProgressServices *services) {
    g_progress = services ? services : &kNoProgress;
}

WaitingWindow *CD_FirstWaiter(RequestRecord *request) {
    if (!request || !request->waiting || DLIST_Count(request->waiting) == 0) return nullptr;
    return static_cast<WaitingWindow *>(request->waiting->head.next->data);
}

namespace {

// A picture's place (IMG, INPUT TYPE=image) takes only a picture, or a
// server push of pictures: a page served in its place (a login or error
// page answered with 200) fails the load as a missing picture does, so the
// place shows its ALT text. Nothing of it reaches the disk cache. The other
// waiters get loads of their own, which may take what came.
bool PictureAnswersPicture(RequestRecord *r, const char *contentType) {
    WaitingWindow *first = CD_FirstWaiter(r);
    if (!first || !(first->loadFlags & LOAD_PICTURE)) return true;
    std::string type(contentType ? contentType : "");
    if (type.empty())
        if (const char *extension = URL_Extension(r->url))
            if (const char *mapped = MIME_TypeForSuffix(Lowered(extension).c_str())) type = mapped;
    if (STR_CaseCompareN(type.c_str(), "image/", 6) == 0 ||
        STR_CaseCompareN(type.c_str(), kServerPushType, strlen(kServerPushType)) == 0)
        return true;
    for (WaitingWindow *w : Waiters(r)) w->loadFlags |= LOAD_UNSHARED;
    REQTABLE_Unshare(r);
    return false;
}

}  // namespace

int CD_ChooseDatasink(RequestRecord *r, HeaderList *headers, DatasinkChoice *out) {
    if (!r || !out) return RC_FAIL;
    SetChoice(out, nullptr);
    auto *contentType = const_cast<char *>(HDR_Get(headers, 0, "Content-Type", nullptr));
    TrimInPlace(contentType);
    if (contentType && STR_CaseCompareN(contentType, kServerPushType, strlen(kServerPushType)) == 0)
        r->loadFlags |= LOAD_NO_DISK_CACHE;
    if (!PictureAnswersPicture(r, contentType)) return RC_FAIL;

    // The cache writer goes in front; it asks for the real sink itself, and
    // the header added here makes that second choice pass this step.
    if (!(r->loadFlags & LOAD_NO_DISK_CACHE) && !HDR_Get(headers, 0, "X-Cache-In-Use", nullptr) &&
        CacheLimitKb() > 0 && headers) {
        if (AddHeader(headers, "X-Cache-In-Use", "yes") != 1) return RC_FAIL;
        SetChoice(out, DCACHE_GetWriterApi());
        return 1;
    }

    WaitingWindow *first = CD_FirstWaiter(r);
    if (!first) return RC_FAIL;

    std::string type;
    if (contentType) {
        type = contentType;
    } else if (const char *extension = URL_Extension(r->url)) {
        const char *mapped = MIME_TypeForSuffix(Lowered(extension).c_str());
        if (mapped) type = mapped;
    }

    ViewerEntry *chosen = nullptr;
    if (!type.empty()) {
        if (r->targetKind == TARGET_SAVE && first->frameArgument == 0) {
            // Without a download folder of the user's choice a link goes to
            // the user's home, where it will be looked for: never into the
            // folder the browser was started from or its installation.
            std::string dir = CD_DownloadFolder();
            if (dir.empty()) {
                ERR_Report(first->window, MSG_TWO_TEXTS, ShownText::Words(kNoDownloadFolder),
                           ShownText());
                r->noFanOut = 1;
                return RC_FAIL;
            }
            if (dir.back() != '/') dir += '/';
            // A path too long is refused whole: cut, it would name another
            // file or folder.
            const std::string path = dir + CD_SaveName(Url(r->url));
            if (path.size() > FILE_NAME_SIZE - 1) {
                ERR_ReportSaveFailure(first->window, path.c_str(), ENAMETOOLONG);
                r->noFanOut = 1;
                return RC_FAIL;
            }
            if (CD_SetHeaderInPlace(headers, "X-File-Name", path.c_str()) != 1) return RC_FAIL;
            SetChoice(out, &CD_DownloadFileApi);
            return 1;
        }
        // The viewers are found by the bare type, lower-cased in place; the
        // parameters keep their case (a server-push boundary is exact).
        if (contentType) {
            for (char *c = contentType; *c && *c != ';'; ++c)
                *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
        }
        std::string bare = Lowered(type.substr(0, type.find(';')).c_str());
        bare.erase(bare.find_last_not_of(" \t") + 1);
        ViewerList *viewers = MIME_ViewersForType(bare.c_str());
        if (viewers && viewers->count > 0) {
            ViewerEntry *top = &viewers->entries[0];
            if (r->targetKind == TARGET_WINDOW) {
                const bool save = top->kind == VIEWER_EXTERNAL && top->viewer &&
                                  g_viewerAccess->Presentation &&
                                  g_viewerAccess->Presentation(top->viewer) == PRESENT_SAVE;
                if (!save) chosen = top;
            } else {
                for (int i = 0; i < viewers->count && !chosen; ++i)
                    if (viewers->entries[i].kind == VIEWER_STREAM ||
                        viewers->entries[i].kind == VIEWER_MEDIA)
                        chosen = &viewers->entries[i];
            }
        }
    }

    if (chosen) {
        r->viewer = chosen;
        if (chosen->kind == VIEWER_EXTERNAL) {
            char path[FILE_NAME_SIZE];
            if (CD_MakeViewerFile(r->url, path, sizeof path) != 1) return RC_FAIL;
            char *marker = STR_Dup(path);
            if (!marker || CD_SetHeaderInPlace(headers, "X-File-Name", path) != 1) {
                MEM_Free(marker);
                unlink(path);
                return RC_FAIL;
            }
            REQTABLE_RemoveRequest(r);
            r->targetKind = TARGET_SAVE;
            if (first->frameArgument == EXTERNAL_VIEWER_MARK && first->targetData)
                MEM_Free(first->targetData);  // an earlier part's file of this request
            first->frameArgument = EXTERNAL_VIEWER_MARK;
            first->targetData = marker;
            SetChoice(out, &CD_SaveFileApi);
            return 1;
        }
        const HandlerInfo *info = chosen->handler;
        if (!info) return RC_FAIL;
        out->stream = static_cast<const API_Stream *>(
            API_FindInList(info->interfaces, info->interface_count, API_ID_STREAM));
        out->document = static_cast<const API_Document *>(
            API_FindInList(info->interfaces, info->interface_count, API_ID_DOCUMENT));
        out->view = static_cast<const API_View *>(
            API_FindInList(info->interfaces, info->interface_count, API_ID_VIEW));
        out->media = chosen->kind == VIEWER_MEDIA;
        out->flags = info->flags;
        return 1;
    }

    // Nothing can take it: a window asks the user, anything else fails.
    if (r->targetKind != TARGET_WINDOW) {
        for (WaitingWindow *w : Waiters(r)) w->loadFlags |= LOAD_UNSHARED;
        REQTABLE_Unshare(r);
        return RC_FAIL;
    }
    SetChoice(out, &CD_NoViewerApi);
    return 1;
}

int CD_FormatViewerCommand(const char *format, const char *path, char *out, size_t size) {
    if (!format || !path || !out || size == 0) return RC_FAIL;
    std::string quoted = "'";
    for (const char *p = path; *p; ++p) {
        if (*p == '\'') quoted += "'\\''";
        else quoted += *p;
    }
    quoted += '\'';
    std::string line;
    bool placed = false;
    for (const char *p = format; *p; ++p) {
        if (!placed && p[0] == '%' && p[1] == 's') {
            line += quoted;
            placed = true;
            ++p;
        } else {
            line += *p;
        }
    }
    if (line.size() + 1 > size) {
        out[0] = '\0';
        return RC_FAIL;
    }
    memcpy(out, line.c_str(), line.size() + 1);
    return 1;
}

int CD_RunInBackground(const char *command) {
    if (!command || !*command) return RC_FAIL;
    // Two forks: the viewer is adopted by init, so nobody waits for it and
    // it leaves no zombie behind.
    pid_t child = fork();
    if (child < 0) return RC_FAIL;
    if (child == 0) {
        setsid();
        pid_t viewer = fork();
        if (viewer == 0) {
            int null = open("/dev/null", O_RDONLY);
            if (null >= 0) {
                dup2(null, 0);
                close(null);
            }
            signal(SIGPIPE, SIG_DFL);
            execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
            _exit(127);
        }
        _exit(viewer < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : RC_FAIL;
}

void CD_RunExternalViewer(ViewerRecord *viewer, const char *path) {
    if (!viewer || !path || !g_viewerAccess->Command) return;
    const char *format = g_viewerAccess->Command(viewer);
    char line[VIEWER_COMMAND_SIZE];
    if (!format || !*format) return;
    if (CD_FormatViewerCommand(format, path, line, sizeof line) != 1) {
        fprintf(stderr, MSG_GetString(MSG_VIEWER_COMMAND_TOO_LONG), path);
        return;
    }
    CD_RunInBackground(line);
}

int CD_MakeViewerFile(const char *url, char *path, size_t size) {
    if (!path || size == 0) return RC_FAIL;
    path[0] = '\0';
    std::string dir;
    if (!PrivateViewerDir(&dir)) return RC_FAIL;
    std::string suffix;
    const char *slash = url ? strrchr(url, '/') : nullptr;
    const char *extension = URL_Extension(slash ? slash + 1 : url);
    for (const char *p = extension; p && *p && suffix.size() < SUFFIX_MAX; ++p)
        if (isalnum(static_cast<unsigned char>(*p)) || *p == '.' || *p == '_' || *p == '-')
            suffix += *p;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        snprintf(name, sizeof name, "kvd%dx%d", static_cast<int>(getpid()), g_saveCounter++);
        std::string full = dir + "/" + name + suffix;
        if (full.size() + 1 > size) return RC_FAIL;
        int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return RC_FAIL;
        }
        close(fd);
        TEMP_Register(full.c_str());
        memcpy(path, full.c_str(), full.size() + 1);
        return 1;
    }
    return RC_FAIL;
}

std::string CD_DownloadFolder(void) {
    std::string dir = TrimmedPref("Download_Directory");
    if (dir.empty()) dir = TrimmedPref("Home_Directory");
    return dir;
}

void CD_RemoveViewerFiles(void) {
    // A save still under way leaves no part of itself beside its target.
    SAFEFILE_RemoveUnfinished();
    // The files themselves are in the temporary-file registry, which keeps
    // or removes them by the user's preference; an empty directory goes.
    if (!g_viewerDir.empty()) rmdir(g_viewerDir.c_str());
    g_viewerDir.clear();
}

int CD_SetHeaderInPlace(HeaderList *headers, const char *name, const char *value) {
    if (!headers || !name || !value) return RC_BAD_ARGUMENT;
    HeaderList *copy = nullptr;
    if (HDR_Copy(headers, &copy) != 1) return RC_LOW_MEMORY;
    if (copy) HDR_RemoveAll(&copy, name);
    int added = HDR_Add(&copy, name, value, -1);
    if (added != 1) {
        if (copy) HDR_Free(copy);
        return added;
    }
    Transplant(headers, copy);
    return 1;
}
