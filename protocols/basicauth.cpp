#include "protocols/basicauth.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "runtime/thread.h"
#include "runtime/url.h"

// ---- Shared helpers --------------------------------------------------------------

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void AUTH_ParseAttributes(const char *challenge, void (*fn)(void *, const char *, const char *), void *context) {
    if (!challenge) return;
    const char *p = challenge;
    while (IsBlank(*p)) p++;
    if (!*p) return;
    const char *word = p;
    while (*p && !IsBlank(*p) && *p != ',' && *p != ';' && *p != '=') p++;
    if (!*p) return;
    if (*p == '=')
        p = word;  // no scheme word: the attributes start at once
    else
        p++;
    size_t length = strlen(challenge);
    char *name = static_cast<char *>(MEM_Alloc(length + 1));
    char *value = static_cast<char *>(MEM_Alloc(length + 1));
    if (!name || !value) {
        MEM_Free(name);
        MEM_Free(value);
        return;
    }
    while (*p) {
        while (IsBlank(*p)) p++;
        if (!*p) break;
        const char *start = p;
        while (*p && *p != '=' && *p != ',' && *p != ';') p++;
        size_t n = size_t(p - start);
        while (n > 0 && IsBlank(start[n - 1])) n--;
        memcpy(name, start, n);
        name[n] = '\0';
        if (*p != '=') {
            if (*p) p++;
            if (*name) fn(context, name, nullptr);
            continue;
        }
        p++;
        while (IsBlank(*p)) p++;
        if (*p == '"') {
            const char *v = ++p;
            while (*p && *p != '"') p++;
            memcpy(value, v, size_t(p - v));
            value[p - v] = '\0';
            if (*p == '"') p++;
            while (IsBlank(*p)) p++;
            if (*p == ',' || *p == ';') p++;
        } else {
            const char *v = p;
            while (*p && *p != ',' && *p != ';') p++;
            size_t m = size_t(p - v);
            while (m > 0 && IsBlank(v[m - 1])) m--;
            memcpy(value, v, m);
            value[m] = '\0';
            if (*p) p++;
        }
        fn(context, name, value);
    }
    MEM_Free(name);
    MEM_Free(value);
}

int AUTH_ServerAndPath(const char *url, char **server, char **path) {
    *server = nullptr;
    *path = nullptr;
    char *scheme = URL_Parse(url, "", URL_PART_SCHEME);
    char *host = URL_Parse(url, "", URL_PART_HOST);
    *path = URL_Parse(url, "", URL_PART_PATH | URL_PART_PUNCTUATION);
    if (scheme && host && *path) {
        size_t size = strlen(scheme) + strlen(host) + 4;
        *server = static_cast<char *>(MEM_Alloc(size));
        if (*server) {
            STR_ToLower(scheme);
            STR_ToLower(host);
            snprintf(*server, size, "%s://%s", scheme, host);
        }
    }
    MEM_Free(scheme);
    MEM_Free(host);
    if (!*server || !*path) {
        MEM_Free(*server);
        MEM_Free(*path);
        *server = *path = nullptr;
        return -3;
    }
    return 1;
}

char *AUTH_MakePathPattern(const char *path) {
    const char *slash = strrchr(path, '/');
    size_t n = slash ? size_t(slash - path) + 1 : 0;
    char *pattern = static_cast<char *>(MEM_Alloc(n + 2));
    if (!pattern) return nullptr;
    memcpy(pattern, path, n);
    pattern[n] = '*';
    pattern[n + 1] = '\0';
    return pattern;
}

int AUTH_MatchPathPattern(const char *pattern, const char *path) {
    while (*pattern && *pattern == *path) {
        pattern++;
        path++;
    }
    if (!*pattern && !*path) return 1;
    if (*pattern != '*') return 0;
    const char *rest = pattern + 1;
    size_t restLength = strlen(rest);
    size_t pathLength = strlen(path);
    return restLength <= pathLength && strcmp(path + pathLength - restLength, rest) == 0;
}

int AUTH_RemoveHeader(HeaderList *list, const char *name, int all) {
    if (!list || !name) return 0;
    int removed = 0;
    HeaderList *node = list;
    while (node) {
        if (!node->name || STR_CaseCompare(node->name, name) != 0) {
            node = node->next;
            continue;
        }
        MEM_Free(node->name);
        MEM_Free(node->value);
        HeaderList *next = node->next;
        if (next) {
            // Pull the next node's contents into this one.
            *node = *next;
            MEM_Free(next);
        } else {
            node->name = nullptr;
            node->value = nullptr;
            if (node != list) {
                // Unlink the emptied last node.
                HeaderList *prev = list;
                while (prev->next != node) prev = prev->next;
                prev->next = nullptr;
                MEM_Free(node);
            }
            node = nullptr;
        }
        removed = 1;
        if (!all) break;
    }
    return removed;
}

int AUTH_ParseGuesses(const char *value) {
    if (!value) return 0;
    long n = strtol(value, nullptr, 10);
    return n > 0 && n < 1000000 ? int(n) : 0;
}

namespace {

void Wipe(char *text) {
    if (!text) return;
    volatile char *p = text;
    while (*p) *p++ = '\0';
}

void FreeSecret(char *text) {
    Wipe(text);
    MEM_Free(text);
}

// ---- Handler state -------------------------------------------------------------------

struct BasicCredential {
    BasicCredential *next;
    char *server;
    char *pattern;
    char *credentials;
    char *realm;
    int use_count;
};

const API_Dialog *g_dialog = nullptr;
const AuthDialogOps *g_dialogOps = nullptr;
BasicCredential *g_cache = nullptr;
int g_maxGuesses = 3;
char *g_maxGuessesText = nullptr;
int g_initialised = 0;

void FreeCredential(BasicCredential *e) {
    MEM_Free(e->server);
    MEM_Free(e->pattern);
    FreeSecret(e->credentials);
    MEM_Free(e->realm);
    MEM_Free(e);
}

void FreeCache() {
    while (g_cache) {
        BasicCredential *next = g_cache->next;
        FreeCredential(g_cache);
        g_cache = next;
    }
}

BasicCredential *FindEntry(const char *server, const char *path, const char *realm) {
    if (!server || !path) return nullptr;
    for (BasicCredential *e = g_cache; e; e = e->next)
        if (strcmp(e->server, server) == 0 && AUTH_MatchPathPattern(e->pattern, path)) return e;
    if (realm && *realm)
        for (BasicCredential *e = g_cache; e; e = e->next)
            if (strcmp(e->server, server) == 0 && e->realm && strcmp(e->realm, realm) == 0) return e;
    return nullptr;
}

void StoreCredentials(const char *server, const char *path, const char *credentials, const char *realm) {
    if (!server || !path || !credentials) return;
    BasicCredential *e = nullptr;
    for (BasicCredential *i = g_cache; i; i = i->next)
        if (strcmp(i->server, server) == 0 && AUTH_MatchPathPattern(i->pattern, path)) {
            e = i;
            break;
        }
    char *c = STR_Dup(credentials);
    char *r = STR_Dup(realm ? realm : "");
    if (!c || !r) {
        FreeSecret(c);
        MEM_Free(r);
        return;
    }
    if (e) {
        FreeSecret(e->credentials);
        MEM_Free(e->realm);
        e->credentials = c;
        e->realm = r;
        e->use_count++;
        return;
    }
    e = static_cast<BasicCredential *>(MEM_Calloc(1, sizeof(BasicCredential)));
    if (e) {
        e->server = STR_Dup(server);
        e->pattern = AUTH_MakePathPattern(path);
    }
    if (!e || !e->server || !e->pattern) {
        if (e) {
            MEM_Free(e->server);
            MEM_Free(e->pattern);
            MEM_Free(e);
        }
        FreeSecret(c);
        MEM_Free(r);
        return;
    }
    e->credentials = c;
    e->realm = r;
    e->use_count = 1;
    e->next = g_cache;
    g_cache = e;
}

char *Base64(const char *text) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t n = strlen(text);
    char *out = static_cast<char *>(MEM_Alloc((n + 2) / 3 * 4 + 1));
    if (!out) return nullptr;
    const auto *in = reinterpret_cast<const unsigned char *>(text);
    char *o = out;
    size_t i = 0;
    for (; i + 2 < n; i += 3) {
        *o++ = kAlphabet[in[i] >> 2];
        *o++ = kAlphabet[((in[i] & 3) << 4) | (in[i + 1] >> 4)];
        *o++ = kAlphabet[((in[i + 1] & 15) << 2) | (in[i + 2] >> 6)];
        *o++ = kAlphabet[in[i + 2] & 63];
    }
    if (i < n) {
        *o++ = kAlphabet[in[i] >> 2];
        if (i + 1 < n) {
            *o++ = kAlphabet[((in[i] & 3) << 4) | (in[i + 1] >> 4)];
            *o++ = kAlphabet[(in[i + 1] & 15) << 2];
        } else {
            *o++ = kAlphabet[(in[i] & 3) << 4];
            *o++ = '=';
        }
        *o++ = '=';
    }
    *o = '\0';
    return out;
}

void RealmOf(void *context, const char *name, const char *value) {
    auto *state = static_cast<std::pair<int, char *> *>(context);
    if (state->first || STR_CaseCompare(name, "Realm") != 0) return;
    state->first = 1;
    state->second = value ? STR_Dup(value) : nullptr;
}

// The realm of the first challenge; NULL when it names none.
char *ParseRealm(const char *challenge) {
    std::pair<int, char *> state{0, nullptr};
    AUTH_ParseAttributes(challenge, RealmOf, &state);
    return state.second;
}

// ---- Exchanges and the dialog step --------------------------------------------------------

void FreeExchange(BasicExchange *x) {
    if (!x) return;
    MEM_Free(x->server);
    MEM_Free(x->path);
    MEM_Free(x->realm);
    MEM_Free(x->user);
    FreeSecret(x->password);
    MEM_Free(x);
}

void BASIC_DialogRelease(void *context) {
    auto *x = static_cast<BasicExchange *>(context);
    if (!x) return;
    x->request = nullptr;  // the queue has freed it
    if (x->thread) THR_Unblock(x->thread);
}

int BASIC_DialogStart(void *window, void *context, DialogRequest *request, int *result, int *) {
    auto *x = static_cast<BasicExchange *>(context);
    if (!window || !x || !result) return -2;
    *result = 2;
    if (!g_dialogOps || !g_dialogOps->Create) return -2;
    return g_dialogOps->Create(window, x, request, result, &x->dialog_status);
}

int BASIC_DialogFinish(void *context, DialogRequest *request, int *status, int) {
    auto *x = static_cast<BasicExchange *>(context);
    if (!x || !status) {
        if (status) *status = 2;
        return -2;
    }
    if (x->dialog && g_dialogOps && g_dialogOps->Destroy) g_dialogOps->Destroy(x->dialog);
    x->dialog = nullptr;
    if (g_dialog) g_dialog->Release(x, request);
    return 1;
}

const DialogCallbacks kDialogCallbacks = {BASIC_DialogRelease, BASIC_DialogStart, BASIC_DialogFinish};

struct DialogStepData {
    void *window;
    BasicExchange *exchange;
};

int BASIC_DialogProc(int state, void **data) {
    auto *d = static_cast<DialogStepData *>(*data);
    BasicExchange *x = d->exchange;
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
            size_t size = strlen(x->user) + strlen(x->password) + 2;
            char *text = static_cast<char *>(MEM_Alloc(size));
            if (text) {
                snprintf(text, size, "%s:%s", x->user, x->password);
                StoreCredentials(x->server, x->path, text, x->realm);
                FreeSecret(text);
                decision = AUTH_RETRY;
            }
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

// ---- API_Auth ---------------------------------------------------------------------------

int BASIC_PrepareRequest(const char *url, const char *, AuthResume *, HeaderList *headers, const AuthCallbacks *,
                         void **hook, uint32_t, int *result) {
    if (!hook || !result || !headers) return -2;
    *result = AUTH_NOTHING_ADDED;
    if (!url) return -2;
    char *server, *path;
    if (AUTH_ServerAndPath(url, &server, &path) != 1) return -3;
    BasicCredential *e = FindEntry(server, path, nullptr);
    MEM_Free(server);
    MEM_Free(path);
    if (!e) return 1;
    char *encoded = Base64(e->credentials);
    if (!encoded) return -3;
    size_t size = strlen(encoded) + 8;
    char *value = static_cast<char *>(MEM_Alloc(size));
    if (!value) {
        FreeSecret(encoded);
        return -3;
    }
    snprintf(value, size, "Basic %s", encoded);
    FreeSecret(encoded);
    AUTH_RemoveHeader(headers, "Authorization", 1);
    int rc = HDR_Insert(&headers, "Authorization", value, -1);
    FreeSecret(value);
    if (rc != 1) return -1;
    *result = AUTH_HEADER_ADDED;
    return 1;
}

int BASIC_HandleResponse(const char *url, const char *, AuthResume *resume, int status, const char *,
                         HeaderList *request_headers, HeaderList *response_headers, const AuthCallbacks *callbacks,
                         void **hook, uint32_t, int *result) {
    if (!hook || !result || !response_headers || !callbacks || !g_dialog) return -2;
    *result = AUTH_NOT_HANDLED;
    if (status != 401 || !url) return -2;
    const char *challenge = HDR_Get(response_headers, 0, "WWW-Authenticate", nullptr);
    if (!challenge) return -2;
    char *realm = ParseRealm(challenge);
    if (!realm) return -2;
    char *server, *path;
    if (AUTH_ServerAndPath(url, &server, &path) != 1) {
        MEM_Free(realm);
        return -2;
    }
    void *window = nullptr;
    if (callbacks->GetWindowId(resume, &window) != 1) {
        MEM_Free(realm);
        MEM_Free(server);
        MEM_Free(path);
        return -1;
    }
    bool carried = HDR_Get(request_headers, 0, "Authorization", nullptr) != nullptr;
    BasicCredential *found = FindEntry(server, path, realm);
    if (!carried && found) {
        char *credentials = STR_Dup(found->credentials);
        if (credentials) StoreCredentials(server, path, credentials, realm);
        FreeSecret(credentials);
        *result = AUTH_RETRY;
        MEM_Free(realm);
        MEM_Free(server);
        MEM_Free(path);
        return 1;
    }
    BasicCredential *counted = FindEntry(server, path, realm);
    if ((counted ? counted->use_count : -1) >= g_maxGuesses) {
        counted->use_count = 0;
        *result = AUTH_GIVE_UP;
        MEM_Free(realm);
        MEM_Free(server);
        MEM_Free(path);
        return 1;
    }
    auto *x = static_cast<BasicExchange *>(MEM_Calloc(1, sizeof(BasicExchange)));
    if (!x) {
        MEM_Free(realm);
        MEM_Free(server);
        MEM_Free(path);
        return -3;
    }
    x->server = server;
    x->path = path;
    x->realm = realm;
    x->thread = THR_Current();
    x->callbacks = callbacks;
    x->result = result;
    x->resume = resume;
    *hook = x;
    int rc = g_dialog->Open(window, x, &kDialogCallbacks, &x->request, &x->dialog_status, 0);
    if (rc != 1 || x->dialog_status != DIALOG_STATUS_QUEUED) {
        // Nothing is asked (or the queue could not take it): the response
        // stands as it came.
        if (x->dialog_status == DIALOG_STATUS_QUEUED && x->request) g_dialog->Release(nullptr, x->request);
        *hook = nullptr;
        FreeExchange(x);
        return rc != 1 ? rc : 1;
    }
    auto *d = static_cast<DialogStepData *>(MEM_Calloc(1, sizeof(DialogStepData)));
    if (!d) {
        g_dialog->Release(nullptr, x->request);
        *hook = nullptr;
        FreeExchange(x);
        return -3;
    }
    d->window = window;
    d->exchange = x;
    *result = AUTH_PENDING;
    if (THR_PushStep(BASIC_DialogProc, d) != 1) {
        *result = AUTH_NOT_HANDLED;
        g_dialog->Release(nullptr, x->request);
        *hook = nullptr;
        FreeExchange(x);
        return -3;
    }
    return 1;
}

int BASIC_Finish(void *exchange, intptr_t, int *result) {
    if (!result) return -2;
    if (exchange) FreeExchange(static_cast<BasicExchange *>(exchange));
    *result = 1;
    return 1;
}

// ---- Options -----------------------------------------------------------------------------

const char kGuessesName[] = "max_password_guesses";
const char kGuessesDescription[] = "Maximum number of password guesses";

int BASIC_SetOption(const char *name, const char *value) {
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

int BASIC_SetOptions(const OptionList *list) {
    if (!list) return -2;
    for (int i = 0; i < list->count; i++) {
        const OptionTriple &e = list->entries[i];
        if (!e.name || STR_CaseCompare(e.name, kGuessesName) != 0) continue;
        int rc = BASIC_SetOption(e.name, e.value);
        if (rc != 1) return rc;
    }
    return 1;
}

int BASIC_GetOptionLength(const char *name) {
    if (!name) return -2;
    if (STR_CaseCompare(name, kGuessesName) != 0 || !g_maxGuessesText) return 0;
    return int(strlen(g_maxGuessesText)) + 1;
}

int BASIC_GetOption(const char *name, char *buffer, int size) {
    if (!name || !buffer || size <= 0) return -2;
    if (STR_CaseCompare(name, kGuessesName) != 0) return 1;
    const char *value = g_maxGuessesText ? g_maxGuessesText : "";
    if (strlen(value) < size_t(size))
        memcpy(buffer, value, strlen(value) + 1);
    else
        buffer[0] = '\0';
    return 1;
}

int BASIC_SetDefaults(void) { return BASIC_SetOption(kGuessesName, "3"); }

int BASIC_FreeOptionList(OptionList *list) {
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

int BASIC_GetOptionList(OptionList **out) {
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
        BASIC_FreeOptionList(list);
        return -3;
    }
    *out = list;
    return 1;
}

// ---- Handler entry --------------------------------------------------------------------------

int BASIC_GetHandlerInfo(int, HandlerInfo *info) {
    if (!info) return -2;
    auto *criteria = static_cast<AuthCriteria *>(MEM_Calloc(1, sizeof(AuthCriteria)));
    auto *trigger = static_cast<AuthTrigger *>(MEM_Calloc(1, sizeof(AuthTrigger)));
    auto *apis = static_cast<ApiEntry *>(MEM_Calloc(2, sizeof(ApiEntry)));
    char *header = STR_Dup("WWW-Authenticate");
    char *pattern = STR_Dup("Basic");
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
    apis[0] = {API_ID_AUTH, &BASIC_AuthApi};
    apis[1] = {API_ID_OPTIONS, &BASIC_OptionsApi};
    info->iHandlerType = HANDLER_AUTH;
    info->criteria_form = CRITERIA_AUTH;
    info->criteria = criteria;
    info->flags = 0;
    info->interface_count = 2;
    info->interfaces = apis;
    STR_CopyN(info->vendor, "Velmarch", sizeof info->vendor);
    STR_CopyN(info->name, "Basic", sizeof info->name);
    STR_CopyN(info->copyright, "Copyright (c) Velmarch. All rights reserved.", sizeof info->copyright);
    info->version = {3, 0, 0, 0, 0, 1};
    STR_CopyN(info->compile_date, "Sep  4 1996", sizeof info->compile_date);
    return 1;
}

int BASIC_FreeHandlerInfo(int, HandlerInfo *info) {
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

int BASIC_InitializeHandler(int, void *, ServiceList services, int count) {
    if (g_initialised) return -1;
    g_dialog = static_cast<const API_Dialog *>(API_FindInList(services, count, API_ID_DIALOG));
    if (BASIC_SetDefaults() != 1) return -1;
    g_cache = nullptr;
    g_initialised = 1;
    return 1;
}

int BASIC_TerminateHandler(int, int) {
    if (!g_initialised) return -1;
    g_initialised = 0;
    FreeCache();
    MEM_Free(g_maxGuessesText);
    g_maxGuessesText = nullptr;
    g_maxGuesses = 3;
    g_dialog = nullptr;
    return 1;
}

}  // namespace

void BASIC_SetDialogOps(const AuthDialogOps *ops) { g_dialogOps = ops; }

void BASIC_AnswerDialog(BasicExchange *x, int ok, const char *user, const char *password) {
    if (!x) return;
    MEM_Free(x->user);
    FreeSecret(x->password);
    x->user = STR_Dup(user ? user : "");
    x->password = STR_Dup(password ? password : "");
    x->dialog_result = ok ? 1 : 2;
    x->dialog = nullptr;
    if (g_dialog) g_dialog->Release(x, x->request);
}

const API_Auth BASIC_AuthApi = {BASIC_PrepareRequest, BASIC_HandleResponse, BASIC_Finish};

const API_Options BASIC_OptionsApi = {
    BASIC_SetOption,  BASIC_SetOptions,    BASIC_GetOptionLength, BASIC_GetOption,
    BASIC_SetDefaults, BASIC_GetOptionList, BASIC_FreeOptionList,
};

const HandlerEntryTable BASIC_HandlerEntry = {
    BASIC_GetHandlerInfo, BASIC_FreeHandlerInfo, BASIC_InitializeHandler, BASIC_TerminateHandler,
};
