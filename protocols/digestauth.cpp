#include "protocols/digestauth.h"

#include <cstdio>
#include <cstring>

#include "protocols/md5.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "runtime/thread.h"

namespace {

void FreeSecret(char *text) {
    if (!text) return;
    volatile char *p = text;
    while (*p) *p++ = '\0';
    MEM_Free(text);
}

struct DigestCredential {
    DigestCredential *next;
    char *host;
    char *pattern;
    char *user;
    char *realm;
    char *nonce;
    char *opaque;
    char *password;
    int use_count;
};

const API_Dialog *g_dialog = nullptr;
const AuthDialogOps *g_dialogOps = nullptr;
DigestCredential *g_cache = nullptr;
int g_maxGuesses = 3;
char *g_maxGuessesText = nullptr;
int g_initialised = 0;

void FreeCredential(DigestCredential *e) {
    MEM_Free(e->host);
    MEM_Free(e->pattern);
    MEM_Free(e->user);
    MEM_Free(e->realm);
    MEM_Free(e->nonce);
    MEM_Free(e->opaque);
    FreeSecret(e->password);
    MEM_Free(e);
}

DigestCredential *FindEntry(const char *host, const char *path, const char *realm) {
    if (!host || !path) return nullptr;
    for (DigestCredential *e = g_cache; e; e = e->next)
        if (strcmp(e->host, host) == 0 && AUTH_MatchPathPattern(e->pattern, path)) return e;
    if (realm && *realm)
        for (DigestCredential *e = g_cache; e; e = e->next)
            if (strcmp(e->host, host) == 0 && e->realm && strcmp(e->realm, realm) == 0) return e;
    return nullptr;
}

// Replaces *slot with a copy of text; false when out of memory.
bool Replace(char **slot, const char *text, bool secret = false) {
    char *copy = STR_Dup(text ? text : "");
    if (!copy) return false;
    if (secret)
        FreeSecret(*slot);
    else
        MEM_Free(*slot);
    *slot = copy;
    return true;
}

void StoreCredentials(const char *host, const char *path, const char *user, const char *realm, const char *nonce,
                      const char *opaque, const char *password) {
    if (!host || !path || !user || !password) return;
    DigestCredential *e = nullptr;
    for (DigestCredential *i = g_cache; i; i = i->next)
        if (strcmp(i->host, host) == 0 && AUTH_MatchPathPattern(i->pattern, path)) {
            e = i;
            break;
        }
    bool fresh = false;
    if (!e) {
        e = static_cast<DigestCredential *>(MEM_Calloc(1, sizeof(DigestCredential)));
        if (!e) return;
        e->host = STR_Dup(host);
        e->pattern = AUTH_MakePathPattern(path);
        if (!e->host || !e->pattern) {
            FreeCredential(e);
            return;
        }
        fresh = true;
    }
    // Copies first, so that a failure leaves the entry as it was.
    char *u = STR_Dup(user), *r = STR_Dup(realm ? realm : ""), *n = STR_Dup(nonce ? nonce : "");
    char *o = STR_Dup(opaque ? opaque : ""), *p = STR_Dup(password);
    if (!u || !r || !n || !o || !p) {
        MEM_Free(u);
        MEM_Free(r);
        MEM_Free(n);
        MEM_Free(o);
        FreeSecret(p);
        if (fresh) FreeCredential(e);
        return;
    }
    MEM_Free(e->user);
    MEM_Free(e->realm);
    MEM_Free(e->nonce);
    MEM_Free(e->opaque);
    FreeSecret(e->password);
    e->user = u;
    e->realm = r;
    e->nonce = n;
    e->opaque = o;
    e->password = p;
    if (fresh) {
        e->use_count = 1;
        e->next = g_cache;
        g_cache = e;
    } else {
        e->use_count++;
    }
}

struct Challenge {
    char *realm = nullptr;
    char *nonce = nullptr;
    char *opaque = nullptr;
    char *stale = nullptr;
    bool failed = false;
};

void ChallengeAttribute(void *context, const char *name, const char *value) {
    auto *c = static_cast<Challenge *>(context);
    if (!value) return;
    char **slot = nullptr;
    if (STR_CaseCompare(name, "Realm") == 0) slot = &c->realm;
    else if (STR_CaseCompare(name, "Nonce") == 0) slot = &c->nonce;
    else if (STR_CaseCompare(name, "Opaque") == 0) slot = &c->opaque;
    else if (STR_CaseCompare(name, "Stale") == 0) slot = &c->stale;
    if (slot && !Replace(slot, value)) c->failed = true;
}

void FreeChallenge(Challenge &c) {
    MEM_Free(c.realm);
    MEM_Free(c.nonce);
    MEM_Free(c.opaque);
    MEM_Free(c.stale);
}

void FreeExchange(DigestExchange *x) {
    if (!x) return;
    MEM_Free(x->host);
    MEM_Free(x->path);
    MEM_Free(x->realm);
    MEM_Free(x->nonce);
    MEM_Free(x->opaque);
    MEM_Free(x->user);
    FreeSecret(x->password);
    MEM_Free(x);
}

void DIGEST_DialogRelease(void *context) {
    auto *x = static_cast<DigestExchange *>(context);
    if (!x) return;
    x->request = nullptr;  // the queue has freed it
    if (x->thread) THR_Unblock(x->thread);
}

int DIGEST_DialogStart(void *window, void *context, DialogRequest *request, int *result, int *) {
    auto *x = static_cast<DigestExchange *>(context);
    if (!window || !x || !result) return -2;
    *result = 2;
    if (!g_dialogOps || !g_dialogOps->Create) return -2;
    return g_dialogOps->Create(window, x, request, result, &x->dialog_status);
}

int DIGEST_DialogFinish(void *context, DialogRequest *request, int *status, int) {
    auto *x = static_cast<DigestExchange *>(context);
    if (!x || !status) {
        if (status) *status = 2;
        return -2;
    }
    if (x->dialog && g_dialogOps && g_dialogOps->Destroy) g_dialogOps->Destroy(x->dialog);
    x->dialog = nullptr;
    if (g_dialog) g_dialog->Release(x, request);
    return 1;
}

const DialogCallbacks kDialogCallbacks = {DIGEST_DialogRelease, DIGEST_DialogStart, DIGEST_DialogFinish};

struct DialogStepData {
    void *window;
    DigestExchange *exchange;
};

int DIGEST_DialogProc(int state, void **data) {
    auto *d = static_cast<DialogStepData *>(*data);
    DigestExchange *x = d->exchange;
    int decision = AUTH_NOT_HANDLED;
    switch (state) {
    case 0:
    case 1:
        // Has the user answered, or is the question still up?
        if (x->dialog_result) return 3;
        if (x->request) return 2;
        break;
    case 2:
        // Waiting for the dialog's release.
        x->thread = THR_Current();
        THR_Block(THR_Current());
        return 3;
    case 3:
        if (!x->dialog_result && x->request) return 2;
        decision = AUTH_GIVE_UP;
        if (x->dialog_result == 1 && x->user && x->password) {
            StoreCredentials(x->host, x->path, x->user, x->realm, x->nonce, x->opaque, x->password);
            decision = AUTH_RETRY;
        }
        break;
    case -1:
        // Aborted: take the question down so that no answer reaches us.
        if (x->request) {
            if (x->dialog && g_dialogOps && g_dialogOps->Destroy) g_dialogOps->Destroy(x->dialog);
            x->dialog = nullptr;
            x->thread = nullptr;
            if (g_dialog) g_dialog->Release(x, x->request);
        }
        break;
    default:
        return -1;
    }
    // Report the decision and let the hook run go on.
    *x->result = decision;
    x->callbacks->Resume(x->resume, decision);
    FreeExchange(x);
    return THR_FINISHED;
}

int DIGEST_PrepareRequest(const char *url, const char *method, AuthResume *, HeaderList *headers,
                          const AuthCallbacks *, void **hook, uint32_t, int *result) {
    if (!hook || !result || !headers || !method) return -2;
    *result = AUTH_NOTHING_ADDED;
    if (!url) return -2;
    char *host, *path;
    if (AUTH_ServerAndPath(url, &host, &path) != 1) return -3;
    DigestCredential *e = FindEntry(host, path, nullptr);
    MEM_Free(host);
    if (!e) {
        MEM_Free(path);
        return 1;
    }
    char *value = DIGEST_BuildAuthorization(e->user, e->realm, e->nonce, e->opaque, e->password, method, path);
    MEM_Free(path);
    if (!value) return -3;
    AUTH_RemoveHeader(headers, "Authorization", 1);
    int rc = HDR_Insert(&headers, "Authorization", value, -1);
    MEM_Free(value);
    if (rc != 1) return -1;
    *result = AUTH_HEADER_ADDED;
    return 1;
}

int DIGEST_HandleResponse(const char *url, const char *, AuthResume *resume, int status, const char *,
                          HeaderList *request_headers, HeaderList *response_headers,
                          const AuthCallbacks *callbacks, void **hook, uint32_t, int *result) {
    if (!hook || !result || !response_headers || !callbacks || !g_dialog) return -2;
    *result = AUTH_NOT_HANDLED;
    if (status != 401 || !url) return -2;
    const char *value = HDR_Get(response_headers, 0, "WWW-Authenticate", nullptr);
    if (!value) return -2;
    Challenge c;
    AUTH_ParseAttributes(value, ChallengeAttribute, &c);
    char *host = nullptr, *path = nullptr;
    if (c.failed || !c.realm || !c.nonce || AUTH_ServerAndPath(url, &host, &path) != 1) {
        FreeChallenge(c);
        return -2;
    }
    auto done = [&](int rc) {
        FreeChallenge(c);
        MEM_Free(host);
        MEM_Free(path);
        return rc;
    };
    bool carried = HDR_Get(request_headers, 0, "Authorization", nullptr) != nullptr;
    bool stale = c.stale && STR_CaseCompare(c.stale, "true") == 0;
    DigestCredential *e = FindEntry(host, path, c.realm);
    // A stale answer is retried at once, but counts as a use, so that a
    // server that calls every nonce stale cannot keep us retrying.
    if (e && (!carried || (stale && e->use_count < g_maxGuesses))) {
        char *user = STR_Dup(e->user);
        char *password = STR_Dup(e->password);
        if (user && password) StoreCredentials(host, path, user, c.realm, c.nonce, c.opaque, password);
        MEM_Free(user);
        FreeSecret(password);
        *result = AUTH_RETRY;
        return done(1);
    }
    DigestCredential *counted = FindEntry(host, path, c.realm);
    if ((counted ? counted->use_count : -1) >= g_maxGuesses) {
        counted->use_count = 0;
        *result = AUTH_GIVE_UP;
        return done(1);
    }
    void *window = nullptr;
    if (callbacks->GetWindowId(resume, &window) != 1) return done(-1);
    auto *x = static_cast<DigestExchange *>(MEM_Calloc(1, sizeof(DigestExchange)));
    if (!x) return done(-3);
    x->host = host;
    x->path = path;
    x->realm = c.realm;
    x->nonce = c.nonce;
    x->opaque = c.opaque;
    host = path = nullptr;
    c.realm = c.nonce = c.opaque = nullptr;
    x->thread = THR_Current();
    x->callbacks = callbacks;
    x->result = result;
    x->resume = resume;
    *hook = x;
    int rc = g_dialog->Open(window, x, &kDialogCallbacks, &x->request, &x->dialog_status, 0);
    if (rc != 1 || x->dialog_status != DIALOG_STATUS_QUEUED) {
        if (x->dialog_status == DIALOG_STATUS_QUEUED && x->request) g_dialog->Release(nullptr, x->request);
        *hook = nullptr;
        FreeExchange(x);
        return done(rc != 1 ? rc : 1);
    }
    auto *d = static_cast<DialogStepData *>(MEM_Calloc(1, sizeof(DialogStepData)));
    if (!d) {
        g_dialog->Release(nullptr, x->request);
        *hook = nullptr;
        FreeExchange(x);
        return done(-3);
    }
    d->window = window;
    d->exchange = x;
    *result = AUTH_PENDING;
    if (THR_PushStep(DIGEST_DialogProc, d) != 1) {
        *result = AUTH_NOT_HANDLED;
        g_dialog->Release(nullptr, x->request);
        *hook = nullptr;
        FreeExchange(x);
        return done(-3);
    }
    return done(1);
}

int DIGEST_Finish(void *exchange, intptr_t, int *result) {
    if (!result) return -2;
    if (exchange) FreeExchange(static_cast<DigestExchange *>(exchange));
    *result = 1;
    return 1;
}

const char kGuessesName[] = "max_password_guesses";
const char kGuessesDescription[] = "Maximum number of password guesses";

int DIGEST_SetOption(const char *name, const char *value) {
    if (!name || !value || STR_CaseCompare(name, kGuessesName) != 0) return -2;
    int n = AUTH_ParseGuesses(value);
    if (n <= 0) return -2;
    char *copy = STR_Dup(value);
    if (!copy) return -3;
    MEM_Free(g_maxGuessesText);
    g_maxGuessesText = copy;
    g_maxGuesses = n;
    return 1;
}

int DIGEST_SetOptions(const OptionList *list) {
    if (!list) return -2;
    for (int i = 0; i < list->count; i++) {
        const OptionTriple &e = list->entries[i];
        if (!e.name || STR_CaseCompare(e.name, kGuessesName) != 0) continue;
        int rc = DIGEST_SetOption(e.name, e.value);
        if (rc != 1) return rc;
    }
    return 1;
}

int DIGEST_GetOptionLength(const char *name) {
    if (!name) return -2;
    if (STR_CaseCompare(name, kGuessesName) != 0 || !g_maxGuessesText) return 0;
    return int(strlen(g_maxGuessesText)) + 1;
}

int DIGEST_GetOption(const char *name, char *buffer, int size) {
    if (!name || !buffer || size <= 0) return -2;
    if (STR_CaseCompare(name, kGuessesName) != 0) return 1;
    const char *value = g_maxGuessesText ? g_maxGuessesText : "";
    if (strlen(value) < size_t(size))
        memcpy(buffer, value, strlen(value) + 1);
    else
        buffer[0] = '\0';
    return 1;
}

int DIGEST_SetDefaults(void) { return DIGEST_SetOption(kGuessesName, "3"); }

int DIGEST_FreeOptionList(OptionList *list) {
    if (!list) return -2;
    for (int i = 0; i < list->count; i++) {
        MEM_Free(list->entries[i].name);
        MEM_Free(list->entries[i].value);
        MEM_Free(list->entries[i].description);
    }
    MEM_Free(list->entries);
    MEM_Free(list);
    return 1;
}

int DIGEST_GetOptionList(OptionList **out) {
    if (!out) return -2;
    auto *list = static_cast<OptionList *>(MEM_Calloc(1, sizeof(OptionList)));
    if (!list) return -3;
    list->entries = static_cast<OptionTriple *>(MEM_Calloc(1, sizeof(OptionTriple)));
    if (!list->entries) {
        MEM_Free(list);
        return -3;
    }
    list->count = 1;
    list->entries[0].name = STR_Dup(kGuessesName);
    list->entries[0].value = STR_Dup(g_maxGuessesText ? g_maxGuessesText : "");
    list->entries[0].description = STR_Dup(kGuessesDescription);
    if (!list->entries[0].name || !list->entries[0].value || !list->entries[0].description) {
        DIGEST_FreeOptionList(list);
        return -3;
    }
    *out = list;
    return 1;
}

int DIGEST_GetHandlerInfo(int, HandlerInfo *info) {
    if (!info) return -2;
    auto *criteria = static_cast<AuthCriteria *>(MEM_Calloc(1, sizeof(AuthCriteria)));
    auto *trigger = static_cast<AuthTrigger *>(MEM_Calloc(1, sizeof(AuthTrigger)));
    auto *apis = static_cast<ApiEntry *>(MEM_Calloc(2, sizeof(ApiEntry)));
    char *header = STR_Dup("WWW-Authenticate");
    char *pattern = STR_Dup("Digest");
    if (!criteria || !trigger || !apis || !header || !pattern) {
        MEM_Free(criteria);
        MEM_Free(trigger);
        MEM_Free(apis);
        MEM_Free(header);
        MEM_Free(pattern);
        return -3;
    }
    *trigger = {401, header, pattern};
    *criteria = {AUTH_CATEGORY_CREDENTIALS, 1, trigger};
    apis[0] = {API_ID_AUTH, &DIGEST_AuthApi};
    apis[1] = {API_ID_OPTIONS, &DIGEST_OptionsApi};
    info->iHandlerType = HANDLER_AUTH;
    info->criteria_form = CRITERIA_AUTH;
    info->criteria = criteria;
    info->flags = 0;
    info->interface_count = 2;
    info->interfaces = apis;
    STR_CopyN(info->vendor, "Velmarch", sizeof info->vendor);
    STR_CopyN(info->name, "Digest", sizeof info->name);
    STR_CopyN(info->copyright, "Copyright (c) Velmarch. All rights reserved.", sizeof info->copyright);
    info->version = {3, 0, 0, 0, 0, 1};
    STR_CopyN(info->compile_date, "Sep  4 1996", sizeof info->compile_date);
    return 1;
}

int DIGEST_FreeHandlerInfo(int, HandlerInfo *info) {
    if (!info) return -2;
    if (info->criteria_form == CRITERIA_AUTH && info->criteria) {
        auto *criteria = static_cast<AuthCriteria *>(info->criteria);
        if (criteria->triggers) {
            MEM_Free(const_cast<char *>(criteria->triggers->header));
            MEM_Free(const_cast<char *>(criteria->triggers->pattern));
            MEM_Free(criteria->triggers);
        }
        MEM_Free(criteria);
        info->criteria = nullptr;
    }
    MEM_Free(info->interfaces);
    info->interfaces = nullptr;
    info->interface_count = 0;
    return 1;
}

int DIGEST_InitializeHandler(int, void *, ServiceList services, int count) {
    if (g_initialised) return -1;
    g_dialog = static_cast<const API_Dialog *>(API_FindInList(services, count, API_ID_DIALOG));
    if (DIGEST_SetDefaults() != 1) return -1;
    g_cache = nullptr;
    g_initialised = 1;
    return 1;
}

int DIGEST_TerminateHandler(int, int) {
    if (!g_initialised) return -1;
    g_initialised = 0;
    while (g_cache) {
        DigestCredential *next = g_cache->next;
        FreeCredential(g_cache);
        g_cache = next;
    }
    MEM_Free(g_maxGuessesText);
    g_maxGuessesText = nullptr;
    g_maxGuesses = 3;
    g_dialog = nullptr;
    return 1;
}

}  // namespace

char *DIGEST_BuildAuthorization(const char *user, const char *realm, const char *nonce, const char *opaque,
                                const char *password, const char *method, const char *uri) {
    if (!user || !realm || !nonce || !password || !method || !uri) return nullptr;
    size_t size = strlen(user) + strlen(realm) + strlen(password) + strlen(method) + strlen(uri) + strlen(nonce) +
                  (opaque ? strlen(opaque) : 0) + 200;
    char *text = static_cast<char *>(MEM_Alloc(size));
    char *value = static_cast<char *>(MEM_Alloc(size));
    if (!text || !value) {
        MEM_Free(text);
        MEM_Free(value);
        return nullptr;
    }
    char ha1[33], ha2[33], response[33];
    snprintf(text, size, "%s:%s:%s", user, realm, password);
    MD5_HexDigest(text, ha1);
    snprintf(text, size, "%s:%s", method, uri);
    MD5_HexDigest(text, ha2);
    snprintf(text, size, "%s:%s:%s", ha1, nonce, ha2);
    MD5_HexDigest(text, response);
    FreeSecret(text);
    int n = snprintf(value, size, "Digest username=\"%s\", realm=\"%s\", nonce=\"%s\", response=\"%s\", uri=\"%s\"",
                     user, realm, nonce, response, uri);
    if (opaque && *opaque) snprintf(value + n, size - size_t(n), ", opaque=\"%s\"", opaque);
    memset(ha1, 0, sizeof ha1);
    return value;
}

void DIGEST_SetDialogOps(const AuthDialogOps *ops) { g_dialogOps = ops; }

void DIGEST_AnswerDialog(DigestExchange *x, int ok, const char *user, const char *password) {
    if (!x) return;
    MEM_Free(x->user);
    FreeSecret(x->password);
    x->user = STR_Dup(user ? user : "");
    x->password = STR_Dup(password ? password : "");
    x->dialog_result = ok ? 1 : 2;
    x->dialog = nullptr;
    if (g_dialog) g_dialog->Release(x, x->request);
}

const API_Auth DIGEST_AuthApi = {DIGEST_PrepareRequest, DIGEST_HandleResponse, DIGEST_Finish};

const API_Options DIGEST_OptionsApi = {
    DIGEST_SetOption,  DIGEST_SetOptions,    DIGEST_GetOptionLength, DIGEST_GetOption,
    DIGEST_SetDefaults, DIGEST_GetOptionList, DIGEST_FreeOptionList,
};

const HandlerEntryTable DIGEST_HandlerEntry = {
    DIGEST_GetHandlerInfo, DIGEST_FreeHandlerInfo, DIGEST_InitializeHandler, DIGEST_TerminateHandler,
};
