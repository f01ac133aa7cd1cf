/*
 * Starts transfers for ftp: URLs. StartRequest first offers the URL to a configured proxy;
 * otherwise FTP_ParseURL splits it, Fill moves the parts into an FTP_Request and builds its
 * command line, and SIMPLE_StartStep sets FTP_RequestProc going on it. Passwords written in a URL
 * are kept in a list by user, host and port, so that a later URL can name the user alone. The
 * pool, the option texts and that list are shared by all requests: InitializeHandler must run
 * before StartRequest, and TerminateHandler drops all three.
 */
#include "protocols/ftp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "protocols/ftpclient.h"
#include "protocols/handler_common.h"
#include "protocols/simpleurl.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/url.h"

const char FTP_DEFAULT_EMAIL[] = "Kaldorn@";

namespace {

BufferPool *g_pool = nullptr;
int g_initialised = 0;

// ---- Options ---------------------------------------------------------------------------------

char *g_proxyHost = nullptr;
char *g_proxyPort = nullptr;
char *g_proxyOverrides = nullptr;
char *g_email = nullptr;

const PROTO_TextOption kOptions[] = {
    {"ftp_proxy_host", "", "Name of host machine where FTP proxy is running", &g_proxyHost},
    {"ftp_proxy_port", URL_DefaultPortText("http"),
     "Port no on host machine where FTP proxy is running", &g_proxyPort},
    {"ftp_proxy_overrides", "",
     "Comma separated list of host names for which to override the Proxy", &g_proxyOverrides},
    {"email_address", FTP_DEFAULT_EMAIL, "The full email address of the user", &g_email},
};
const PROTO_OptionTable kOptionTable = {kOptions, sizeof kOptions / sizeof kOptions[0], 1};

using Options = PROTO_Options<kOptionTable>;

// ---- Remembered passwords ---------------------------------------------------------------------

struct Remembered {
    Remembered *next;
    char *user;
    char *host;
    int port;
    char *password;
};

Remembered *g_passwords = nullptr;

// The volatile pointer keeps the compiler from dropping writes to memory that is about to be
// freed. Wiping stops at the first NUL, so the text must be a terminated string.
void WipeAndFree(char *text) {
    if (!text) return;
    volatile char *p = text;
    while (*p) *p++ = '\0';
    MEM_Free(text);
}

// User names compare exactly, host names in any case: "Joe" at "HOST" port 21 finds the entry for
// "Joe" at "host" port 21, but "joe" doesn't.
Remembered *FindRemembered(const char *user, const char *host, int port) {
    for (Remembered *e = g_passwords; e; e = e->next)
        if (e->port == port && strcmp(e->user, user) == 0 && STR_CaseCompare(e->host, host) == 0)
            return e;
    return nullptr;
}

// These words get "/" when the path is empty (see FTP_BuildCommand), and StartRequest sets
// data_mark for them. CLST is not among them.
int NeedsPath(const char *word) {
    static const char *const kWords[] = {"GET", "RETR", "LIST", "NLST", "STOR", "STOU", "APPE"};
    for (const char *w : kWords)
        if (STR_CaseCompare(word, w) == 0) return 1;
    return 0;
}

int IsUpload(const char *word) {
    return STR_CaseCompare(word, "STOR") == 0 || STR_CaseCompare(word, "STOU") == 0 ||
           STR_CaseCompare(word, "APPE") == 0;
}

// ---- API_URL -----------------------------------------------------------------------------------

int Fill(FTP_Request *r, FtpUrl *u, const char *url, const char *method) {
    if (u->type) r->type = u->type;
    r->path = u->path;
    u->path = nullptr;
    r->user = u->user;
    u->user = nullptr;
    // The URL's own password wins, then a remembered one for a named user, or the e-mail text for
    // an anonymous login. A named user with neither gets an empty password, not the e-mail
    // address.
    if (u->password) {
        r->password = u->password;
        u->password = nullptr;
    } else {
        const char *known = u->has_user ? FTP_RecallPassword(r->user, r->host, r->port)
                                        : (g_email ? g_email : FTP_DEFAULT_EMAIL);
        r->password = STR_Dup(known ? known : "");
    }
    r->command = FTP_MethodToCommand(method, r->type);
    if (!r->password || !r->command) return RC_LOW_MEMORY;
    r->command_line = FTP_BuildCommand(r->command, r->path, NeedsPath(r->command));
    if (!r->command_line) return RC_LOW_MEMORY;
    if (HDR_Add(&r->headers, "X-URL", url, -1) != 1) return RC_LOW_MEMORY;
    // Only GET is renamed here; CLST stays CLST in the header although its command line says CWD.
    const char *word = STR_CaseCompare(r->command, "GET") == 0 ? "RETR" : r->command;
    if (HDR_Add(&r->headers, "Ftp-Command", word, -1) != 1) return RC_LOW_MEMORY;
    return 1;
}

int FTP_StartRequest(UrlRequest *request, uint32_t flags, void **out) {
    if (!request || !out) return RC_BAD_ARGUMENT;
    *out = nullptr;
    if (!request->parms || request->parm_count <= 0) return RC_MISSING_REQUEST_API;
    if (!g_initialised || !g_pool) return RC_WRONG_STATE;
    request->url[sizeof request->url - 1] = '\0';
    if (const int handed =
            SIMPLE_HandToProxy(request, flags, g_proxyHost, g_proxyPort, g_proxyOverrides, nullptr))
        return handed > 0 ? 2 : handed;

    // The method is sent as a command word of its own.
    if (SIMPLE_HasLineBreak(request->method)) return RC_FAIL;
    FtpUrl u;
    int rc = FTP_ParseURL(Url(request->url), &u);
    if (rc != 1) return rc;
    if (u.password && u.has_user && FTP_RememberPassword(u.user, u.host, u.port, u.password) != 1) {
        FTP_FreeUrl(&u);
        return RC_LOW_MEMORY;
    }
    FTP_Request *r = nullptr;
    rc = FTP_NewRequest(u.host, u.port, flags, request->parms, request->parm_count, g_pool, &r);
    if (rc != 1) {
        FTP_FreeUrl(&u);
        return rc;
    }
    rc = Fill(r, &u, request->url, request->method);
    FTP_FreeUrl(&u);
    // The step gets a heap cell that holds the request pointer. A null cell stands for a failed
    // Fill as well, whose only error is RC_LOW_MEMORY too.
    auto *data = rc == 1 ? static_cast<FTP_Request **>(MEM_Alloc(sizeof(FTP_Request *))) : nullptr;
    if (!data) {
        FTP_FreeRequestState(r);
        return RC_LOW_MEMORY;
    }
    *data = r;
    r->upload_mark = IsUpload(r->command);
    r->data_mark = NeedsPath(r->command);
    rc = SIMPLE_StartStep(&r->s, FTP_RequestProc, data, flags);
    if (rc != 1) {
        FTP_FreeRequestState(r);
        return rc;
    }
    *out = r;
    return 1;
}

int FTP_FreeRequest(void *request) {
    if (!request) return RC_BAD_ARGUMENT;
    FTP_FreeRequestState(static_cast<FTP_Request *>(request));
    return 1;
}

// ---- Handler entry --------------------------------------------------------------------------

int FTP_GetHandlerInfo(int, HandlerInfo *info) {
    const ApiEntry apis[] = {{API_ID_URL, &FTP_UrlApi}, {API_ID_OPTIONS, &FTP_OptionsApi}};
    return PROTO_KeyedHandlerInfo(info, HANDLER_URL, CRITERIA_SCHEME, "ftp", apis, 2, "FTP");
}

int FTP_FreeHandlerInfo(int, HandlerInfo *info) { return PROTO_FreeKeyedHandlerInfo(info); }

int FTP_InitializeHandler(int, void *arg, ServiceList, int) {
    if (g_initialised) return RC_MULTIPLE_INIT;
    if (!arg) return RC_BAD_ARGUMENT;
    BufferPool *pool = static_cast<BufferPool **>(arg)[0];
    // The texts are freed on this path because SetDefaults may have failed after setting some of
    // them.
    if (!pool || Options::SetDefaults() != 1) {
        PROTO_FreeOptionTexts(&kOptionTable);
        return RC_FAIL;
    }
    g_pool = pool;
    g_initialised = 1;
    return 1;
}

int FTP_TerminateHandler(int, int) {
    g_pool = nullptr;
    g_initialised = 0;
    PROTO_FreeOptionTexts(&kOptionTable);
    FTP_ForgetPasswords();
    return 1;
}

}  // namespace

// ---- URL parts and command words ----------------------------------------------------------------

void FTP_FreeUrl(FtpUrl *url) {
    if (!url) return;
    MEM_Free(url->host);
    MEM_Free(url->path);
    MEM_Free(url->user);
    WipeAndFree(url->password);
    memset(url, 0, sizeof *url);
}

int FTP_ParseURL(const Url &url, FtpUrl *out) {
    memset(out, 0, sizeof *out);
    out->port = URL_DefaultPort("ftp");
    if (!url.IsScheme("ftp")) return RC_FAIL;
    const UrlRecord &record = url.Record();
    int rc = SIMPLE_RecordAddress(record, URL_DefaultPort("ftp"), &out->host, &out->port);
    if (rc == 1 && record.HasUser()) {
        // The user part ends at its last '@', so a password may hold one.
        rc = SIMPLE_DecodePart(record.user.data(), record.user.size(), &out->user);
        if (rc == 1 && record.HasPassword())
            rc = SIMPLE_DecodePart(record.password.data(), record.password.size(), &out->password);
        out->has_user = 1;
    } else if (rc == 1) {
        out->user = STR_Dup("anonymous");
        if (!out->user) rc = RC_LOW_MEMORY;
    }
    // The path after its '/' up to a ';' that starts the transfer type; a
    // '?' is part of a file name.
    const std::string rest = SIMPLE_PathAndQuery(record);
    const size_t pathLength = rest.find(';');
    const std::string path = rest.substr(0, pathLength);
    if (rc == 1) {
        // The leading '/' is dropped, so the server takes the path relative to the login
        // directory; no path at all becomes "/".
        if (!path.empty()) rc = SIMPLE_DecodePart(path.data() + 1, path.size() - 1, &out->path);
        else if (!(out->path = STR_Dup("/"))) rc = RC_LOW_MEMORY;
    }
    if (rc == 1 && pathLength != std::string::npos) {
        const char *p = rest.c_str() + pathLength;
        // strchr also finds the terminating NUL, so p[6] is tested first; otherwise a bare
        // ";type=" would count as a match. Just the one letter after '=' is looked at.
        if (STR_CaseCompareN(p, ";type=", 6) == 0 && p[6] && strchr("aAiIdD", p[6]))
            out->type = p[6];
    }
    if (rc != 1) FTP_FreeUrl(out);
    return rc;
}

// A null method counts as GET. GET with type d becomes CLST, a word that FTP_BuildCommand turns
// into CWD; PUT becomes STOR and other methods pass unchanged.
char *FTP_MethodToCommand(const char *method, char type) {
    bool get = !method || STR_CaseCompare(method, "GET") == 0;
    if ((type == 'd' || type == 'D') && get) return STR_Dup("CLST");
    if (!method) return STR_Dup("GET");
    if (STR_CaseCompare(method, "PUT") == 0) return STR_Dup("STOR");
    return STR_Dup(method);
}

char *FTP_BuildCommand(const char *command, const char *path, int needs_path) {
    const char *word = command;
    if (STR_CaseCompare(command, "GET") == 0) word = "RETR";
    else if (STR_CaseCompare(command, "CLST") == 0) word = "CWD";
    if (!path) path = "";
    // Room for the longest ending: a space, '/', CR, LF and NUL make 5. RETR with an empty path
    // gives "RETR /" and CR LF, 8 characters plus the NUL, which is 4 + 0 + 5 = 9.
    size_t size = strlen(word) + strlen(path) + 5;
    auto *line = static_cast<char *>(MEM_Alloc(size));
    if (!line) return nullptr;
    if (*path) snprintf(line, size, "%s %s\r\n", word, path);
    else if (needs_path) snprintf(line, size, "%s /\r\n", word);
    else snprintf(line, size, "%s\r\n", word);
    return line;
}

// ---- Remembered passwords ------------------------------------------------------------------------

int FTP_RememberPassword(const char *user, const char *host, int port, const char *password) {
    if (!user || !host || !password) return RC_BAD_ARGUMENT;
    // Copied before the old one is wiped: running out of memory leaves the old entry whole, and
    // password may even point at the stored text.
    char *copy = STR_Dup(password);
    if (!copy) return RC_LOW_MEMORY;
    Remembered *e = FindRemembered(user, host, port);
    if (e) {
        WipeAndFree(e->password);
        e->password = copy;
        return 1;
    }
    e = static_cast<Remembered *>(MEM_Calloc(1, sizeof(Remembered)));
    if (e) {
        e->user = STR_Dup(user);
        e->host = STR_Dup(host);
    }
    if (!e || !e->user || !e->host) {
        if (e) {
            MEM_Free(e->user);
            MEM_Free(e->host);
        }
        MEM_Free(e);
        WipeAndFree(copy);
        return RC_LOW_MEMORY;
    }
    e->port = port;
    e->password = copy;
    e->next = g_passwords;
    g_passwords = e;
    return 1;
}

// The result belongs to the list and dies with the next FTP_RememberPassword for the same key or
// with FTP_ForgetPasswords; copy it to keep it, as Fill does.
const char *FTP_RecallPassword(const char *user, const char *host, int port) {
    if (!user || !host) return nullptr;
    Remembered *e = FindRemembered(user, host, port);
    return e ? e->password : nullptr;
}

void FTP_ForgetPasswords(void) {
    while (g_passwords) {
        Remembered *next = g_passwords->next;
        MEM_Free(g_passwords->user);
        MEM_Free(g_passwords->host);
        WipeAndFree(g_passwords->password);
        MEM_Free(g_passwords);
        g_passwords = next;
    }
}

const API_URL FTP_UrlApi = {
    FTP_StartRequest,   SIMPLE_IsDone,        SIMPLE_SetProgressInterval,
    SIMPLE_GetProgress, SIMPLE_CancelRequest, FTP_FreeRequest,
};

const API_Options FTP_OptionsApi = Options::Api();

const HandlerEntryTable FTP_HandlerEntry = {
    FTP_GetHandlerInfo,
    FTP_FreeHandlerInfo,
    FTP_InitializeHandler,
    FTP_TerminateHandler,
};
