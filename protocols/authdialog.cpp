/*
 * Runs one credentials question from queueing to decision. AUTH_Ask opens a dialog request and
 * pushes AUTH_DialogProc, which blocks its thread until AUTH_Answer or a release of the request
 * wakes it. The AuthQuestion is the state shared by the queue callbacks, the dialog and that step:
 * dialog_result tells whether an answer came, request whether the question is still up. Whichever
 * path ends the question frees it through the scheme's Free. The rest looks after the scheme's
 * credential list and guess limit between start and stop.
 */
#include "protocols/authdialog.h"

#include <cstring>

#include "protocols/basicauth.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "runtime/thread.h"

void AUTH_FreeSecret(char *text) {
    if (!text) return;
    // Writing through a volatile pointer keeps the compiler from dropping the wipe as dead stores
    // before the free. The wipe ends at the first NUL, so the text has to be a C string.
    volatile char *p = text;
    while (*p) *p++ = '\0';
    MEM_Free(text);
}

// Leaves both pointers dangling, so a caller must assign new texts at once, as AUTH_Answer does,
// or free the whole record, as FreeExchange does.
void AUTH_FreeAnswer(AuthQuestion *q) {
    MEM_Free(q->user);
    AUTH_FreeSecret(q->password);
}

namespace {

// Clearing the pointer makes a second call do nothing, so several ending paths may call this.
void DestroyDialog(AuthQuestion *q) {
    if (q->dialog && q->scheme->ops && q->scheme->ops->Destroy) q->scheme->ops->Destroy(q->dialog);
    q->dialog = nullptr;
}

// Clears request before waking the thread, because AUTH_DialogProc reads a null request as "the
// question is gone". A null thread means that nobody waits, which is how the abort path avoids
// being woken.
void AUTH_DialogRelease(void *context) {
    auto *q = static_cast<AuthQuestion *>(context);
    if (!q) return;
    q->request = nullptr;  // the queue has freed it
    if (q->thread) THR_Unblock(q->thread);
}

int AUTH_DialogStart(void *window, void *context, DialogRequest *request, int *result, int *) {
    auto *q = static_cast<AuthQuestion *>(context);
    if (!window || !q || !result) return RC_BAD_ARGUMENT;
    *result = 2;
    // Without an operations table no dialog can be built and the question is refused here.
    // Otherwise the outcome of Create is passed straight on, its status landing in the question
    // itself.
    const AuthDialogOps *ops = q->scheme->ops;
    if (!ops || !ops->Create) return RC_BAD_ARGUMENT;
    return ops->Create(window, q->exchange, request, result, &q->dialog_status);
}

int AUTH_DialogFinish(void *context, DialogRequest *request, int *status, int) {
    auto *q = static_cast<AuthQuestion *>(context);
    if (!q || !status) {
        if (status) *status = 2;
        return RC_BAD_ARGUMENT;
    }
    // The dialog goes down before its request is released, since the release can wake the waiting
    // step, which then frees the question.
    DestroyDialog(q);
    if (q->scheme->dialog) q->scheme->dialog->Release(q, request);
    return 1;
}

const DialogCallbacks kDialogCallbacks = {AUTH_DialogRelease, AUTH_DialogStart, AUTH_DialogFinish};

struct DialogStepData {
    void *window;
    AuthQuestion *question;
};

// A step function: each return value names the state to run next, and THR_FINISHED ends it.
// Leaving the switch with break means that the question is over and the decision gets reported
// below.
int AUTH_DialogProc(int state, void **data) {
    auto *d = static_cast<DialogStepData *>(*data);
    AuthQuestion *q = d->question;
    int decision = AUTH_NOT_HANDLED;
    switch (state) {
    case 0:
    case 1:
        // Has the user answered, or is the question still up?
        if (q->dialog_result) return 3;
        // Neither an answer nor a request means that the question vanished unanswered, so
        // AUTH_NOT_HANDLED is reported.
        if (q->request) return 2;
        break;
    case 2:
        // Waiting for the dialog's release.
        q->thread = THR_Current();
        // State 3 tests the conditions again after the block, so a wake-up that brought neither an
        // answer nor a release leads back here.
        THR_Block(THR_Current());
        return 3;
    case 3:
        // Answered (or taken down): keep what the user typed.
        if (!q->dialog_result && q->request) return 2;
        // Giving up is the default. A retry needs OK, both texts (either is null if its copy
        // failed in AUTH_Answer) and a successful Keep, which relies on those null checks coming
        // first.
        decision = AUTH_GIVE_UP;
        if (q->dialog_result == 1 && q->user && q->password && q->scheme->Keep(q))
            decision = AUTH_RETRY;
        break;
    case -1:
        // Aborted: take the question down so that no answer reaches us.
        if (q->request) {
            // The thread is cleared before the release so that AUTH_DialogRelease does not unblock
            // a thread that is being aborted. The decision stays AUTH_NOT_HANDLED.
            DestroyDialog(q);
            q->thread = nullptr;
            if (q->scheme->dialog) q->scheme->dialog->Release(q, q->request);
        }
        break;
    default:
        return RC_FAIL;
    }
    // Report the decision and let the hook run go on.
    *q->result = decision;
    // The question holds result, callbacks and resume, so it is freed last and must not be touched
    // afterwards.
    q->callbacks->Resume(q->resume, decision);
    q->scheme->Free(q);
    return THR_FINISHED;
}

// The question is not asked after all: out of the queue and freed.
void Withdraw(AuthQuestion *q, void **hook) {
    q->scheme->dialog->Release(nullptr, q->request);
    *hook = nullptr;
    q->scheme->Free(q);
}

}  // namespace

int AUTH_Ask(AuthScheme *scheme, AuthQuestion *q, void *exchange, void *window,
             const AuthCallbacks *callbacks, AuthResume *resume, void **hook, int *result) {
    // The fields are filled before Open, because the callbacks it is given find the scheme and
    // exchange through the question. scheme->dialog must not be null here; BASIC_HandleResponse
    // checks that beforehand.
    q->scheme = scheme;
    q->exchange = exchange;
    q->thread = THR_Current();
    q->callbacks = callbacks;
    q->result = result;
    q->resume = resume;
    *hook = exchange;
    int rc = scheme->dialog->Open(window, q, &kDialogCallbacks, &q->request, &q->dialog_status, 0);
    if (rc != 1 || q->dialog_status != DIALOG_STATUS_QUEUED) {
        // Nothing is asked (or the queue could not take it): the response
        // stands as it came.
        if (q->dialog_status == DIALOG_STATUS_QUEUED && q->request)
            scheme->dialog->Release(nullptr, q->request);
        *hook = nullptr;
        // From the call on, this function owns the question, so failures free it here or in
        // Withdraw and the caller must not free it again.
        scheme->Free(q);
        return rc != 1 ? rc : 1;
    }
    auto *d = static_cast<DialogStepData *>(MEM_Calloc(1, sizeof(DialogStepData)));
    if (!d) {
        Withdraw(q, hook);
        return RC_LOW_MEMORY;
    }
    d->window = window;
    d->question = q;
    *result = AUTH_PENDING;
    // AUTH_PENDING is written before the push so that it can never overwrite a decision which the
    // step stores through the same pointer.
    if (THR_PushStep(AUTH_DialogProc, d) != 1) {
        *result = AUTH_NOT_HANDLED;
        Withdraw(q, hook);
        return RC_LOW_MEMORY;
    }
    return 1;
}

// The old texts are freed before the new ones are copied, so the arguments must not point into the
// question. dialog_result is set before the release, because the woken step reads it to tell an
// answer from a mere release.
void AUTH_Answer(AuthQuestion *q, int ok, const char *user, const char *password) {
    if (!q) return;
    AUTH_FreeAnswer(q);
    q->user = STR_Dup(user ? user : "");
    q->password = STR_Dup(password ? password : "");
    q->dialog_result = ok ? 1 : 2;
    // Forgetting the dialog keeps a later DestroyDialog from taking it down a second time.
    q->dialog = nullptr;
    if (q->scheme && q->scheme->dialog) q->scheme->dialog->Release(q, q->request);
}

int AUTH_StartScheme(AuthScheme *scheme, ServiceList services, int count,
                     int (*setDefaults)(void)) {
    if (scheme->initialised) return RC_FAIL;
    scheme->dialog =
        static_cast<const API_Dialog *>(API_FindInList(services, count, API_ID_DIALOG));
    // initialised is set last, so a failure here leaves the scheme stopped and it can be started
    // again.
    if (setDefaults() != 1) return RC_FAIL;
    scheme->cache = nullptr;
    scheme->initialised = 1;
    return 1;
}

int AUTH_StopScheme(AuthScheme *scheme) {
    if (!scheme->initialised) return RC_FAIL;
    scheme->initialised = 0;
    while (scheme->cache) {
        // The successor is read first, since FreeCredential releases the entry that holds the
        // link.
        AuthCredential *next = scheme->cache->next;
        scheme->FreeCredential(scheme->cache);
        scheme->cache = next;
    }
    MEM_Free(scheme->guesses.text);
    scheme->guesses.text = nullptr;
    // Back to the limit the scheme is first built with. The ops table is left alone, so it
    // survives a stop and a new start.
    scheme->guesses.max = 3;
    scheme->dialog = nullptr;
    return 1;
}

// ---- Credential cache ---------------------------------------------------------------------

AuthCredential *AUTH_FindCovering(AuthCredential *cache, const char *server, const char *path) {
    // The first match wins, so when patterns overlap the entry nearest the head is taken. Server
    // keys are compared byte for byte, which works because AUTH_ServerAndPath writes them in one
    // form.
    for (AuthCredential *e = cache; e; e = e->next)
        if (strcmp(e->server, server) == 0 && AUTH_MatchPathPattern(e->pattern, path)) return e;
    return nullptr;
}

AuthCredential *AUTH_FindCredential(AuthCredential *cache, const char *server, const char *path,
                                    const char *realm) {
    if (!server || !path) return nullptr;
    if (AuthCredential *e = AUTH_FindCovering(cache, server, path)) return e;
    if (realm && *realm)
        for (AuthCredential *e = cache; e; e = e->next)
            if (strcmp(e->server, server) == 0 && e->realm && strcmp(e->realm, realm) == 0)
                return e;
    return nullptr;
}

// ---- The guess limit ----------------------------------------------------------------------

int AUTH_SetGuesses(AuthGuesses *guesses, const char *name, const char *value) {
    if (!name || !value || STR_CaseCompare(name, "max_password_guesses") != 0)
        return RC_BAD_ARGUMENT;
    int n = AUTH_ParseGuesses(value);
    if (n <= 0) return RC_BAD_ARGUMENT;
    // The copy is made before the old text is freed, so running out of memory leaves the previous
    // limit and text in force.
    char *copy = STR_Dup(value);
    if (!copy) return RC_LOW_MEMORY;
    MEM_Free(guesses->text);
    guesses->text = copy;
    guesses->max = n;
    return 1;
}
