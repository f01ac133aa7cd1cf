/*
 * Answers Digest challenges from a cache of credentials kept by server and path. A 401 is parsed
 * into a Challenge; then either a cached user and password are stored again under the new nonce
 * for an immediate retry, or a DigestExchange takes over the challenge strings and the user is
 * asked. KeepAnswer, registered in g_scheme, copies an answered exchange into the cache, from
 * which DIGEST_PrepareRequest signs later requests. Comparing an entry's use_count with
 * guesses.max is what ends a run of retries and questions.
 */
#include "protocols/digestauth.h"

#include <cstdio>
#include <cstring>

#include "crypto/algorithms/md5.h"
#include "protocols/handler_common.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/str.h"

namespace {

// An entry owns its strings. StoreCredentials turns a missing realm, nonce or opaque into an empty
// string, so the fields of a cached entry are not null.
struct DigestCredential : AuthCredential {
    char *user;
    char *nonce;
    char *opaque;
    char *password;
};

// Declared ahead because g_scheme takes their addresses, while KeepAnswer in turn reaches g_scheme
// through StoreCredentials.
bool KeepAnswer(AuthQuestion *question);
void FreeExchange(AuthQuestion *question);
void FreeCredential(AuthCredential *entry);

AuthScheme g_scheme = {nullptr,        nullptr, KeepAnswer,   FreeExchange,
                       FreeCredential, nullptr, {3, nullptr}, 0};

// Also runs on an entry that StoreCredentials has only half filled, which works because the entry
// comes zeroed from MEM_Calloc. It does not unlink, so a cached entry must leave the list first.
void FreeCredential(AuthCredential *entry) {
    auto *e = static_cast<DigestCredential *>(entry);
    MEM_Free(e->server);
    MEM_Free(e->pattern);
    MEM_Free(e->user);
    MEM_Free(e->realm);
    MEM_Free(e->nonce);
    MEM_Free(e->opaque);
    AUTH_FreeSecret(e->password);
    MEM_Free(e);
}

// DIGEST_PrepareRequest passes a null realm because no challenge has named one yet;
// DIGEST_HandleResponse passes the realm it was just sent.
DigestCredential *FindEntry(const char *host, const char *path, const char *realm) {
    return static_cast<DigestCredential *>(AUTH_FindCredential(g_scheme.cache, host, path, realm));
}

// Replaces *slot with a copy of text; false when out of memory.
bool Replace(char **slot, const char *text, bool secret = false) {
    // The copy is made before the old text is freed, so on failure the slot keeps its value. Null
    // text is stored as an empty string.
    char *copy = STR_Dup(text ? text : "");
    if (!copy) return false;
    if (secret) AUTH_FreeSecret(*slot);
    else MEM_Free(*slot);
    *slot = copy;
    return true;
}

// Updates the entry found for host and path, or adds one. The lookup takes no realm, so a changed
// realm overwrites the found entry instead of adding a second. The use count rises with each
// store, after a question and after a renewal alike, and is the number held against the guess
// limit.
void StoreCredentials(const char *host, const char *path, const char *user, const char *realm,
                      const char *nonce, const char *opaque, const char *password) {
    if (!host || !path || !user || !password) return;
    auto *e = static_cast<DigestCredential *>(AUTH_FindCovering(g_scheme.cache, host, path));
    bool fresh = false;
    if (!e) {
        e = static_cast<DigestCredential *>(MEM_Calloc(1, sizeof(DigestCredential)));
        if (!e) return;
        e->server = STR_Dup(host);
        e->pattern = AUTH_MakePathPattern(path);
        if (!e->server || !e->pattern) {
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
        AUTH_FreeSecret(p);
        // A fresh entry is not in the list yet, so nothing else points to it and it can go at
        // once.
        if (fresh) FreeCredential(e);
        return;
    }
    MEM_Free(e->user);
    MEM_Free(e->realm);
    MEM_Free(e->nonce);
    MEM_Free(e->opaque);
    AUTH_FreeSecret(e->password);
    e->user = u;
    e->realm = r;
    e->nonce = n;
    e->opaque = o;
    e->password = p;
    if (fresh) {
        e->use_count = 1;
        // Linked only now that every field is set, so a lookup cannot meet a half-filled entry.
        e->next = g_scheme.cache;
        g_scheme.cache = e;
    } else {
        e->use_count++;
    }
}

// Owns its strings until FreeChallenge, or until DIGEST_HandleResponse moves them into an
// exchange. Null means the attribute was absent, which is how a missing realm or nonce is noticed.
struct Challenge {
    char *realm = nullptr;
    char *nonce = nullptr;
    char *opaque = nullptr;
    char *stale = nullptr;
    // The attribute callback returns nothing, so a failed copy is remembered here and checked
    // after parsing.
    bool failed = false;
};

// The context is the Challenge being filled. Names are compared without regard to case, unknown
// ones are skipped, and a repeated attribute keeps its last value.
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

void FreeExchange(AuthQuestion *question) {
    auto *x = static_cast<DigestExchange *>(question);
    if (!x) return;
    MEM_Free(x->host);
    MEM_Free(x->path);
    MEM_Free(x->realm);
    MEM_Free(x->nonce);
    MEM_Free(x->opaque);
    // Must come before the block itself is freed, since it still works on the exchange.
    AUTH_FreeAnswer(x);
    MEM_Free(x);
}

// The cache receives copies, so the exchange keeps its own strings and still has to be released
// with FreeExchange.
bool KeepAnswer(AuthQuestion *question) {
    auto *x = static_cast<DigestExchange *>(question);
    StoreCredentials(x->host, x->path, x->user, x->realm, x->nonce, x->opaque, x->password);
    return true;
}

// Signs a request in advance when the cache has an entry for its URL. Without one it returns 1 and
// leaves the result at AUTH_NOTHING_ADDED, so the request goes out unsigned.
int DIGEST_PrepareRequest(const char *url, const char *method, AuthResume *, HeaderList *headers,
                          const AuthCallbacks *, void **hook, uint32_t, int *result) {
    if (!hook || !result || !headers || !method) return RC_BAD_ARGUMENT;
    *result = AUTH_NOTHING_ADDED;
    if (!url) return RC_BAD_ARGUMENT;
    char *host, *path;
    const int found = AUTH_ServerAndPath(Url(url), &host, &path);
    if (found != 1) return found;
    DigestCredential *e = FindEntry(host, path, nullptr);
    MEM_Free(host);
    if (!e) {
        MEM_Free(path);
        return 1;
    }
    // The response covers the method and the path, so it is computed for each request: one made
    // for GET does not fit a POST of the same document.
    char *value = DIGEST_BuildAuthorization(e->user, e->realm, e->nonce, e->opaque, e->password,
                                            method, path);
    MEM_Free(path);
    if (!value) return RC_LOW_MEMORY;
    // A retried request may still carry the header signed with the old nonce, which must not go
    // out beside the new one.
    AUTH_RemoveHeader(headers, "Authorization", 1);
    int rc = HDR_Insert(&headers, "Authorization", value, -1);
    MEM_Free(value);
    if (rc != 1) return RC_FAIL;
    *result = AUTH_HEADER_ADDED;
    return 1;
}

int DIGEST_HandleResponse(const char *url, const char *, AuthResume *resume, int status,
                          const char *, HeaderList *request_headers, HeaderList *response_headers,
                          const AuthCallbacks *callbacks, void **hook, uint32_t, int *result) {
    if (!hook || !result || !response_headers || !callbacks || !g_scheme.dialog)
        return RC_BAD_ARGUMENT;
    *result = AUTH_NOT_HANDLED;
    if (status != 401 || !url) return RC_BAD_ARGUMENT;
    const char *value = HDR_Get(response_headers, 0, "WWW-Authenticate", nullptr);
    if (!value) return RC_BAD_ARGUMENT;
    Challenge c;
    AUTH_ParseAttributes(value, ChallengeAttribute, &c);
    char *host = nullptr, *path = nullptr;
    if (c.failed || !c.realm || !c.nonce || AUTH_ServerAndPath(Url(url), &host, &path) != 1) {
        FreeChallenge(c);
        return RC_BAD_ARGUMENT;
    }
    // Captures by reference, so strings set to null once the exchange has taken them are not freed
    // here.
    auto done = [&](int rc) {
        FreeChallenge(c);
        MEM_Free(host);
        MEM_Free(path);
        return rc;
    };
    // If the request carried no Authorization, the cached password was not refused, only not
    // tried, and deserves a retry before the user is asked.
    bool carried = HDR_Get(request_headers, 0, "Authorization", nullptr) != nullptr;
    bool stale = c.stale && STR_CaseCompare(c.stale, "true") == 0;
    DigestCredential *e = FindEntry(host, path, c.realm);
    // A stale answer is retried at once, but counts as a use, so that a
    // server that calls every nonce stale cannot keep us retrying.
    if (e && (!carried || (stale && e->use_count < g_scheme.guesses.max))) {
        char *user = STR_Dup(e->user);
        char *password = STR_Dup(e->password);
        if (user && password)
            StoreCredentials(host, path, user, c.realm, c.nonce, c.opaque, password);
        MEM_Free(user);
        AUTH_FreeSecret(password);
        *result = AUTH_RETRY;
        return done(1);
    }
    DigestCredential *counted = FindEntry(host, path, c.realm);
    // With no entry the count is taken as -1, below a limit such as 3, so the user is asked. Three
    // stored answers bring the count to 3, and the next refusal ends here.
    if ((counted ? counted->use_count : -1) >= g_scheme.guesses.max) {
        // Starting again from 0 gives a later visit its guesses back.
        counted->use_count = 0;
        *result = AUTH_GIVE_UP;
        return done(1);
    }
    void *window = nullptr;
    if (callbacks->GetWindowId(resume, &window) != 1) return done(RC_FAIL);
    auto *x = static_cast<DigestExchange *>(MEM_Calloc(1, sizeof(DigestExchange)));
    if (!x) return done(RC_LOW_MEMORY);
    x->host = host;
    x->path = path;
    x->realm = c.realm;
    x->nonce = c.nonce;
    x->opaque = c.opaque;
    // The exchange owns these strings now; clearing both sets of pointers keeps done() from
    // freeing them a second time. Only c.stale is left for it to release.
    host = path = nullptr;
    c.realm = c.nonce = c.opaque = nullptr;
    return done(AUTH_Ask(&g_scheme, x, x, window, callbacks, resume, hook, result));
}

// The pointer is cast straight back, so it has to be the DigestExchange itself. Null is accepted
// and frees nothing.
int DIGEST_Finish(void *exchange, intptr_t, int *result) {
    if (!result) return RC_BAD_ARGUMENT;
    if (exchange) FreeExchange(static_cast<DigestExchange *>(exchange));
    *result = 1;
    return 1;
}

const PROTO_TextOption kOptions[] = {
    {"max_password_guesses", "3", "Maximum number of password guesses", &g_scheme.guesses.text},
};
// Serves as a template argument of PROTO_Options, so it has to be a named object with static
// storage.
const PROTO_OptionTable kOptionTable = {kOptions, 1, 1};

int DIGEST_SetOption(const char *name, const char *value) {
    return AUTH_SetGuesses(&g_scheme.guesses, name, value);
}
using Options = PROTO_Options<kOptionTable, DIGEST_SetOption>;

int DIGEST_GetHandlerInfo(int, HandlerInfo *info) {
    const ApiEntry apis[] = {{API_ID_AUTH, &DIGEST_AuthApi}, {API_ID_OPTIONS, &DIGEST_OptionsApi}};
    return PROTO_AuthHandlerInfo(info, AUTH_CATEGORY_CREDENTIALS, 401, "WWW-Authenticate", "Digest",
                                 apis, 2, "Digest");
}

int DIGEST_FreeHandlerInfo(int, HandlerInfo *info) { return PROTO_FreeAuthHandlerInfo(info); }

int DIGEST_InitializeHandler(int, void *, ServiceList services, int count) {
    return AUTH_StartScheme(&g_scheme, services, count, Options::SetDefaults);
}

int DIGEST_TerminateHandler(int, int) { return AUTH_StopScheme(&g_scheme); }

// The MD5 of a text as 32 lower-case hex digits and a NUL. The digest of
// the first text carries the password, so nothing of it stays behind.
void HexDigest(const char *text, char out[33]) {
    static const char kHex[] = "0123456789abcdef";
    TK_MD5Context context;
    unsigned char digest[16];
    TK_MD5Init(&context);
    TK_MD5Update(&context, reinterpret_cast<const unsigned char *>(text),
                 static_cast<unsigned>(strlen(text)));
    TK_MD5Final(&context, digest);
    for (int i = 0; i < 16; i++) {
        // High half first: the byte 0xAF becomes "af".
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[32] = '\0';
    // Writes through a volatile pointer are kept by the compiler, which could drop plain writes to
    // locals about to go out of scope.
    volatile unsigned char *wipe = digest;
    for (size_t i = 0; i < sizeof digest; i++) wipe[i] = 0;
    wipe = reinterpret_cast<volatile unsigned char *>(&context);
    for (size_t i = 0; i < sizeof context; i++) wipe[i] = 0;
}

}  // namespace

// Hashes user:realm:password into ha1 and method:uri into ha2, then ha1:nonce:ha2 into the
// response. Only opaque may be null; any other null argument gives a null result.
char *DIGEST_BuildAuthorization(const char *user, const char *realm, const char *nonce,
                                const char *opaque, const char *password, const char *method,
                                const char *uri) {
    if (!user || !realm || !nonce || !password || !method || !uri) return nullptr;
    // The fixed text of the header takes 70 characters with opaque, the response 32 and the NUL 1,
    // so 103 of the extra 200 are used. The hashed texts need less, and one size serves both
    // buffers.
    size_t size = strlen(user) + strlen(realm) + strlen(password) + strlen(method) + strlen(uri) +
                  strlen(nonce) + (opaque ? strlen(opaque) : 0) + 200;
    char *text = static_cast<char *>(MEM_Alloc(size));
    char *value = static_cast<char *>(MEM_Alloc(size));
    if (!text || !value) {
        MEM_Free(text);
        MEM_Free(value);
        return nullptr;
    }
    char ha1[33], ha2[33], response[33];
    snprintf(text, size, "%s:%s:%s", user, realm, password);
    HexDigest(text, ha1);
    snprintf(text, size, "%s:%s", method, uri);
    HexDigest(text, ha2);
    snprintf(text, size, "%s:%s:%s", ha1, nonce, ha2);
    HexDigest(text, response);
    // This buffer held the password and then ha1, hence the release as a secret.
    AUTH_FreeSecret(text);
    int n =
        snprintf(value, size,
                 "Digest username=\"%s\", realm=\"%s\", nonce=\"%s\", response=\"%s\", uri=\"%s\"",
                 user, realm, nonce, response, uri);
    // Continues at the NUL the first call left at value + n. An empty opaque, as the cache stores
    // a missing one, is left out.
    if (opaque && *opaque) snprintf(value + n, size - size_t(n), ", opaque=\"%s\"", opaque);
    memset(ha1, 0, sizeof ha1);
    return value;
}

void DIGEST_SetDialogOps(const AuthDialogOps *ops) { g_scheme.ops = ops; }

void DIGEST_AnswerDialog(DigestExchange *x, int ok, const char *user, const char *password) {
    AUTH_Answer(x, ok, user, password);
}

// A const at namespace scope is private to its file by default; the extern declarations in the
// header give these tables external linkage.
const API_Auth DIGEST_AuthApi = {DIGEST_PrepareRequest, DIGEST_HandleResponse, DIGEST_Finish};

const API_Options DIGEST_OptionsApi = Options::Api();

const HandlerEntryTable DIGEST_HandlerEntry = {
    DIGEST_GetHandlerInfo,
    DIGEST_FreeHandlerInfo,
    DIGEST_InitializeHandler,
    DIGEST_TerminateHandler,
};
