#include "protocols/cookies.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "conductor/safefile.h"
#include "protocols/basicauth.h"
#include "protocols/handler_common.h"
#include "runtime/header.h"
#include "runtime/localfile.h"
#include "runtime/mem.h"
#include "runtime/savemerge.h"
#include "runtime/str.h"
#include "runtime/url.h"

namespace {

struct COOKIE_Entry {
    COOKIE_Entry *next;
    char *name;
    char *value;
    char *expires;
    char *domain;
    char *path;
    int secure;
    time_t expiry;
    time_t changed;  // when a server set it in this run; 0 when read from the jar
};

struct COOKIE_Path {
    COOKIE_Path *next;
    COOKIE_Path *prev;
    char *path;
    COOKIE_Entry *cookies;
};

struct COOKIE_Domain {
    COOKIE_Domain *next;
    COOKIE_Path *paths;
    char *domain;
    int count;
};

COOKIE_Domain *g_domains = nullptr;
int g_total = 0;
char *g_jarPath = nullptr;
char *g_jarName = nullptr;
int g_initialised = 0;

// What the jar held when this run read it (key, line as the jar writes
// it), and the name it was read from: the save merges only the changes
// another browser made to it since.
std::map<std::string, std::string> g_jarBase;
std::string g_jarBaseName;
// Cookies this run dropped when their time had passed: key, when they
// went.
std::map<std::string, time_t> g_dropped;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void FreeEntry(COOKIE_Entry *e) {
    if (!e) return;
    MEM_Free(e->name);
    MEM_Free(e->value);
    MEM_Free(e->expires);
    MEM_Free(e->domain);
    MEM_Free(e->path);
    MEM_Free(e);
}

void FreeStore() {
    while (g_domains) {
        COOKIE_Domain *d = g_domains;
        g_domains = d->next;
        while (d->paths) {
            COOKIE_Path *p = d->paths;
            d->paths = p->next;
            while (p->cookies) {
                COOKIE_Entry *e = p->cookies;
                p->cookies = e->next;
                FreeEntry(e);
            }
            MEM_Free(p->path);
            MEM_Free(p);
        }
        MEM_Free(d->domain);
        MEM_Free(d);
    }
    g_total = 0;
    g_jarBase.clear();
    g_jarBaseName.clear();
    g_dropped.clear();
}

// A cookie's identity, compared as the store compares it: domain, path
// and name, each without regard to case.
std::string Key(const COOKIE_Entry *e) {
    std::string key;
    for (const char *part : {e->domain, e->path, e->name}) {
        for (const char *p = part; *p; ++p) key += char(tolower(static_cast<unsigned char>(*p)));
        key += '\n';  // no jar line holds one
    }
    return key;
}

// ---- Parsing --------------------------------------------------------------------

bool SetText(char **slot, const char *start, size_t n) {
    char *copy = STR_DupN(start, n);
    if (!copy) return false;
    MEM_Free(*slot);
    *slot = copy;
    return true;
}

// A domain is read as every host is (lower case, no final dot), so that it
// is kept and compared as the connection reads the host; its leading dot
// (every host under it) stays. One it cannot read is no domain: the
// request's host then stands in for it. False out of memory.
bool SetDomain(char **slot, const char *value, size_t n) {
    const size_t dot = n > 0 && value[0] == '.' ? 1 : 0;
    char name[URL_HOST_MAX + 2];
    if (!URL_CanonicalName(value + dot, n - dot, name + 1)) {
        MEM_Free(*slot);
        *slot = nullptr;
        return true;
    }
    name[0] = '.';
    const char *kept = dot ? name : name + 1;
    return SetText(slot, kept, strlen(kept));
}

// One "Set-Cookie" value or jar line into a new entry; NULL out of memory.
COOKIE_Entry *ParseLine(const char *text) {
    auto *e = static_cast<COOKIE_Entry *>(MEM_Calloc(1, sizeof(COOKIE_Entry)));
    if (!e) return nullptr;
    e->expiry = -1;
    const char *p = text;
    for (;;) {
        while (IsBlank(*p)) p++;
        if (!*p) break;
        const char *start = p;
        while (*p && *p != ';') p++;
        const char *end = p;
        while (end > start && IsBlank(end[-1])) end--;
        const char *eq = start;
        while (eq < end && *eq != '=') eq++;
        if (eq == end) eq = nullptr;
        const char *nameEnd = eq ? eq : end;
        while (nameEnd > start && IsBlank(nameEnd[-1])) nameEnd--;
        size_t nameLength = size_t(nameEnd - start);
        const char *value = nullptr;
        size_t valueLength = 0;
        if (eq) {
            value = eq + 1;
            while (value < end && IsBlank(*value)) value++;
            valueLength = size_t(end - value);
        }
        bool ok = true;
        auto is = [&](const char *word) {
            return nameLength == strlen(word) && STR_CaseCompareN(start, word, nameLength) == 0;
        };
        if (is("expires")) {
            if (value) {
                ok = SetText(&e->expires, value, valueLength);
                if (ok) e->expiry = COOKIE_ParseExpires(e->expires);
            } else {
                e->expiry = -1;
            }
        } else if (is("path")) {
            if (value) ok = SetText(&e->path, value, valueLength);
        } else if (is("domain")) {
            if (value) ok = SetDomain(&e->domain, value, valueLength);
        } else if (is("secure")) {
            e->secure = 1;
        } else if (nameLength > 0 && !e->name) {
            ok = SetText(&e->name, start, nameLength);
            if (ok && value) ok = SetText(&e->value, value, valueLength);
        }
        if (!ok) {
            FreeEntry(e);
            return nullptr;
        }
        if (*p == ';') p++;
    }
    return e;
}

// ---- Matching ----------------------------------------------------------------------

// The host lies inside the domain: equal, or ending with it at a dot.
bool DomainFits(const char *host, const char *domain) {
    size_t h = strlen(host), d = strlen(domain);
    if (d == 0 || h < d || STR_CaseCompare(host + h - d, domain) != 0) return false;
    return h == d || domain[0] == '.' || host[h - d - 1] == '.';
}

// The host is an IPv4 address (only four decimal parts get this far; a
// shorter or hexadecimal form is refused before any request is made): it
// has no parent domains, so its cookies belong to exactly that host.
bool IsNumericHost(const char *host) {
    struct in_addr address;
    return inet_aton(host, &address) != 0;
}

// The request path lies under the cookie path: at a "/" boundary.
bool PathFits(const char *path, const char *cookiePath) {
    size_t n = strlen(cookiePath);
    if (STR_CaseCompareN(path, cookiePath, n) != 0) return false;
    if (n == 0 || cookiePath[n - 1] == '/') return true;
    char next = path[n];
    return next == '\0' || next == '/' || next == '?';
}

bool CheckDomainDots(const char *domain) {
    static const char *kTopLevel[] = {".com", ".edu", ".net", ".org", ".gov", ".mil", ".int"};
    size_t n = strlen(domain);
    int dots = 0;
    for (const char *p = domain; *p; p++) dots += *p == '.';
    for (const char *top : kTopLevel)
        if (n >= 4 && STR_CaseCompare(domain + n - 4, top) == 0) return dots >= 2;
    return dots >= 3;
}

// ---- The store ------------------------------------------------------------------------

// Unlinks the cookie *link points at from the domain and frees it.
void DropEntry(COOKIE_Domain *d, COOKIE_Entry **link) {
    COOKIE_Entry *e = *link;
    *link = e->next;
    // Only a cookie whose time has passed is dropped: it went when it
    // expired, or when a server set it expired.
    g_dropped[Key(e)] = e->changed > e->expiry ? e->changed : e->expiry;
    FreeEntry(e);
    d->count--;
    g_total--;
}

// Drops the domain's cookies whose time has passed; the count removed.
int DropExpired(COOKIE_Domain *d, time_t now) {
    int removed = 0;
    for (COOKIE_Path *p = d->paths; p; p = p->next) {
        COOKIE_Entry **link = &p->cookies;
        while (*link) {
            COOKIE_Entry *e = *link;
            if (e->expiry != -1 && e->expiry < now) {
                DropEntry(d, link);
                removed++;
            } else {
                link = &e->next;
            }
        }
    }
    return removed;
}

// Takes the entry into the store; false when it is refused (the caller
// frees it).
bool Store(COOKIE_Entry *entry) {
    if (!entry->name || !entry->domain || !entry->path) return false;
    COOKIE_Domain *d = g_domains;
    while (d && STR_CaseCompare(d->domain, entry->domain) != 0) d = d->next;
    if (!d) {
        if (g_total >= COOKIE_MAX_TOTAL) return false;  // a full store makes no new domains
        d = static_cast<COOKIE_Domain *>(MEM_Calloc(1, sizeof(COOKIE_Domain)));
        if (!d) return false;
        d->domain = STR_Dup(entry->domain);
        if (!d->domain) {
            MEM_Free(d);
            return false;
        }
        d->next = g_domains;
        g_domains = d;
    }
    COOKIE_Path *p = d->paths, *before = nullptr, *last = nullptr;
    for (; p; last = p, p = p->next) {
        int cmp = STR_CaseCompare(p->path, entry->path);
        if (cmp == 0) break;
        if (cmp > 0) {
            before = p;
            p = nullptr;
            break;
        }
    }
    COOKIE_Entry *same = nullptr, *samePrev = nullptr;
    if (p)
        for (COOKIE_Entry *e = p->cookies, *prev = nullptr; e; prev = e, e = e->next)
            if (STR_CaseCompare(e->name, entry->name) == 0) {
                same = e;
                samePrev = prev;
                break;
            }
    if (!same) {
        time_t now = time(nullptr);
        if (d->count >= COOKIE_MAX_PER_DOMAIN || g_total >= COOKIE_MAX_TOTAL) DropExpired(d, now);
        if (d->count >= COOKIE_MAX_PER_DOMAIN || g_total >= COOKIE_MAX_TOTAL) return false;
    }
    if (!p) {
        p = static_cast<COOKIE_Path *>(MEM_Calloc(1, sizeof(COOKIE_Path)));
        if (!p) return false;
        p->path = STR_Dup(entry->path);
        if (!p->path) {
            MEM_Free(p);
            return false;
        }
        if (before) {
            p->next = before;
            p->prev = before->prev;
            if (before->prev) before->prev->next = p;
            else d->paths = p;
            before->prev = p;
        } else {
            p->prev = last;
            if (last) last->next = p;
            else d->paths = p;
        }
    }
    if (same) {
        entry->next = same->next;
        if (samePrev) samePrev->next = entry;
        else p->cookies = entry;
        FreeEntry(same);
    } else {
        entry->next = p->cookies;
        p->cookies = entry;
        d->count++;
        g_total++;
    }
    return true;
}

// Appends "name=value" of every fitting cookie of the path node.
bool AppendCookies(COOKIE_Domain *d, COOKIE_Path *p, bool secureAllowed, time_t now, char **text,
                   size_t *length) {
    COOKIE_Entry **link = &p->cookies;
    while (*link) {
        COOKIE_Entry *e = *link;
        if (e->expiry != -1 && e->expiry < now) {
            DropEntry(d, link);
            continue;
        }
        link = &e->next;
        if (e->secure && !secureAllowed) continue;
        size_t add = strlen(e->name) + (e->value ? strlen(e->value) : 0) + 3;
        auto *grown = static_cast<char *>(MEM_Realloc(*text, *length + add + 1));
        if (!grown) return false;
        *text = grown;
        *length += size_t(snprintf(*text + *length, add + 1, "%s%s=%s", *length ? "; " : "",
                                   e->name, e->value ? e->value : ""));
    }
    return true;
}

int AddCookieHeader(const char *url, HeaderList *headers) {
    // The host as the connection reads it; a host that cannot be read gets
    // no cookie, whatever its text resembles.
    char *host = nullptr;
    const int readable = URL_GetHost(url, &host);
    if (readable == RC_UNREADABLE_ADDRESS) return 1;
    char *path = URL_Parse(url, "", URL_PART_PATH | URL_PART_PUNCTUATION);
    int rc = 1;
    if (!host || !path) {
        rc = RC_LOW_MEMORY;
    } else if (*host && *path) {
        bool secure = URL_IsSecure(url);
        time_t now = time(nullptr);
        char *text = nullptr;
        size_t length = 0;
        bool fitted = false;
        bool ok = true;
        COOKIE_Domain *exact = nullptr;
        for (COOKIE_Domain *d = g_domains; d; d = d->next)
            if (STR_CaseCompare(d->domain, host) == 0) {
                exact = d;
                break;
            }
        auto serve = [&](COOKIE_Domain *d) {
            fitted = true;
            COOKIE_Path *last = d->paths;
            while (last && last->next) last = last->next;
            for (COOKIE_Path *p = last; p && ok; p = p->prev)
                if (PathFits(path, p->path)) ok = AppendCookies(d, p, secure, now, &text, &length);
        };
        if (exact) serve(exact);
        const bool numeric = IsNumericHost(host);
        for (COOKIE_Domain *d = g_domains; d && ok && !numeric; d = d->next)
            if (d != exact && DomainFits(host, d->domain)) serve(d);
        if (!ok) {
            rc = RC_LOW_MEMORY;
        } else if (fitted) {
            AUTH_RemoveHeader(headers, "Cookie", 0);
            if (text && *text && HDR_Insert(&headers, "Cookie", text, -1) == RC_LOW_MEMORY)
                rc = RC_LOW_MEMORY;
        }
        MEM_Free(text);
    }
    MEM_Free(host);
    MEM_Free(path);
    return rc;
}

int StoreSetCookies(const char *url, HeaderList *response) {
    char *host = nullptr;
    char *defaultPath = nullptr;
    for (HeaderList *h = response; h; h = h->next) {
        if (!h->name || !h->value || STR_CaseCompare(h->name, "Set-Cookie") != 0) continue;
        COOKIE_Entry *e = ParseLine(h->value);
        if (!e) continue;
        if (!host) {
            // A host that cannot be read sets no cookie.
            if (URL_GetHost(url, &host) == RC_UNREADABLE_ADDRESS) {
                FreeEntry(e);
                return 1;
            }
            defaultPath = URL_Parse(url, "", URL_PART_PATH | URL_PART_PUNCTUATION);
            if (!host || !defaultPath) {
                FreeEntry(e);
                MEM_Free(host);
                MEM_Free(defaultPath);
                return RC_LOW_MEMORY;
            }
            char *slash = strrchr(defaultPath, '/');
            if (slash) {
                slash[1] = '\0';
            } else {
                MEM_Free(defaultPath);
                defaultPath = STR_Dup("/");
                if (!defaultPath) {
                    FreeEntry(e);
                    MEM_Free(host);
                    return RC_LOW_MEMORY;
                }
            }
        }
        if (!e->domain || IsNumericHost(host) || !DomainFits(host, e->domain) ||
            !CheckDomainDots(e->domain)) {
            if (!SetText(&e->domain, host, strlen(host))) {
                FreeEntry(e);
                continue;
            }
        }
        if (!e->path && !SetText(&e->path, defaultPath, strlen(defaultPath))) {
            FreeEntry(e);
            continue;
        }
        e->changed = time(nullptr);
        if (!Store(e)) FreeEntry(e);
    }
    MEM_Free(host);
    MEM_Free(defaultPath);
    return 1;
}

// ---- The jar --------------------------------------------------------------------------------

// 31 Dec 2069 23:59:59 GMT, the latest time the jar's form can hold.
constexpr time_t kLastJarTime = 3155759999;

// The jar's file name; NULL when unset or too long, or when there is no
// folder for it (an empty path, as when the browser has no folder of the
// user's): the bare name would be read from and written to whatever folder
// the browser was started from.
char *JarName() {
    if (!g_jarPath || !g_jarName || !*g_jarPath) return nullptr;
    size_t n = strlen(g_jarPath) + strlen(g_jarName);
    if (n >= 1024) return nullptr;
    char *name = static_cast<char *>(MEM_Alloc(n + 1));
    if (name) snprintf(name, n + 1, "%s%s", g_jarPath, g_jarName);
    return name;
}

// The jar's line of a cookie with an expiry time.
std::string JarLine(const COOKIE_Entry *e) {
    // The jar's two-digit years read back as 1970 to 2069: a later expiry
    // is kept as the last moment of 2069 instead of coming back in the
    // past, which would lose the cookie.
    char expires[32];
    COOKIE_FormatExpires(e->expiry < kLastJarTime ? e->expiry : kLastJarTime, expires);
    std::string line = std::string(e->name) + "=" + (e->value ? e->value : "") +
                       "; expires=" + expires + "; path=" + e->path + "; domain=" + e->domain;
    return line + (e->secure ? "; secure\n" : "\n");
}

// Whether the jar keeps the cookie: it has an expiry time, not yet passed.
bool Lasting(const COOKIE_Entry *e, time_t now) { return e->expiry != -1 && e->expiry >= now; }

// Hands every cookie of the jar file to `take`, which owns it afterwards;
// lines that name no cookie the store could hold are skipped. False when
// the file could not be opened.
template <typename Take>
bool ReadJarFile(const char *name, Take take) {
    // Cookies another user could have put in the jar's place are not taken.
    FILE *f = SAFEFILE_CheckUserFile(name) ? LOCALFILE_OpenQuietly(name) : nullptr;
    if (!f) return false;
    char *line = nullptr;
    size_t capacity = 0;
    while (getline(&line, &capacity, f) >= 0) {
        for (char *p = line; *p; p++)
            if (*p == '\r') *p = '\n';
        char *save = nullptr;
        for (char *one = strtok_r(line, "\n", &save); one; one = strtok_r(nullptr, "\n", &save)) {
            COOKIE_Entry *e = ParseLine(one);
            if (e && e->name && e->domain && e->path) take(e);
            else FreeEntry(e);
        }
    }
    free(line);
    fclose(f);
    return true;
}

void ReadJar() {
    char *name = JarName();
    if (!name) return;
    g_jarBaseName = name;
    ReadJarFile(name, [](COOKIE_Entry *e) {
        g_jarBase[Key(e)] = JarLine(e);
        if (!Store(e)) FreeEntry(e);
    });
    MEM_Free(name);
}

// The jar as another browser on this home left it: its cookies by key, in
// file order, and when it was written.
struct DiskJar {
    std::map<std::string, SaveMergeRecord> records;
    std::map<std::string, time_t> expiry;
    std::vector<std::string> order;
    // The line to write for the key when the other browser's record is
    // chosen: none when it is absent or its time has passed.
    std::string Kept(const std::string &key, time_t now) const {
        auto it = records.find(key);
        if (it == records.end()) return "";
        const time_t until = expiry.at(key);
        return until != -1 && until >= now ? it->second.text : "";
    }
};

// False when there is no jar to read.
bool ReadDiskJar(const char *name, DiskJar *jar) {
    struct stat info;
    const int64_t written = stat(name, &info) == 0 ? int64_t(info.st_mtime) : 0;
    return ReadJarFile(name, [&](COOKIE_Entry *e) {
        const std::string key = Key(e);
        SaveMergeRecord &record = jar->records[key];
        if (!record.present) jar->order.push_back(key);
        // A later line of one cookie replaces an earlier one, as in the store.
        record = {true, JarLine(e), written};
        jar->expiry[key] = e->expiry;
        FreeEntry(e);
    });
}

// Written to a private temporary file beside the jar and moved over it, so
// that a failed write never leaves a cut jar behind. Another browser on the
// same home may have saved the jar since this one read it: under the jar's
// lock it is read again, and what that browser changed since is kept
// beside what this one changed.
void WriteJar() {
    char *name = JarName();
    if (!name) return;
    const int lock = SAVEMERGE_Lock(name, SAVEMERGE_LOCK_WAIT_MS);
    if (lock < 0) {
        static std::set<std::string> told;
        if (told.insert(name).second)
            fprintf(stderr, "%s\n", SAVEMERGE_NoLockText(name, errno).c_str());
    }
    // A jar that is not there or cannot be read says nothing of what the
    // other browser wants gone, and one read from another place (the
    // options changed the name) nothing of this file: then all this run
    // knows is its own.
    DiskJar disk;
    const bool sameFile = ReadDiskJar(name, &disk) && g_jarBaseName == name;
    const SaveMergeRecord none;
    auto find = [&](const std::map<std::string, SaveMergeRecord> &in, const std::string &key) {
        auto it = in.find(key);
        return it != in.end() ? it->second : none;
    };
    auto base = [&](const std::string &key) {
        auto it = g_jarBase.find(key);
        SaveMergeRecord record;
        if (sameFile && it != g_jarBase.end()) record = {true, it->second, 0};
        return record;
    };
    time_t now = time(nullptr);
    std::string text;
    std::set<std::string> held;
    std::map<std::string, SaveMergeRecord> gone;
    for (const auto &dropped : g_dropped) gone[dropped.first] = {false, "", dropped.second};
    for (COOKIE_Domain *d = g_domains; d; d = d->next)
        for (COOKIE_Path *p = d->paths; p; p = p->next)
            for (COOKIE_Entry *e = p->cookies; e; e = e->next) {
                const std::string key = Key(e);
                if (!Lasting(e, now)) {
                    // Replaced by a cookie for this run only, or expired:
                    // gone from the jar since the server said so.
                    time_t when = e->changed;
                    if (e->expiry != -1 && e->expiry > when) when = e->expiry;
                    gone[key] = {false, "", when};
                    continue;
                }
                held.insert(key);
                const SaveMergeRecord mine = {true, JarLine(e), e->changed};
                const SaveMergeRecord theirs = find(disk.records, key);
                text += SAVEMERGE_Choose(base(key), mine, theirs) == SAVEMERGE_MINE
                            ? mine.text
                            : disk.Kept(key, now);
            }
    for (const std::string &key : disk.order) {
        if (held.count(key)) continue;
        if (SAVEMERGE_Choose(base(key), find(gone, key), disk.records.at(key)) == SAVEMERGE_THEIRS)
            text += disk.Kept(key, now);
    }
    // The jar is replaced only once written whole, and stays private.
    SafeFile file;
    if (SAFEFILE_OpenUserFile(&file, name) == 1) {
        SAFEFILE_Write(&file, text.data(), text.size());
        SAFEFILE_Commit(&file);
    }
    SAVEMERGE_Unlock(lock);
    MEM_Free(name);
}

// ---- API_Auth --------------------------------------------------------------------------------

int COOKIE_PrepareRequest(const char *url, const char *, AuthResume *, HeaderList *headers,
                          const AuthCallbacks *, void **, uint32_t, int *result) {
    if (!headers || !result) return RC_BAD_ARGUMENT;
    if (url) {
        int rc = AddCookieHeader(url, headers);
        if (rc != 1) return rc;
    }
    *result = AUTH_HEADER_ADDED;
    return 1;
}

int COOKIE_HandleResponse(const char *url, const char *, AuthResume *, int, const char *,
                          HeaderList *, HeaderList *response, const AuthCallbacks *, void **,
                          uint32_t, int *result) {
    if (!response || !result) return RC_BAD_ARGUMENT;
    if (url) {
        int rc = StoreSetCookies(url, response);
        if (rc != 1) return rc;
    }
    *result = AUTH_NOT_HANDLED;
    return 1;
}

int COOKIE_Finish(void *, intptr_t, int *result) {
    if (result) *result = 1;
    return 1;
}

// ---- Options ------------------------------------------------------------------------------------

// The defaults depend on the home directory: SetDefaults works them out.
const PROTO_TextOption kOptions[] = {
    {"cookiejar_path", nullptr, "Cookie Jar Path", &g_jarPath},
    {"cookiejar_name", nullptr, "Cookie Jar Filename", &g_jarName},
};
const PROTO_OptionTable kOptionTable = {kOptions, sizeof kOptions / sizeof kOptions[0], 1};

using Options = PROTO_Options<kOptionTable>;

int COOKIE_SetDefaults(void) {
    char home[1100];
    int a = 1;
    // A home too long for the buffer leaves the path unset: no jar is read
    // or written, and the cookies last for the session (the shell tells
    // the user about that home).
    if (SYS_GetHomeDir(home, sizeof home) == 1) {
        a = Options::SetOption("cookiejar_path", home);
    } else {
        MEM_Free(g_jarPath);
        g_jarPath = nullptr;
    }
    int b = Options::SetOption("cookiejar_name", "cookie.jar");
    return a == 1 && b == 1 ? 1 : RC_LOW_MEMORY;
}

// ---- Handler entry ------------------------------------------------------------------------------

int COOKIE_GetHandlerInfo(int, HandlerInfo *info) {
    const ApiEntry apis[] = {{API_ID_AUTH, &COOKIE_AuthApi}, {API_ID_OPTIONS, &COOKIE_OptionsApi}};
    return PROTO_AuthHandlerInfo(info, AUTH_CATEGORY_COOKIES, -1, "Set-Cookie", "*", apis, 2,
                                 "Cookies");
}

int COOKIE_FreeHandlerInfo(int, HandlerInfo *info) { return PROTO_FreeAuthHandlerInfo(info); }

int COOKIE_InitializeHandler(int, void *, ServiceList, int) {
    if (g_initialised) return RC_FAIL;
    COOKIE_SetDefaults();
    FreeStore();
    ReadJar();
    g_initialised = 1;
    return 1;
}

int COOKIE_TerminateHandler(int, int) {
    if (!g_initialised) return RC_FAIL;
    g_initialised = 0;
    WriteJar();
    FreeStore();
    PROTO_FreeOptionTexts(&kOptionTable);
    return 1;
}

int ReadNumber(const char *p, size_t n) {
    int v = 0;
    for (size_t i = 0; i < n; i++) v = v * 10 + (p[i] - '0');
    return v;
}

}  // namespace

time_t COOKIE_ParseExpires(const char *text) {
    if (!text || !*text) return -1;
    int day = -1, month = -1, year = -1, hour = -1, minute = 0, second = 0;
    const char *p = text;
    // The weekday, when present, ends at a ',' or a blank.
    while (*p) {
        while (*p && (IsBlank(*p) || *p == ',' || *p == '-')) p++;
        if (!*p) break;
        const char *start = p;
        while (*p && !IsBlank(*p) && *p != ',' && *p != '-') p++;
        size_t n = size_t(p - start);
        if (memchr(start, ':', n)) {
            int h = 0, m = 0, s = 0;
            if (sscanf(start, "%2d:%2d:%2d", &h, &m, &s) >= 2 && hour < 0) {
                hour = h;
                minute = m;
                second = s;
            }
        } else if (isdigit(static_cast<unsigned char>(*start))) {
            bool digits = true;
            for (size_t i = 0; i < n; i++)
                digits = digits && isdigit(static_cast<unsigned char>(start[i]));
            if (!digits || n > 4) continue;
            int v = ReadNumber(start, n);
            if (day < 0 && n <= 2 && v >= 1 && v <= 31 && year < 0) day = v;
            else if (year < 0) year = n <= 2 ? (v < 70 ? 2000 + v : 1900 + v) : v;
        } else if (n >= 3 && month < 0) {
            static const char *kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
            for (int i = 0; i < 12; i++)
                if (n == 3 && STR_CaseCompareN(start, kMonths[i], 3) == 0) month = i;
        }
    }
    if (day < 0 || month < 0 || year < 0 || hour < 0 || hour > 23 || minute > 59 || second > 60)
        return -1;
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return timegm(&tm);
}

void COOKIE_FormatExpires(time_t when, char *out) {
    struct tm tm {};
    gmtime_r(&when, &tm);
    static const char *kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    snprintf(out, 32, "%s, %2d-%s-%02d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7], tm.tm_mday,
             kMonths[tm.tm_mon % 12], (tm.tm_year + 1900) % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

int COOKIE_Count(void) { return g_total; }

const API_Auth COOKIE_AuthApi = {COOKIE_PrepareRequest, COOKIE_HandleResponse, COOKIE_Finish};

const API_Options COOKIE_OptionsApi = Options::Api(COOKIE_SetDefaults);

const HandlerEntryTable COOKIE_HandlerEntry = {
    COOKIE_GetHandlerInfo,
    COOKIE_FreeHandlerInfo,
    COOKIE_InitializeHandler,
    COOKIE_TerminateHandler,
};
