// API_Dialog (0x200F): the dialog request queue. Handlers run inside
// cooperative steps and must not open dialogs there; they queue a request,
// usually block their thread, and are released by a callback.
#pragma once

#include <cstdint>

struct DialogRequest;

// Supplied by the requester.
struct DialogCallbacks {
    // The request was released; typically unblocks the waiting thread.
    void (*Release)(void *context);
    // The queue's turn: builds the dialog; 1 when made. May set *status to
    // 2 when it completed at once. The dialog writes *result.
    int (*Start)(void *owner, void *context, DialogRequest *request, int *result, int *status);
    // Closes and destroys the dialog (last argument 1).
    int (*Finish)(void *context, DialogRequest *request, int *status, int how);
};

enum DialogFlags : uint32_t {
    DIALOG_EXCLUSIVE = 0x1,  // one such dialog open at a time
    DIALOG_AT_ONCE = 0x2,    // open now instead of at the queue step
};

enum DialogState : int32_t {
    DIALOG_PENDING = 1,
    DIALOG_OPEN = 2,
    DIALOG_FINISHED = 3,
};

// Status word values seen by the requester.
enum DialogStatus : int32_t {
    DIALOG_STATUS_DONE = 0,    // failed or finished
    DIALOG_STATUS_QUEUED = 1,  // queued or open
    DIALOG_STATUS_COMPLETED = 2,
    DIALOG_STATUS_REFUSED = 3,
};

// One queued request; owned by the queue.
struct DialogRequest {
    const DialogCallbacks *callbacks;
    uint32_t flags;
    int32_t state;
    void *owner;     // the requesting window's identifier
    int32_t result;  // -1 at creation, written by the dialog
    void *context;
    int *status;        // the requester's status word
    intptr_t argument;  // of OpenWithArg, 0 for Open
};

struct API_Dialog {
    // OpenWithArg with argument 0.
    int (*Open)(void *owner, void *context, const DialogCallbacks *callbacks,
                DialogRequest **request, int *status, uint32_t flags);
    // Queues a request; *status 1 queued, 3 refused. 1, -2 missing pointer,
    // -3 out of memory, or Start's result when an immediate start failed.
    int (*OpenWithArg)(void *owner, void *context, const DialogCallbacks *callbacks,
                       DialogRequest **request, int *status, uint32_t flags, intptr_t argument);
    // Marks the request finished and sets *status to 1 (NULL request: 2);
    // 1, -2 without a status pointer.
    int (*Finish)(void *reserved, DialogRequest *request, int *status);
    // Does nothing.
    int (*Nop)(void);
    // Removes and frees the request, then calls its Release callback with
    // the context; nothing for NULL.
    void (*Release)(void *context, DialogRequest *request);
};
