/*
 * Answers Basic challenges from a cache of "user:password" texts and supplies URL, path and header
 * helpers. BASIC_PrepareRequest looks up an entry by server and path and adds the encoded header;
 * when a 401 arrives, BASIC_HandleResponse either has the request retried with a cached entry,
 * gives up at the guess limit, or passes a new exchange to AUTH_Ask. An accepted answer comes back
 * through KeepAnswer into the cache, where the next prepared request finds it. The cache, limit
 * and dialog hooks live in g_scheme, shared by all these functions.
 */
#include "protocols/basicauth.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "protocols/handler_common.h"
#include "protocols/simpleurl.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "runtime/url.h"

// ---- Shared helpers --------------------------------------------------------------

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Calls fn once per attribute, with a null value when there is no "=". The strings sit in buffers
// that are overwritten by the next attribute and freed at the end, so fn must copy what it keeps.
// For Basic realm="a b", charset=UTF-8 it reports realm with a b, then charset with UTF-8.
void AUTH_ParseAttributes(const char *challenge, void (*fn)(void *, const char *, const char *),
                          void *context) {
    if (!challenge) return;
    const char *p = challenge;
    while (IsBlank(*p)) p++;
    if (!*p) return;
    const char *word = p;
    while (*p && !IsBlank(*p) && *p != ',' && *p != ';' && *p != '=') p++;
    // A lone scheme word such as "Negotiate" has no attributes to report.
    if (!*p) return;
    // Stopping at "=" means that the word was already an attribute name, so parsing goes back to
    // its start.
    if (*p == '=') p = word;  // no scheme word: the attributes start at once
    else p++;
    // No name or value can be longer than the whole challenge, so buffers of this size need no
    // bounds checks in the loop.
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
        // A word without "=" is reported with a null value, while the empty names that doubled
        // commas produce are skipped.
        if (*p != '=') {
            if (*p) p++;
            if (*name) fn(context, name, nullptr);
            continue;
        }
        p++;
        while (IsBlank(*p)) p++;
        // Inside quotes commas and semicolons belong to the value, and a missing closing quote
        // lets it run to the end of the text.
        if (*p == '"') {
            const char *v = ++p;
            while (*p && *p != '"') p++;
            memcpy(value, v, size_t(p - v));
            value[p - v] = '\0';
            // The separator after a quoted value is optional: in realm="a" x=1 the next round
            // starts at x.
            if (*p == '"') p++;
            while (IsBlank(*p)) p++;
            if (*p == ',' || *p == ';') p++;
        } else {
            const char *v = p;
            while (*p && *p != ',' && *p != ';') p++;
            // Blanks inside an unquoted value stay, those before the separator are dropped.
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

int AUTH_ServerAndPath(const Url &url, char **server, char **path) {
    *server = nullptr;
    *path = nullptr;
    // Credentials are keyed on the host and port the connection reads, and
    // never on what the URL's user part says (its password included).
    const UrlRecord &record = url.Record();
    char name[URL_HOST_MAX + 1];
    const int port = URL_RecordPort(record);
    if (!URL_RecordHost(record, name) || port < 0) return RC_UNREADABLE_ADDRESS;
    std::string scheme = record.scheme;
    // Lower case gives "HTTP" and "http" the same key, which the cache compares byte for byte.
    STR_ToLower(&scheme[0]);
    std::string rest = SIMPLE_PathAndQuery(record);
    // The cached patterns are cut at a slash, so an address without a path is treated as "/".
    if (rest.empty() || rest[0] != '/') rest.insert(0, "/");
    // The 16 extra bytes cover "://", ":", up to 10 digits of an int and the terminator, 15 in
    // all.
    const size_t size = scheme.size() + strlen(name) + 16;
    *server = static_cast<char *>(MEM_Alloc(size));
    if (*server) snprintf(*server, size, "%s://%s:%d", scheme.c_str(), name, port);
    *path = STR_Dup(rest.c_str());
    if (!*server || !*path) {
        MEM_Free(*server);
        MEM_Free(*path);
        *server = *path = nullptr;
        return RC_LOW_MEMORY;
    }
    return 1;
}

char *AUTH_ShownServer(const char *server) {
    if (!server) return nullptr;
    // The key is a URL of the form AUTH_ServerAndPath writes.
    UrlRecord record;
    URL_Read(server, &record);
    std::string shown = record.HasAuthority() ? record.host : record.text;
    const char *own = URL_DefaultPortText(record.scheme.c_str());
    if (record.HasPort() && !(*own && record.port == own)) shown += ":" + record.port;
    return STR_Dup(shown.c_str());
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
    // The length test comes first, since the subtraction would otherwise point before the start of
    // the path.
    return restLength <= pathLength && strcmp(path + pathLength - restLength, rest) == 0;
}

// The caller keeps its pointer to the first node, so that node is never freed: it takes over its
// successor's contents or, as the last one left, is emptied with a null name. Pointers to other
// nodes may be invalid after a removal.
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
            // Just the shell of the successor is freed, as its texts now belong to this node. node
            // stays where it is, so with all set the moved-in header is examined next.
            MEM_Free(next);
        } else {
            node->name = nullptr;
            node->value = nullptr;
            // The first node stays as an empty list; any other is unlinked by a walk from the
            // start, because nodes have no back link.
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

// Returns 0 for anything unusable: null, "abc", "-1", or 1000000 and above. Digits are read up to
// the first other character, so "5x" gives 5.
int AUTH_ParseGuesses(const char *value) {
    if (!value) return 0;
    long n = strtol(value, nullptr, 10);
    return n > 0 && n < 1000000 ? int(n) : 0;
}

namespace {

// ---- Handler state -------------------------------------------------------------------

struct BasicCredential : AuthCredential {
    char *credentials;  // "user:password"
};

// Declared ahead because g_scheme's initialiser takes their addresses, while their bodies use
// types and functions that come later.
bool KeepAnswer(AuthQuestion *question);
void FreeExchange(AuthQuestion *question);
void FreeCredential(AuthCredential *entry);

AuthScheme g_scheme = {nullptr,        nullptr, KeepAnswer,   FreeExchange,
                       FreeCredential, nullptr, {3, nullptr}, 0};

// Does not unlink the entry, so the caller has to take it out of the list or read its link
// beforehand.
void FreeCredential(AuthCredential *entry) {
    auto *e = static_cast<BasicCredential *>(entry);
    MEM_Free(e->server);
    MEM_Free(e->pattern);
    AUTH_FreeSecret(e->credentials);
    MEM_Free(e->realm);
    MEM_Free(e);
}

BasicCredential *FindEntry(const char *server, const char *path, const char *realm) {
    return static_cast<BasicCredential *>(AUTH_FindCredential(g_scheme.cache, server, path, realm));
}

void StoreCredentials(const char *server, const char *path, const char *credentials,
                      const char *realm) {
    // Either updates the entry covering the path or puts a new one at the head of the cache.
    // Running out of memory leaves the cache as it was.
    if (!server || !path || !credentials) return;
    auto *e = static_cast<BasicCredential *>(AUTH_FindCovering(g_scheme.cache, server, path));
    // Both copies are made before the old texts are freed, so a failed allocation cannot leave an
    // entry half updated.
    char *c = STR_Dup(credentials);
    char *r = STR_Dup(realm ? realm : "");
    if (!c || !r) {
        AUTH_FreeSecret(c);
        MEM_Free(r);
        return;
    }
    if (e) {
        AUTH_FreeSecret(e->credentials);
        MEM_Free(e->realm);
        e->credentials = c;
        e->realm = r;
        // The counter is what BASIC_HandleResponse compares with the guess limit, so each further
        // answer for the same area brings the limit closer.
        e->use_count++;
        return;
    }
    // Zeroed memory leaves an unset server or pattern null, which the check below depends on.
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
        AUTH_FreeSecret(c);
        MEM_Free(r);
        return;
    }
    e->credentials = c;
    e->realm = r;
    e->use_count = 1;
    // Linked in once complete, so a search never meets an entry without server or pattern.
    e->next = g_scheme.cache;
    g_scheme.cache = e;
}

char *Base64(const char *text) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t n = strlen(text);
    // Four characters for each started group of three bytes, plus the terminator: 4 input bytes
    // need 2 groups, so 9 bytes.
    char *out = static_cast<char *>(MEM_Alloc((n + 2) / 3 * 4 + 1));
    if (!out) return nullptr;
    // Unsigned bytes keep the shifts from working on negative values when the text is not ASCII.
    const auto *in = reinterpret_cast<const unsigned char *>(text);
    char *o = out;
    size_t i = 0;
    // Written as i + 2 < n because n - 2 would wrap around for texts shorter than two bytes.
    for (; i + 2 < n; i += 3) {
        *o++ = kAlphabet[in[i] >> 2];
        *o++ = kAlphabet[((in[i] & 3) << 4) | (in[i + 1] >> 4)];
        *o++ = kAlphabet[((in[i + 1] & 15) << 2) | (in[i + 2] >> 6)];
        *o++ = kAlphabet[in[i + 2] & 63];
    }
    // One or two bytes remain and are padded to four characters: "a" gives "YQ==" and "a:" gives
    // "YTo=", while the full group "a:b" gives "YTpi".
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

// The flag is set at the first realm even if it has no value, so a realm in a later challenge
// cannot take its place. In Basic realm="a", Digest realm="b" the second name reads "Digest realm"
// and is ignored anyway.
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

// ---- Questions to the user --------------------------------------------------------------

void FreeExchange(AuthQuestion *question) {
    // The cast holds because each question run under g_scheme is the base part of a BasicExchange.
    auto *x = static_cast<BasicExchange *>(question);
    if (!x) return;
    MEM_Free(x->server);
    MEM_Free(x->path);
    MEM_Free(x->realm);
    AUTH_FreeAnswer(x);
    MEM_Free(x);
}

// The user's answer goes into the cache as "user:password".
bool KeepAnswer(AuthQuestion *question) {
    auto *x = static_cast<BasicExchange *>(question);
    // Two extra bytes for the colon and the terminator. Both texts must be non-null, which
    // AUTH_DialogProc checks before it calls Keep.
    size_t size = strlen(x->user) + strlen(x->password) + 2;
    char *text = static_cast<char *>(MEM_Alloc(size));
    if (!text) return false;
    snprintf(text, size, "%s:%s", x->user, x->password);
    StoreCredentials(x->server, x->path, text, x->realm);
    AUTH_FreeSecret(text);
    return true;
}

// ---- API_Auth ---------------------------------------------------------------------------

int BASIC_PrepareRequest(const char *url, const char *, AuthResume *, HeaderList *headers,
                         const AuthCallbacks *, void **hook, uint32_t, int *result) {
    if (!hook || !result || !headers) return RC_BAD_ARGUMENT;
    *result = AUTH_NOTHING_ADDED;
    if (!url) return RC_BAD_ARGUMENT;
    char *server, *path;
    const int found = AUTH_ServerAndPath(Url(url), &server, &path);
    if (found != 1) return found;
    // No realm is known before a response has arrived, so only an entry whose pattern covers the
    // path can match.
    BasicCredential *e = FindEntry(server, path, nullptr);
    MEM_Free(server);
    MEM_Free(path);
    // Having no entry is no error: the request goes out unchanged, with AUTH_NOTHING_ADDED.
    if (!e) return 1;
    char *encoded = Base64(e->credentials);
    if (!encoded) return RC_LOW_MEMORY;
    size_t size = strlen(encoded) + 8;
    char *value = static_cast<char *>(MEM_Alloc(size));
    if (!value) {
        AUTH_FreeSecret(encoded);
        return RC_LOW_MEMORY;
    }
    snprintf(value, size, "Basic %s", encoded);
    AUTH_FreeSecret(encoded);
    // Old headers are removed once the new value exists, so running out of memory above leaves the
    // request's headers untouched. All of them go, so a repeated request does not carry two.
    AUTH_RemoveHeader(headers, "Authorization", 1);
    int rc = HDR_Insert(&headers, "Authorization", value, -1);
    AUTH_FreeSecret(value);
    if (rc != 1) return RC_FAIL;
    *result = AUTH_HEADER_ADDED;
    return 1;
}

// Needs a 401 with a realm in its challenge. After that the order matters: cached credentials
// first, then the guess limit, and the user last. Each early return frees realm, server and path,
// which belong to this function until the exchange takes them.
int BASIC_HandleResponse(const char *url, const char *, AuthResume *resume, int status,
                         const char *, HeaderList *request_headers, HeaderList *response_headers,
                         const AuthCallbacks *callbacks, void **hook, uint32_t, int *result) {
    if (!hook || !result || !response_headers || !callbacks || !g_scheme.dialog)
        return RC_BAD_ARGUMENT;
    *result = AUTH_NOT_HANDLED;
    if (status != 401 || !url) return RC_BAD_ARGUMENT;
    const char *challenge = HDR_Get(response_headers, 0, "WWW-Authenticate", nullptr);
    if (!challenge) return RC_BAD_ARGUMENT;
    char *realm = ParseRealm(challenge);
    if (!realm) return RC_BAD_ARGUMENT;
    char *server, *path;
    if (AUTH_ServerAndPath(Url(url), &server, &path) != 1) {
        MEM_Free(realm);
        return RC_BAD_ARGUMENT;
    }
    void *window = nullptr;
    if (callbacks->GetWindowId(resume, &window) != 1) {
        MEM_Free(realm);
        MEM_Free(server);
        MEM_Free(path);
        return RC_FAIL;
    }
    // A request that already carried the header has had its credentials refused, so sending the
    // cached entry again would be pointless.
    bool carried = HDR_Get(request_headers, 0, "Authorization", nullptr) != nullptr;
    BasicCredential *found = FindEntry(server, path, realm);
    if (!carried && found) {
        char *credentials = STR_Dup(found->credentials);
        // Storing again counts the use. If the entry was found by its realm, this also adds one
        // covering this path, which BASIC_PrepareRequest needs because it searches without a
        // realm.
        if (credentials) StoreCredentials(server, path, credentials, realm);
        AUTH_FreeSecret(credentials);
        *result = AUTH_RETRY;
        MEM_Free(realm);
        MEM_Free(server);
        MEM_Free(path);
        return 1;
    }
    BasicCredential *counted = FindEntry(server, path, realm);
    // With no entry, -1 stays below the limit, which is at least 1, so counted is never null
    // inside. At the limit of 3 a new area gets three answers, counted 1, 2 and 3; the next
    // refusal gives up, and the reset to 0 lets a later request ask again.
    if ((counted ? counted->use_count : -1) >= g_scheme.guesses.max) {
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
        return RC_LOW_MEMORY;
    }
    // From here the exchange owns the three texts. AUTH_Ask frees it on failure and the step frees
    // it after the answer, so nothing is freed here.
    x->server = server;
    x->path = path;
    x->realm = realm;
    return AUTH_Ask(&g_scheme, x, x, window, callbacks, resume, hook, result);
}

int BASIC_Finish(void *exchange, intptr_t, int *result) {
    if (!result) return RC_BAD_ARGUMENT;
    if (exchange) FreeExchange(static_cast<BasicExchange *>(exchange));
    *result = 1;
    return 1;
}

// ---- Options -----------------------------------------------------------------------------

const PROTO_TextOption kOptions[] = {
    {"max_password_guesses", "3", "Maximum number of password guesses", &g_scheme.guesses.text},
};
// The entry points at the guess text's pointer, not at a copy of the text, so AUTH_SetGuesses can
// replace the text without touching this table.
const PROTO_OptionTable kOptionTable = {kOptions, 1, 1};

int BASIC_SetOption(const char *name, const char *value) {
    return AUTH_SetGuesses(&g_scheme.guesses, name, value);
}
using Options = PROTO_Options<kOptionTable, BASIC_SetOption>;

// ---- Handler entry --------------------------------------------------------------------------

int BASIC_GetHandlerInfo(int, HandlerInfo *info) {
    const ApiEntry apis[] = {{API_ID_AUTH, &BASIC_AuthApi}, {API_ID_OPTIONS, &BASIC_OptionsApi}};
    return PROTO_AuthHandlerInfo(info, AUTH_CATEGORY_CREDENTIALS, 401, "WWW-Authenticate", "Basic",
                                 apis, 2, "Basic");
}

int BASIC_FreeHandlerInfo(int, HandlerInfo *info) { return PROTO_FreeAuthHandlerInfo(info); }

int BASIC_InitializeHandler(int, void *, ServiceList services, int count) {
    return AUTH_StartScheme(&g_scheme, services, count, Options::SetDefaults);
}

int BASIC_TerminateHandler(int, int) { return AUTH_StopScheme(&g_scheme); }

}  // namespace

// Stores just the pointer, so the table must outlive its use. While it is null, AUTH_DialogStart
// refuses to show a question.
void BASIC_SetDialogOps(const AuthDialogOps *ops) { g_scheme.ops = ops; }

void BASIC_AnswerDialog(BasicExchange *x, int ok, const char *user, const char *password) {
    AUTH_Answer(x, ok, user, password);
}

const API_Auth BASIC_AuthApi = {BASIC_PrepareRequest, BASIC_HandleResponse, BASIC_Finish};

const API_Options BASIC_OptionsApi = Options::Api();

const HandlerEntryTable BASIC_HandlerEntry = {
    BASIC_GetHandlerInfo,
    BASIC_FreeHandlerInfo,
    BASIC_InitializeHandler,
    BASIC_TerminateHandler,
};
