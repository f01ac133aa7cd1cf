// The dialog request queue.
#include "conductor/dialogq.h"

#include "include/api_ids.h"
#include "runtime/list.h"
#include "runtime/mem.h"
#include "runtime/thread.h"

namespace {

enum { EXCLUSIVE_LIMIT = 1 };

// The queue's own record around what the requester sees.
struct QueuedRequest {
    DialogRequest request;  // first: the requester's pointer is this record's
    bool holdsUnit;         // counted among the open exclusive requests
};

DList *g_queue;
int g_exclusiveOpen;

QueuedRequest *Queued(DialogRequest *request) { return reinterpret_cast<QueuedRequest *>(request); }

void TakeUnit(DialogRequest *request) {
    if (!(request->flags & DIALOG_EXCLUSIVE)) return;
    Queued(request)->holdsUnit = true;
    ++g_exclusiveOpen;
}

void GiveUnitBack(DialogRequest *request) {
    if (!Queued(request)->holdsUnit) return;
    Queued(request)->holdsUnit = false;
    --g_exclusiveOpen;
}

bool IsQueued(const DialogRequest *request) {
    if (!g_queue) return false;
    for (DListNode *node = g_queue->head.next; node != &g_queue->tail; node = node->next)
        if (node->data == request) return true;
    return false;
}

// Removes a request from the queue, gives its exclusive unit back and
// frees it.
void Unqueue(DialogRequest *request) {
    if (g_queue) DLIST_RemoveValue(g_queue, request);
    GiveUnitBack(request);
    MEM_Free(Queued(request));
}

void Release(void *context, DialogRequest *request) {
    if (!request) return;
    const DialogCallbacks *callbacks = request->callbacks;
    Unqueue(request);
    if (callbacks && callbacks->Release) callbacks->Release(context);
}

int OpenWithArg(void *owner, void *context, const DialogCallbacks *callbacks, DialogRequest **out,
                int *status, uint32_t flags, intptr_t argument) {
    if (!out || !status) return RC_BAD_ARGUMENT;
    *status = DIALOG_STATUS_DONE;
    if (!callbacks) return 1;
    if (!g_queue && !(g_queue = DLIST_New())) {
        *status = DIALOG_STATUS_REFUSED;
        return 1;
    }
    bool atOnce = (flags & DIALOG_AT_ONCE) != 0;
    if ((flags & DIALOG_EXCLUSIVE) && atOnce && g_exclusiveOpen >= EXCLUSIVE_LIMIT) {
        *status = DIALOG_STATUS_REFUSED;
        return 1;
    }
    auto *queued = static_cast<QueuedRequest *>(MEM_Calloc(1, sizeof(QueuedRequest)));
    if (!queued) {
        *status = DIALOG_STATUS_REFUSED;
        return RC_LOW_MEMORY;
    }
    DialogRequest *request = &queued->request;
    *request =
        DialogRequest{callbacks, flags, DIALOG_PENDING, owner, -1, context, status, argument};
    *status = DIALOG_STATUS_QUEUED;
    int inserted = (argument != 0 || atOnce) ? DLIST_Prepend(g_queue, request)
                                             : DLIST_Append(g_queue, request);
    if (inserted != 1) {
        MEM_Free(queued);
        *status = DIALOG_STATUS_REFUSED;
        return 1;
    }
    *out = request;
    // The idle loop may be asleep: this request waits for its next step.
    THR_Wake();
    if (!atOnce) return 1;

    // Open at once.
    TakeUnit(request);
    int started = callbacks->Start(owner, context, request, &request->result, status);
    if (!IsQueued(request)) {
        // Start released the request itself.
        *out = nullptr;
        return started;
    }
    if (started != 1) {
        *status = DIALOG_STATUS_DONE;
        Unqueue(request);
        *out = nullptr;
        return started;
    }
    if (*status == DIALOG_STATUS_QUEUED) {
        request->state = DIALOG_OPEN;
    } else if (*status == DIALOG_STATUS_COMPLETED) {
        // Completed at once: released now, as the queue step would.
        *out = nullptr;
        Release(context, request);
    } else {
        // Anything else waits for the queue step, without holding a unit.
        GiveUnitBack(request);
    }
    return 1;
}

int Open(void *owner, void *context, const DialogCallbacks *callbacks, DialogRequest **out,
         int *status, uint32_t flags) {
    return OpenWithArg(owner, context, callbacks, out, status, flags, 0);
}

int Finish(void *, DialogRequest *request, int *status) {
    if (!status) return RC_BAD_ARGUMENT;
    if (!request) {
        *status = DIALOG_STATUS_COMPLETED;
        return 1;
    }
    request->state = DIALOG_FINISHED;
    *status = DIALOG_STATUS_QUEUED;
    return 1;
}

int Nop(void) { return 1; }

}  // namespace

const API_Dialog CD_DialogApi = {Open, OpenWithArg, Finish, Nop, Release};

int CD_DialogQueueStep(void) {
    if (!g_queue || DLIST_Count(g_queue) == 0) return 0;
    // Callbacks may release any request, so walk a snapshot and skip those
    // that left the queue meanwhile.
    int count = DLIST_Count(g_queue);
    auto **snapshot = static_cast<DialogRequest **>(MEM_Calloc(count, sizeof(DialogRequest *)));
    if (!snapshot) return 0;
    int n = 0;
    for (DListNode *node = g_queue->head.next; node != &g_queue->tail && n < count;
         node = node->next)
        snapshot[n++] = static_cast<DialogRequest *>(node->data);

    int worked = 0;
    for (int i = 0; i < n; ++i) {
        DialogRequest *request = snapshot[i];
        if (!IsQueued(request)) continue;
        switch (request->state) {
        case DIALOG_PENDING: {
            // Waiting for its turn; an exclusive one also for the limit.
            bool exclusive = (request->flags & DIALOG_EXCLUSIVE) != 0;
            if (exclusive && g_exclusiveOpen >= EXCLUSIVE_LIMIT) break;
            TakeUnit(request);
            worked = 1;
            int started = request->callbacks->Start(request->owner, request->context, request,
                                                    &request->result, request->status);
            if (!IsQueued(request)) break;  // released from inside Start
            if (started != 1) {
                GiveUnitBack(request);
                *request->status = DIALOG_STATUS_DONE;
                request->state = DIALOG_FINISHED;
            } else if (*request->status == DIALOG_STATUS_COMPLETED) {
                Release(request->context, request);
            } else {
                *request->status = DIALOG_STATUS_QUEUED;
                request->state = DIALOG_OPEN;
            }
            break;
        }
        case DIALOG_FINISHED:
            // Done: close the dialog; its Finish normally releases it.
            worked = 1;
            if (request->callbacks->Finish)
                request->callbacks->Finish(request->context, request, request->status, 1);
            if (IsQueued(request)) Unqueue(request);
            break;
        default:
            // Open: the dialog is up and the user has it.
            break;
        }
    }
    MEM_Free(snapshot);
    return worked;
}

int CD_DialogQueueCount(void) { return g_queue ? DLIST_Count(g_queue) : 0; }

void CD_FreeDialogQueue(void) {
    if (!g_queue) return;
    while (DLIST_Count(g_queue) > 0)
        Unqueue(static_cast<DialogRequest *>(g_queue->head.next->data));
    DLIST_Free(g_queue, nullptr);
    g_queue = nullptr;
    g_exclusiveOpen = 0;
}
