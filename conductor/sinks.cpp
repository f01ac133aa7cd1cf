// The save-to-file sink and the no-viewer adaptor.
#include "conductor/sinks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>

#include "conductor/dialogq.h"
#include "conductor/errreport.h"
#include "conductor/loadurl.h"
#include "conductor/reqservices.h"
#include "conductor/reqtable.h"
#include "conductor/safefile.h"
#include "conductor/savename.h"
#include "conductor/viewhost.h"
#include "conductor/window.h"
#include "include/api_request.h"
#include "runtime/header.h"
#include "runtime/list.h"
#include "runtime/message_filled.h"
#include "runtime/message_names.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/thread.h"

namespace {

enum {
    EXTERNAL_VIEWER_MARK = 3,
};

// Content-Length as a count; -1 when absent or not a number.
long long ContentLength(const HeaderList *headers) {
    const char *text = HDR_Get(headers, 0, "Content-Length", nullptr);
    if (!text || !*text) return -1;
    char *end = nullptr;
    long long n = strtoll(text, &end, 10);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    return end && *end == '\0' && n >= 0 ? n : -1;
}

// ---- the save-to-file sink ----

// The data go to a checked temporary file beside the target, renamed over
// it only once whole: a cut transfer leaves the old file as it was, and a
// link at the target's name is replaced, never followed.
struct SaveSink {
    SafeFile *file;  // NULL until Begin opened it
    char *path;
    const API_Request *stage;
    void *request;
    long long expected;  // Content-Length, -1 unknown
    long long written;
    int failed;        // a write fell short
    int keepExisting;  // a download: an existing file keeps its name, the new one is numbered
    int reason;        // errno of the first failure, 0 when none is known
};

void FreeSaveSink(SaveSink *sink) {
    if (sink->file) {
        SAFEFILE_Abort(sink->file);
        MEM_Free(sink->file);
    }
    MEM_Free(sink->path);
    MEM_Free(sink);
}

// The file an external viewer waits for: the browser's own, not the user's.
bool ForViewer(SaveSink *sink) {
    auto *record = static_cast<RequestRecord *>(sink->request);
    if (!CD_IsLiveRequest(record)) return false;
    WaitingWindow *first = CD_FirstWaiter(record);
    return first && first->frameArgument == EXTERNAL_VIEWER_MARK && first->targetData &&
           strcmp(static_cast<char *>(first->targetData), sink->path) == 0;
}

// The windows' progress for a save goes, so that what the connection says
// as it closes does not take the status line back.
void PopProgress(RequestRecord *record) {
    if (!record->waiting) return;
    for (DListNode *node = record->waiting->head.next; node != &record->waiting->tail;
         node = node->next) {
        auto *waiter = static_cast<WaitingWindow *>(node->data);
        if (waiter->progressPopped) continue;
        waiter->progressPopped = 1;
        PLAN_WaitPop(waiter->window);
    }
}

// A failed save leaves nothing behind: an external viewer waiting for the
// file never runs, and its (empty) file goes.
void ReportFailedSave(SaveSink *sink, int status) {
    auto *record = static_cast<RequestRecord *>(sink->request);
    if (!CD_IsLiveRequest(record)) return;
    WaitingWindow *first = CD_FirstWaiter(record);
    const bool forViewer = ForViewer(sink);
    if (forViewer) {
        unlink(sink->path);
        MEM_Free(first->targetData);
        first->targetData = nullptr;
    }
    if (status == RC_ABORTED && !forViewer) {
        // The user stopped it: the status line says so, and that the
        // partial file is gone, in place of what the load showed there.
        PopProgress(record);
        WaitingWindow *shown = CD_FirstWaiter(record);
        CD_ShowStatus(shown && shown->window ? shown->window : record->window,
                      ShownText::Words(MSG_Filled(MSG_DOWNLOAD_STOPPED, sink->path).c_str()));
    } else if (status != RC_ABORTED) {
        ERR_ReportSaveFailure(record->window, sink->path, sink->reason);
        // A download's failure is said once, here with the reason, not
        // again by the request's failure.
        if (sink->keepExisting) record->noFanOut = 1;
    }
}

// A saved document says where it went, as every save does: for a link
// saved to disk the user chose neither the folder nor, when the name was
// taken, the file's name. A viewer's private file is not the user's save.
void ReportSaved(SaveSink *sink) {
    auto *record = static_cast<RequestRecord *>(sink->request);
    if (!CD_IsLiveRequest(record) || ForViewer(sink)) return;
    // The file is whole: the windows' progress for it goes now, so that
    // what the connection says as it closes does not take the line back.
    PopProgress(record);
    WaitingWindow *first = CD_FirstWaiter(record);
    SAFEFILE_ReportSaved(first && first->window ? first->window : record->window,
                         sink->file->target);
}

int CreateSink(void *request, const API_Request *stage, void **instance, int keepExisting) {
    if (!instance) return RC_BAD_ARGUMENT;
    auto *sink = static_cast<SaveSink *>(MEM_Calloc(1, sizeof(SaveSink)));
    *instance = sink;
    if (!sink) return RC_LOW_MEMORY;
    sink->request = request;
    sink->stage = stage;
    sink->expected = -1;
    sink->keepExisting = keepExisting;
    return 1;
}

int SaveCreate(void *request, const API_Request *stage, void **instance) {
    return CreateSink(request, stage, instance, 0);
}

int DownloadCreate(void *request, const API_Request *stage, void **instance) {
    return CreateSink(request, stage, instance, 1);
}

int SaveBegin(void *instance, HeaderList *, HeaderList *headers, uint32_t, const BackTable *,
              void *) {
    auto *sink = static_cast<SaveSink *>(instance);
    if (!sink) return RC_BAD_ARGUMENT;
    std::string path;
    if (const char *name = HDR_Get(headers, 0, "X-File-Name", nullptr)) {
        path = name;
    } else {
        path = SAVENAME_FromURL(Url(HDR_Get(headers, 0, "X-URL", nullptr)));
        if (path.empty()) path = "outfile";
    }
    sink->path = STR_Dup(path.c_str());
    sink->file = static_cast<SafeFile *>(MEM_Calloc(1, sizeof(SafeFile)));
    if (!sink->path || !sink->file) {
        FreeSaveSink(sink);
        return RC_LOW_MEMORY;
    }
    int opened;
    if (sink->keepExisting) {
        opened = SAFEFILE_OpenNewDocument(sink->file, sink->path);
    } else {
        opened = SAFEFILE_OpenDocument(sink->file, sink->path);
    }
    if (opened != 1) {
        sink->reason = errno;
        MEM_Free(sink->file);
        sink->file = nullptr;
        ReportFailedSave(sink, -1);
        FreeSaveSink(sink);
        return RC_FAIL;
    }
    sink->expected = ContentLength(headers);
    return 1;
}

int SaveWrite(void *instance, int32_t, Buffer *buffer, int *hold) {
    auto *sink = static_cast<SaveSink *>(instance);
    if (hold) *hold = 0;
    if (!sink || !sink->file) {
        BUF_Release(buffer);
        return RC_FAIL;
    }
    if (!buffer) return RC_FAIL;
    int length = BUF_Length(buffer);
    if (length <= 0) {
        BUF_Release(buffer);
        return 1;
    }
    errno = 0;
    const int written =
        SAFEFILE_Write(sink->file, BUF_ReadPtr(buffer), static_cast<size_t>(length));
    const int reason = errno;
    BUF_Release(buffer);
    if (written != 1) {
        if (!sink->failed) sink->reason = reason ? reason : EIO;
        sink->failed = 1;
        return RC_FAIL;
    }
    sink->written += length;
    return 1;
}

int NoFile(void *, const char *, int *) { return RC_FAIL; }

int SaveEnd(void *instance, int status, int *hold) {
    auto *sink = static_cast<SaveSink *>(instance);
    if (hold) *hold = 0;
    if (!sink) return RC_BAD_ARGUMENT;
    bool ok = sink->file && !sink->failed && status >= 0;
    if (sink->expected >= 0 && sink->written != sink->expected) ok = false;
    if (ok) {
        errno = 0;
        const int committed =
            sink->keepExisting ? SAFEFILE_CommitNew(sink->file) : SAFEFILE_Commit(sink->file);
        if (committed != 1) {
            sink->reason = errno;
            ok = false;
        }
    }
    if (!ok) ReportFailedSave(sink, status);
    else ReportSaved(sink);
    FreeSaveSink(sink);
    return ok ? 1 : RC_FAIL;
}

// ---- the no-viewer adaptor ----

struct QueuedBuffer {
    Buffer *buffer;
    QueuedBuffer *next;
};

enum AdaptorState {
    WAIT_FIRST_DATA = 0,
    OPEN_DIALOG = 1,
    START_DOWNSTREAM = 2,
    FORWARD = 3,
    FINISH = 4,
    RELEASE = 5,
    ABANDON = 6,
};

}  // namespace

struct SaveFileAdaptor {
    uint32_t flags;
    void *request;
    HeaderList *requestHeaders;
    HeaderList *responseHeaders;
    const char *contentType;
    long long contentLength;
    int status;
    int endStatus;
    Thread *thread;
    QueuedBuffer *head;
    QueuedBuffer *tail;
    const API_Request *stage;
    const BackTable *back;
    void *backContext;
    void *downstream;
    const API_Stream *downstreamApi;
    const API_Request *downstreamStage;
    int dialogState;
    DialogRequest *dialogRequest;
    void *dialog;
    int dataQueued;
    int downstreamBegun;
    int endReceived;
    int waitingForData;
    int downstreamHolds;
    int endHeld;
    int senderStopped;  // told -5 already
    int gone;           // the load ended in failure before the user answered
};

namespace {

const UnknownTypeDialog *g_dialog = &SAVEFILE_MotifDialog;

void Wake(SaveFileAdaptor *a) {
    if (a->thread) THR_Unblock(a->thread);
}

// Blocks the adaptor's thread until Write or End brings something.
void WaitForData(SaveFileAdaptor *a) {
    a->waitingForData = 1;
    THR_Block(a->thread);
}

void FreeAdaptor(SaveFileAdaptor *a) {
    while (QueuedBuffer *node = a->head) {
        a->head = node->next;
        BUF_Release(node->buffer);
        MEM_Free(node);
    }
    MEM_Free(a);
}

int DownstreamNotify(void *context, int) {
    auto *a = static_cast<SaveFileAdaptor *>(context);
    if (!a) return RC_BAD_ARGUMENT;
    a->downstreamHolds = 0;
    if (!a->waitingForData) Wake(a);
    return 1;
}

int DownstreamRelease(void *context) {
    auto *a = static_cast<SaveFileAdaptor *>(context);
    if (!a) return RC_BAD_ARGUMENT;
    a->endHeld = 0;
    a->downstreamHolds = 0;
    Wake(a);
    return 1;
}

const BackTable kAdaptorBack = {DownstreamNotify, DownstreamRelease};

// ---- the "Unknown Type" dialog through the dialog queue ----

void DialogReleased(void *context) {
    auto *a = static_cast<SaveFileAdaptor *>(context);
    a->dialogRequest = nullptr;
    Wake(a);
}

int SAVEFILE_OpenDialog(void *owner, void *context, DialogRequest *, int *, int *) {
    auto *a = static_cast<SaveFileAdaptor *>(context);
    if (!a) return RC_BAD_ARGUMENT;
    if (!g_dialog || !g_dialog->Build) return RC_FAIL;
    const std::string suggested =
        SAVENAME_FromURL(Url(HDR_Get(a->responseHeaders, 0, "X-Url", nullptr)));
    void *dialog = nullptr;
    int built = g_dialog->Build(owner, suggested.c_str(), a, &dialog);
    if (built != 1) return built < 0 ? built : -1;
    a->dialog = dialog;
    return 1;
}

void DestroyDialog(SaveFileAdaptor *a) {
    void *dialog = a->dialog;
    a->dialog = nullptr;
    if (dialog && g_dialog && g_dialog->Destroy) g_dialog->Destroy(dialog);
}

int DialogFinish(void *context, DialogRequest *request, int *, int) {
    auto *a = static_cast<SaveFileAdaptor *>(context);
    DestroyDialog(a);
    CD_DialogApi.Release(context, request);
    return 2;
}

const DialogCallbacks kDialogCallbacks = {DialogReleased, SAVEFILE_OpenDialog, DialogFinish};

// Ends the downstream sink (state 4); true when the thread must wait for
// its Release first.
bool FinishDownstream(SaveFileAdaptor *a) {
    if (!a->downstream || !a->downstreamApi) return false;
    int hold = 0;
    int result = a->downstreamApi->End(a->downstream,
                                       a->status == RC_ABORTED ? RC_ABORTED : a->endStatus, &hold);
    a->downstream = nullptr;
    if (result < 0) a->status = result;
    if (result == 1 && hold == 1) {
        a->endHeld = 1;
        THR_Block(a->thread);
        return true;
    }
    return false;
}

// State 5: the sender is let go once its End came; then the adaptor goes.
int ReleaseSender(SaveFileAdaptor *a, void **data) {
    if (!a->endReceived) {
        WaitForData(a);  // End is still to come from the sender
        return RELEASE;
    }
    if (a->back && a->back->Release) a->back->Release(a->backContext);
    FreeAdaptor(a);
    *data = nullptr;
    return THR_FINISHED;
}

// Tells a sender that has not ended yet to stop; its End comes next.
int StopSender(SaveFileAdaptor *a) {
    a->senderStopped = 1;
    if (!a->endReceived && a->back && a->back->Notify) {
        a->back->Notify(a->backContext, -5);
        if (!a->endReceived) WaitForData(a);
    }
    return ABANDON;
}

int AdaptorStep(int state, void **data) {
    auto *a = static_cast<SaveFileAdaptor *>(*data);
    if (!a) return THR_FINISHED;
    a->waitingForData = 0;
    switch (state) {
    case WAIT_FIRST_DATA:
        // Nothing is asked before the first data (or the end) came.
        if (!a->dataQueued && !a->endReceived) WaitForData(a);
        return OPEN_DIALOG;
    case OPEN_DIALOG: {
        // A load that went before it was asked about asks nothing.
        if (a->gone) return ABANDON;
        // Asks for the file name through the dialog queue.
        void *windowId = nullptr;
        if (a->stage && a->stage->GetWindowId) a->stage->GetWindowId(a->request, &windowId);
        int queued = CD_DialogApi.Open(windowId, a, &kDialogCallbacks, &a->dialogRequest,
                                       &a->dialogState, 0);
        if (queued != 1 || a->dialogState == DIALOG_STATUS_DONE) return ABANDON;
        if (a->dialogState == DIALOG_STATUS_REFUSED) return OPEN_DIALOG;
        if (a->dialogRequest) THR_Block(a->thread);
        return START_DOWNSTREAM;
    }
    case START_DOWNSTREAM: {
        // The user has answered: save, or stop the sender.
        if (!a->downstreamApi) return StopSender(a);
        a->downstreamBegun = 1;
        int made = 1;
        if (!a->downstream)
            made = a->downstreamApi->Create(a->request, a->downstreamStage, &a->downstream);
        if (made == 1)
            made = a->downstreamApi->Begin(a->downstream, a->requestHeaders, a->responseHeaders,
                                           a->flags, &kAdaptorBack, a);
        if (made != 1) {
            a->downstream = nullptr;  // a failed Create or Begin freed it
            return ABANDON;
        }
        if (!a->endReceived && a->back && a->back->Notify)
            a->back->Notify(a->backContext, a->status);
        return FORWARD;
    }
    case FORWARD: {
        // Hands the queued data on, oldest first.
        if (QueuedBuffer *node = a->head) {
            a->head = node->next;
            if (!a->head) a->tail = nullptr;
            Buffer *buffer = node->buffer;
            MEM_Free(node);
            int hold = 0;
            int result = a->downstreamApi->Write(a->downstream, 0, buffer, &hold);
            if (result != 1) {
                a->status = result;
                return ABANDON;
            }
            if (hold == 1) {
                a->downstreamHolds = 1;
                THR_Block(a->thread);
            }
            if (a->head || a->downstreamHolds) return FORWARD;
        }
        if (a->endReceived && !a->head) return FINISH;
        if (!a->downstreamHolds) WaitForData(a);
        return FORWARD;
    }
    case FINISH:
        return FinishDownstream(a) ? RELEASE : ReleaseSender(a, data);
    case RELEASE:
        return ReleaseSender(a, data);
    case ABANDON:
    case -1:
    default:
        // Abandoned (cancelled, failed, or aborted from outside).
        a->status = RC_ABORTED;
        if (!a->endReceived && !a->senderStopped) return StopSender(a);
        return FinishDownstream(a) ? RELEASE : ReleaseSender(a, data);
    }
}

int AdaptorCreate(void *request, const API_Request *stage, void **instance) {
    if (!stage || !instance) return RC_BAD_ARGUMENT;
    auto *a = static_cast<SaveFileAdaptor *>(MEM_Calloc(1, sizeof(SaveFileAdaptor)));
    *instance = a;
    if (!a) return RC_LOW_MEMORY;
    a->request = request;
    a->stage = stage;
    return 1;
}

int AdaptorBegin(void *instance, HeaderList *requestHeaders, HeaderList *responseHeaders,
                 uint32_t flags, const BackTable *back, void *backContext) {
    auto *a = static_cast<SaveFileAdaptor *>(instance);
    if (!a) return RC_BAD_ARGUMENT;
    a->flags = flags;
    a->requestHeaders = requestHeaders;
    a->responseHeaders = responseHeaders;
    a->contentType = HDR_Get(responseHeaders, 0, "Content-Type", nullptr);
    a->contentLength = ContentLength(responseHeaders);
    a->back = back;
    a->backContext = backContext;
    a->status = 1;
    a->thread = THR_Create(AdaptorStep, a);
    if (!a->thread) return RC_FAIL;  // the thread's frame freed the adaptor
    return 1;
}

int AdaptorWrite(void *instance, int32_t, Buffer *buffer, int *hold) {
    auto *a = static_cast<SaveFileAdaptor *>(instance);
    if (!a || !buffer || !hold) {
        BUF_Release(buffer);
        return RC_BAD_ARGUMENT;
    }
    auto *node = static_cast<QueuedBuffer *>(MEM_Calloc(1, sizeof(QueuedBuffer)));
    if (!node) {
        BUF_Release(buffer);
        return RC_LOW_MEMORY;
    }
    node->buffer = buffer;
    if (a->tail) a->tail->next = node;
    else a->head = node;
    a->tail = node;
    a->dataQueued = 1;
    if (a->waitingForData && !a->downstreamHolds) Wake(a);
    *hold = a->downstreamBegun ? 0 : 1;
    return 1;
}

int AdaptorEnd(void *instance, int status, int *hold) {
    auto *a = static_cast<SaveFileAdaptor *>(instance);
    if (!a) return RC_BAD_ARGUMENT;
    a->endStatus = status;
    a->endReceived = 1;
    if (status < 0 && !a->downstreamApi && !a->downstreamBegun) {
        // The load was stopped (its window closed, the program exits) or
        // failed before the user answered: there is nothing left to save,
        // and the question goes with it instead of holding the request,
        // and so the window and the exit, until someone answers.
        a->gone = 1;
        DestroyDialog(a);
        if (a->dialogRequest) CD_DialogApi.Release(a, a->dialogRequest);
    }
    if (a->waitingForData && !a->downstreamHolds) Wake(a);
    if (hold) *hold = 1;
    return 1;
}

}  // namespace

const API_Stream CD_SaveFileApi = {SaveCreate, SaveBegin, SaveWrite, NoFile, SaveEnd};
const API_Stream CD_DownloadFileApi = {DownloadCreate, SaveBegin, SaveWrite, NoFile, SaveEnd};
const API_Stream CD_NoViewerApi = {AdaptorCreate, AdaptorBegin, AdaptorWrite, NoFile, AdaptorEnd};

void SAVEFILE_SetDialog(const UnknownTypeDialog *dialog) {
    g_dialog = dialog ? dialog : &SAVEFILE_MotifDialog;
}

void SAVEFILE_Answer(SaveFileAdaptor *adaptor, const char *path) {
    if (!adaptor) return;
    if (path && *path && adaptor->responseHeaders &&
        CD_SetHeaderInPlace(adaptor->responseHeaders, "X-File-Name", path) == 1)
        adaptor->downstreamApi = &CD_SaveFileApi;
    DestroyDialog(adaptor);
    if (adaptor->dialogRequest) CD_DialogApi.Release(adaptor, adaptor->dialogRequest);
}
