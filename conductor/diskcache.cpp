// The disk cache store: the index in memory, the index file, purging,
// aliases, the Disk_Cache options, start-up and exit.
#include "conductor/diskcache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "conductor/errreport.h"
#include "conductor/prefs.h"
#include "conductor/safefile.h"
#include "include/api_ids.h"
#include "runtime/dict.h"
#include "runtime/dir.h"
#include "runtime/header.h"
#include "runtime/localfile.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/optlist.h"
#include "runtime/startlog.h"
#include "runtime/str.h"
#include "runtime/url.h"

namespace {

enum {
    TEXT_OPTION_MAX = 1024,
    LINE_MAX_READ = 4095,
    OPTION_LIST_TEXT = 255,
};

const char kIndexName[] = "main.ndx";
// Data files: "vo", six random characters, ".tmp"; the sweep knows them by
// this shape and touches nothing else.
const char kDataPrefix[] = "vo";
const char kDataSuffix[] = ".tmp";
const size_t kDataNameLength = 2 + 6 + 4;

// ---- options ----

struct Options {
    char mainCacheDir[TEXT_OPTION_MAX + 1];
    char mainIndexFile[TEXT_OPTION_MAX + 1];
    unsigned long kbSize;
    int fastImageCache;
    int clearOnExit;
    int neverPurgeHome;
    int verifyPolicy;
    int enable;
    char localCacheInfoFile[TEXT_OPTION_MAX + 1];
};
Options g_opt = {"main_cache_dir", "main.ndx", 5000, 0, 0, 0, 1, 1, ""};

struct Row {
    const char *name;
    const char *defaultValue;
    const char *description;
};
const Row kRows[] = {
    {"main_cache_dir", "main_cache_dir", "Location of the disk cache directory"},
    {"main_index_file", "main.ndx", "Name of disk cache index file"},
    {"main_cache_kb_size", "5000", "Max size of disk cache in kilo bytes"},
    {"fast_image_cache", "FALSE", "Whether to store images in display ready format or as raw data"},
    {"clear_main_cache_on_exit", "FALSE", "Clear disk cache on exit or not"},
    {"never_purge_home", "FALSE", "Never purge home page from disk cache"},
    {"dcache_verify_policy", "1",
     "How often to verify that the contents of disk cache are up to date"},
    {"enable_disk_cache", "TRUE", "Enable disk cache or not"},
    {"local_cache_info_file", "", "Local file to keep cache info"},
};

char *StringOption(const char *name) {
    if (STR_CaseCompare(name, "main_cache_dir") == 0) return g_opt.mainCacheDir;
    if (STR_CaseCompare(name, "main_index_file") == 0) return g_opt.mainIndexFile;
    if (STR_CaseCompare(name, "local_cache_info_file") == 0) return g_opt.localCacheInfoFile;
    return nullptr;
}

int *BoolOption(const char *name) {
    if (STR_CaseCompare(name, "fast_image_cache") == 0) return &g_opt.fastImageCache;
    if (STR_CaseCompare(name, "clear_main_cache_on_exit") == 0) return &g_opt.clearOnExit;
    if (STR_CaseCompare(name, "never_purge_home") == 0) return &g_opt.neverPurgeHome;
    if (STR_CaseCompare(name, "enable_disk_cache") == 0) return &g_opt.enable;
    return nullptr;
}

int DCACHE_SetOption(const char *name, const char *value) {
    if (!name) return RC_BAD_ARGUMENT;
    if (!value) value = "";
    if (char *text = StringOption(name)) {
        snprintf(text, TEXT_OPTION_MAX + 1, "%s", value);
    } else if (int *flag = BoolOption(name)) {
        *flag = STR_IsYes(value);
    } else if (STR_CaseCompare(name, "main_cache_kb_size") == 0) {
        g_opt.kbSize = strtoul(value, nullptr, 10);
    } else if (STR_CaseCompare(name, "dcache_verify_policy") == 0) {
        g_opt.verifyPolicy = atoi(value);
    } else {
        return RC_BAD_ARGUMENT;
    }
    return 1;
}

int DCACHE_SetOptions(const OptionList *list) {
    if (!list) return RC_BAD_ARGUMENT;
    for (int i = 0; i < list->count; ++i)
        DCACHE_SetOption(list->entries[i].name, list->entries[i].value);
    return 1;
}

int DCACHE_GetOptionLength(const char *name) {
    if (!name) return RC_FAIL;
    if (const char *text = StringOption(name)) return static_cast<int>(strlen(text)) + 1;
    if (BoolOption(name)) return 7;
    if (STR_CaseCompare(name, "main_cache_kb_size") == 0 ||
        STR_CaseCompare(name, "dcache_verify_policy") == 0)
        return 25;
    return RC_FAIL;
}

int DCACHE_GetOption(const char *name, char *buffer, int length) {
    if (!buffer || length <= 0) return RC_BAD_ARGUMENT;
    if (!name) return RC_FAIL;
    char text[32];
    const char *value;
    if (const char *string = StringOption(name)) {
        // At most `length` characters, terminated when room is left.
        STR_CopyN(buffer, string, static_cast<size_t>(length));
        return 1;
    } else if (int *flag = BoolOption(name)) {
        value = *flag ? "TRUE" : "FALSE";
    } else if (STR_CaseCompare(name, "main_cache_kb_size") == 0) {
        snprintf(text, sizeof text, "%lu", g_opt.kbSize);
        value = text;
    } else if (STR_CaseCompare(name, "dcache_verify_policy") == 0) {
        value = g_opt.verifyPolicy == 0 ? "0" : g_opt.verifyPolicy == 2 ? "2" : "1";
    } else {
        return RC_FAIL;
    }
    snprintf(buffer, static_cast<size_t>(length), "%s", value);
    return 1;
}

int DCACHE_SetDefaults(void) {
    for (const Row &row : kRows) DCACHE_SetOption(row.name, row.defaultValue);
    return 1;
}

int DCACHE_GetOptionList(OptionList **out) {
    if (!out) return RC_BAD_ARGUMENT;
    const int count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
    OptionList *list = OPTLIST_New(count);
    if (!list) return RC_LOW_MEMORY;
    for (int i = 0; i < count; ++i) {
        char value[OPTION_LIST_TEXT + 1] = "";
        DCACHE_GetOption(kRows[i].name, value, OPTION_LIST_TEXT);
        value[OPTION_LIST_TEXT] = '\0';
        if (OPTLIST_Set(list, i, kRows[i].name, value, kRows[i].description) != 1) {
            OPTLIST_Free(list);
            return RC_LOW_MEMORY;
        }
    }
    *out = list;
    return 1;
}

// ---- store state ----

struct DirectoryAlias {
    char *name;
    char *directory;
    DirectoryAlias *next;
};

struct UrlAlias {
    char *prefix;
    char *directory;
    UrlAlias *next;
};

Dictionary *g_index;
int64_t g_total;
bool g_started;
bool g_mainIndexRead;
int g_aliasCounter;
DirectoryAlias *g_dirAliases;
UrlAlias *g_urlAliases;

void ReportLowMemory() { ERR_Report(nullptr, MSG_NO_MEMORY, {}, {}); }

// An entry with a copy of its data file's path in one record. An index
// gains an entry for every document fetched, while the pages that fetch
// them come and go: the records are kept apart from the heap, where they
// would keep the pages a page freed from going back to the system.
CacheEntry *NewEntry(const char *path) {
    const size_t length = strlen(path);
    auto *entry = static_cast<CacheEntry *>(MEM_AllocLasting(sizeof(CacheEntry) + length + 1));
    if (!entry) return nullptr;
    entry->path = reinterpret_cast<char *>(entry + 1);
    memcpy(entry->path, path, length + 1);
    return entry;
}

void FreeEntry(CacheEntry *entry) { MEM_FreeLasting(entry); }

CacheEntry *EntryAt(int index) {
    uintptr_t data = 0;
    if (!g_index || DICT_ItemAt(g_index, index, nullptr, nullptr, &data) != 0) return nullptr;
    return reinterpret_cast<CacheEntry *>(data);
}

// Only files directly inside the cache directory are ever deleted: an
// index line naming any other file must not make the cache remove it.
bool InsideCacheDir(const char *path) {
    const char *dir = g_opt.mainCacheDir;
    size_t length = strlen(dir);
    if (!path || length == 0 || dir[length - 1] != '/' || strncmp(path, dir, length) != 0)
        return false;
    const char *name = path + length;
    return *name && !strchr(name, '/') && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

void DeleteDataFile(const char *path) {
    if (InsideCacheDir(path)) unlink(path);
}

void RemoveAt(int index) {
    CacheEntry *entry = EntryAt(index);
    if (!entry) return;
    if (entry->own) g_total -= entry->size;
    DeleteDataFile(entry->path);
    FreeEntry(entry);
    DICT_Remove(g_index, index);
}

// Drops the marked entries (files already deleted, totals already taken
// off) in one pass: the survivors move to a new index in their order.
void RemoveMarked(const std::vector<bool> &marked) {
    int count = DICT_Count(g_index);
    int removed = 0;
    for (int i = 0; i < count; ++i) removed += marked[i] ? 1 : 0;
    if (removed <= 1) {
        for (int i = count - 1; i >= 0; --i) {
            if (!marked[i]) continue;
            FreeEntry(EntryAt(i));
            DICT_Remove(g_index, i);
        }
        return;
    }
    Dictionary *kept = DICT_New();
    bool ok = kept != nullptr;
    for (int i = 0; ok && i < count; ++i) {
        if (marked[i]) continue;
        const char *url = nullptr;
        uintptr_t data = 0;
        DICT_ItemAt(g_index, i, &url, nullptr, &data);
        ok = DICT_Add(kept, url, nullptr, data) >= 0;
    }
    if (!ok) {
        // Short of memory: fall back to removing one by one.
        DICT_Free(kept);
        for (int i = count - 1; i >= 0; --i) {
            if (!marked[i]) continue;
            FreeEntry(EntryAt(i));
            DICT_Remove(g_index, i);
        }
        return;
    }
    for (int i = 0; i < count; ++i)
        if (marked[i]) FreeEntry(EntryAt(i));
    DICT_Free(g_index);
    g_index = kept;
}

void FreeAliases() {
    while (DirectoryAlias *alias = g_dirAliases) {
        g_dirAliases = alias->next;
        MEM_Free(alias->name);
        MEM_Free(alias->directory);
        MEM_Free(alias);
    }
    while (UrlAlias *alias = g_urlAliases) {
        g_urlAliases = alias->next;
        MEM_Free(alias->prefix);
        MEM_Free(alias->directory);
        MEM_Free(alias);
    }
}

void FreeIndex() {
    if (!g_index) return;
    int count = DICT_Count(g_index);
    for (int i = 0; i < count; ++i) FreeEntry(EntryAt(i));
    DICT_Free(g_index);
    g_index = nullptr;
}

bool PushDirectoryAlias(const char *name, const char *directory) {
    auto *alias = static_cast<DirectoryAlias *>(MEM_Calloc(1, sizeof(DirectoryAlias)));
    if (alias) {
        alias->name = STR_Dup(name);
        alias->directory = STR_Dup(directory);
    }
    if (!alias || !alias->name || !alias->directory) {
        if (alias) {
            MEM_Free(alias->name);
            MEM_Free(alias->directory);
            MEM_Free(alias);
        }
        ReportLowMemory();
        return false;
    }
    alias->next = g_dirAliases;
    g_dirAliases = alias;
    return true;
}

// The cache directory goes through the legacy preference so that the
// browser's own section shows it; the option is set directly as well.
void SetCacheDir(const char *value) {
    std::string copy(value);
    PREFS_SetLegacyOption(PREFS_VENDOR, PREFS_BROWSER, "Main_Cache_Dir", copy.c_str());
    DCACHE_SetOption("main_cache_dir", copy.c_str());
}

bool FirstUse() {
    if (g_mainIndexRead) return true;
    // A folder refused once stays refused for the run, said once.
    if (!g_index) return false;
    if (g_aliasCounter == 0) {
        if (!PushDirectoryAlias("$(EXEDIR)",
                                PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Root_Directory")))
            return false;
        g_aliasCounter = 1;
    }
    // No cache folder (the browser has no folder of the user's to put it
    // in) is no disk cache: never the installation nor the folder the
    // browser was started from. The check below says so.
    if (!g_opt.mainCacheDir[0]) {
        DCACHE_CheckDirectory(g_opt.mainCacheDir);
        FreeIndex();
        return false;
    }
    char *expanded = DCACHE_ExpandPath(g_opt.mainCacheDir);
    if (!expanded) return false;
    std::string dir(expanded);
    MEM_Free(expanded);
    SetCacheDir(dir.c_str());
    if (dir.empty() || dir.back() != '/') dir.push_back('/');
    SetCacheDir(dir.c_str());
    // A folder that cannot be used is not touched at all: no entry, no
    // index written, no leftovers swept. The disk cache is off.
    if (!DCACHE_CheckDirectory(g_opt.mainCacheDir)) {
        FreeIndex();
        return false;
    }
    const char *indexPath = DCACHE_IndexPath();
    if (*indexPath) {
        std::string path(indexPath);
        DCACHE_ReadIndex(path.c_str(), 1);
        g_mainIndexRead = true;
    }
    return true;
}

// Splits an index line into its fields (runs of tabs and spaces).
std::vector<std::string> Fields(const std::string &line) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        if (at >= line.size()) break;
        size_t end = line.find_first_of(" \t", at);
        if (end == std::string::npos) end = line.size();
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

// One line without its newline; *cut is set when it was longer than the
// reader takes (the rest of it is skipped).
bool ReadLine(FILE *fp, std::string &line, bool *cut) {
    line.clear();
    *cut = false;
    int c;
    bool any = false;
    while ((c = getc(fp)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line.size() < LINE_MAX_READ) line.push_back(static_cast<char>(c));
        else *cut = true;
    }
    return any;
}

// A field of the index file: no white space or control bytes, not empty.
bool Writable(const char *text) {
    if (!text || !*text) return false;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
        if (*p <= ' ' || *p == 0x7f) return false;
    return true;
}

// Whether a URL may be kept on disk: never with a password, which the
// index file would hold in the clear. Such a document is loaded anew.
bool Keepable(const char *url) {
    size_t from = 0, to = 0;
    return !URL_FindPassword(url, &from, &to);
}

// Whether the index file keeps an own entry: a blank or control byte
// would shift the fields of its line; one with a password (an index of an
// older run) is left out.
bool Indexable(const char *url, const CacheEntry *entry) {
    return Writable(url) && Keepable(url) && Writable(ATOM_ToString(entry->contentType)) &&
           Writable(entry->path);
}

void ClearFiles() {
    if (g_index) {
        for (int i = DICT_Count(g_index) - 1; i >= 0; --i) {
            CacheEntry *entry = EntryAt(i);
            if (!entry || !entry->own) continue;
            RemoveAt(i);
        }
    }
    const char *indexPath = DCACHE_IndexPath();
    if (*indexPath) unlink(indexPath);
}

bool FileHasData(const char *path) {
    struct stat info;
    // A pipe or a device named by an index would hold the start for good.
    int fd = LOCALFILE_Open(path, LOCALFILE_FILE, nullptr);
    if (fd < 0) return false;
    bool ok = fstat(fd, &info) == 0 && info.st_size > 0;
    close(fd);
    return ok;
}

}  // namespace

const API_Options DCACHE_Options = {
    DCACHE_SetOption,   DCACHE_SetOptions,    DCACHE_GetOptionLength, DCACHE_GetOption,
    DCACHE_SetDefaults, DCACHE_GetOptionList, OPTLIST_Free,
};

int DCACHE_IsEnabled(void) { return g_opt.enable ? 1 : 0; }

int DCACHE_VerifyPolicy(void) { return g_opt.verifyPolicy; }

int DCACHE_Start(void) {
    DCACHE_Initialize();
    return 1;
}

int DCACHE_Shutdown(void) {
    DCACHE_Terminate();
    return 1;
}

void DCACHE_Initialize(void) {
    if (g_started) return;
    g_started = true;
    g_total = 0;
    if (!g_opt.enable) return;
    g_index = DICT_New();
    if (!g_index) {
        ReportLowMemory();
        return;
    }
    DCACHE_AddDirectoryAlias(nullptr, nullptr);
    DCACHE_MakeRoom(0);
}

void DCACHE_Terminate(void) {
    if (!g_started || !g_opt.enable) return;
    if (!g_index) {
        // The folder was refused: nothing of it is the cache's.
    } else if (g_opt.clearOnExit) {
        ClearFiles();
    } else {
        DCACHE_WriteIndex();
        DCACHE_SweepOrphans();
    }
    FreeAliases();
    FreeIndex();
}

void DCACHE_ClearAll(void) {
    int remembered = g_opt.clearOnExit;
    PREFS_SetLegacyOption(PREFS_VENDOR, PREFS_BROWSER, "Clear_Main_Cache_On_Exit", "true");
    g_opt.clearOnExit = 1;
    DCACHE_Terminate();
    g_started = false;
    DCACHE_Initialize();
    PREFS_SetLegacyOption(PREFS_VENDOR, PREFS_BROWSER, "Clear_Main_Cache_On_Exit",
                          remembered ? "true" : "false");
    g_opt.clearOnExit = remembered;
}

int64_t DCACHE_GetTotalBytes(void) { return g_total; }

int DCACHE_EntryCount(void) { return g_index ? DICT_Count(g_index) : 0; }

CacheEntry *DCACHE_Lookup(const char *url, int *contentType, int64_t *size, char **path) {
    if (!g_index || !url) return nullptr;
    uintptr_t data = 0;
    int index = DICT_Find(g_index, url, nullptr, &data);
    if (index < 0) return nullptr;
    auto *entry = reinterpret_cast<CacheEntry *>(data);
    if (entry->own && entry->expiry != 0 && entry->expiry < time(nullptr)) {
        RemoveAt(index);
        return nullptr;
    }
    if (contentType) *contentType = entry->contentType;
    if (size) *size = entry->size;
    if (path) *path = STR_Dup(entry->path);
    return entry;
}

int DCACHE_Remove(const char *url) {
    if (!g_index) return 1;
    int index = url ? DICT_Find(g_index, url, nullptr, nullptr) : -1;
    if (index < 0) return 0;
    RemoveAt(index);
    return 1;
}

int DCACHE_MakeRoom(int64_t needed) {
    const int64_t limit = static_cast<int64_t>(g_opt.kbSize) * 1024;
    if (g_total + needed <= limit) return 1;
    // What is larger than the whole cache is not kept however much goes:
    // nothing goes for it.
    if (needed > limit) return 0;
    // Victims in purge order: lowest hit count, then earliest access, then
    // index order. Taking them from one sorted list removes exactly what
    // choosing the smallest again after each removal would.
    struct Candidate {
        uint32_t hits;
        time_t lastAccess;
        int index;
    };
    std::vector<Candidate> candidates;
    int count = DICT_Count(g_index);
    for (int i = 0; i < count; ++i) {
        CacheEntry *entry = EntryAt(i);
        if (entry && entry->own) candidates.push_back({entry->hits, entry->lastAccess, i});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        if (a.hits != b.hits) return a.hits < b.hits;
        if (a.lastAccess != b.lastAccess) return a.lastAccess < b.lastAccess;
        return a.index < b.index;
    });
    std::vector<bool> victim(count > 0 ? count : 0, false);
    size_t taken = 0;
    for (; taken < candidates.size() && g_total + needed > limit; ++taken) {
        CacheEntry *entry = EntryAt(candidates[taken].index);
        victim[candidates[taken].index] = true;
        g_total -= entry->size;
        DeleteDataFile(entry->path);
    }
    if (taken > 0) RemoveMarked(victim);
    return g_total + needed <= limit ? 1 : 0;
}

CacheEntry *DCACHE_NewEntry(const char *url, int contentType, int64_t expectedSize, int *fd) {
    if (fd) *fd = -1;
    if (!g_index || !url || g_opt.kbSize == 0 || !Keepable(url)) return nullptr;
    uintptr_t data = 0;
    if (DICT_Find(g_index, url, nullptr, &data) >= 0 && !reinterpret_cast<CacheEntry *>(data)->own)
        return nullptr;
    if (!DCACHE_MakeRoom(expectedSize)) return nullptr;
    const char *dir = g_opt.mainCacheDir;
    if (!*dir) return nullptr;
    std::string name(dir);
    if (name.back() != '/') name.push_back('/');
    name += kDataPrefix;
    name += "XXXXXX";
    name += kDataSuffix;
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    const int made = SAFEFILE_CreateUnique(path.data(), strlen(kDataSuffix));
    if (made < 0) return nullptr;
    CacheEntry *entry = NewEntry(path.data());
    if (!entry) {
        close(made);
        unlink(path.data());
        return nullptr;
    }
    if (fd) *fd = made;
    else close(made);
    entry->size = expectedSize;
    entry->contentType = contentType;
    entry->own = 1;
    return entry;
}

int DCACHE_CommitEntry(CacheEntry *entry, const char *url) {
    if (!entry) return 0;
    struct stat info;
    int fd = LOCALFILE_Open(entry->path, LOCALFILE_FILE, nullptr);
    bool ok = fd >= 0 && fstat(fd, &info) == 0 && info.st_size > 0;
    if (fd >= 0) close(fd);
    if (!ok || !g_index || !url) {
        DCACHE_DiscardEntry(entry);
        return 0;
    }
    // A document of no stated length that outgrew the whole cache is not
    // kept: entered, it would purge every other entry at the next look.
    if (info.st_size > static_cast<int64_t>(g_opt.kbSize) * 1024) {
        DCACHE_DiscardEntry(entry);
        return 0;
    }
    time_t now = time(nullptr);
    entry->size = info.st_size;
    entry->verified = 1;
    if (!entry->modified) entry->modified = now;
    if (!entry->lastAccess) entry->lastAccess = now;
    int old = DICT_Find(g_index, url, nullptr, nullptr);
    if (old >= 0) RemoveAt(old);
    if (DICT_Add(g_index, url, nullptr, reinterpret_cast<uintptr_t>(entry)) < 0) {
        ReportLowMemory();
        DCACHE_DiscardEntry(entry);
        return 0;
    }
    g_total += entry->size;
    return 1;
}

void DCACHE_DiscardEntry(CacheEntry *entry) {
    if (!entry) return;
    DeleteDataFile(entry->path);
    FreeEntry(entry);
}

void DCACHE_Touch(CacheEntry *entry) {
    if (!entry) return;
    ++entry->hits;
    entry->lastAccess = time(nullptr);
}

int DCACHE_HasEntry(const char *url) {
    if (!url || !*url) return 0;
    CacheEntry *entry = DCACHE_Lookup(url, nullptr, nullptr, nullptr);
    if (entry && !entry->own && FileHasData(entry->path)) return 1;
    char *mapped = DCACHE_MapAliasURL(url);
    if (!mapped) return 0;
    char *expanded = DCACHE_ExpandPath(mapped + strlen("file://"));
    int result = expanded && FileHasData(expanded) ? 1 : 0;
    MEM_Free(expanded);
    MEM_Free(mapped);
    return result;
}

int DCACHE_MarkInUse(HeaderList **headers) {
    if (!headers) return RC_BAD_ARGUMENT;
    return HDR_Add(headers, "X-Cache-In-Use", "yes", -1);
}

char *DCACHE_MapAliasURL(const char *url) {
    if (!url) return nullptr;
    for (UrlAlias *alias = g_urlAliases; alias; alias = alias->next) {
        size_t length = strlen(alias->prefix);
        if (strncmp(url, alias->prefix, length) != 0) continue;
        std::string mapped = std::string("file://") + alias->directory + (url + length);
        return STR_Dup(mapped.c_str());
    }
    return nullptr;
}

char *DCACHE_ExpandPath(const char *path) {
    if (!path) return nullptr;
    for (DirectoryAlias *alias = g_dirAliases; alias; alias = alias->next) {
        size_t length = strlen(alias->name);
        if (strncmp(path, alias->name, length) != 0) continue;
        std::string expanded = std::string(alias->directory) + (path + length);
        return STR_Dup(expanded.c_str());
    }
    return STR_Dup(path);
}

// An empty command (the preference's unset value, loaded with every other
// default before the cache's directory is known) must not start the cache.
int DCACHE_AddIndexPref(const char *value) {
    if (!value || !*value) return 0;
    if (g_opt.enable) DCACHE_Start();
    if (*value == '=') return 0;
    const char *equals = strchr(value, '=');
    if (!equals) return 1;
    std::string path(equals + 1);
    path = path.substr(0, path.find('='));
    if (!path.empty() && g_started && g_index) DCACHE_ReadIndex(path.c_str(), 0);
    return 1;
}

int DCACHE_AddAliasPref(const char *value) {
    if (!value || !*value) return 0;
    if (g_opt.enable) DCACHE_Start();
    if (*value == '=') return 0;
    const char *equals = strchr(value, '=');
    std::string name(value, equals ? static_cast<size_t>(equals - value) : strlen(value));
    if (!equals) return 1;
    std::string directory(equals + 1);
    directory = directory.substr(0, directory.find('='));
    if (!directory.empty())
        DCACHE_AddDirectoryAlias(("$(" + name + ")").c_str(), directory.c_str());
    return 1;
}

int DCACHE_AddDirectoryAlias(const char *name, const char *directory) {
    if (!g_opt.enable) return 0;
    if (!FirstUse()) return 0;
    if (!directory) return 0;
    char *expanded = DCACHE_ExpandPath(directory);
    if (!expanded) {
        ReportLowMemory();
        return 0;
    }
    char made[32];
    if (!name) {
        snprintf(made, sizeof made, "$(CDROM%d)", g_aliasCounter);
        name = made;
    }
    bool ok = PushDirectoryAlias(name, expanded);
    MEM_Free(expanded);
    if (!ok) return 0;
    ++g_aliasCounter;
    return 1;
}

int DCACHE_CheckDirectory(const char *path) {
    char copy[TEXT_OPTION_MAX + 1];
    // A cut name would make or use another folder: a path too long is none.
    if (snprintf(copy, sizeof copy, "%s", path ? path : "") >= int(sizeof copy)) copy[0] = '\0';
    size_t length = strlen(copy);
    if (length > 1 && copy[length - 1] == '/') copy[length - 1] = '\0';
    if (!copy[0]) {
        ERR_Report(nullptr, MSG_TWO_TEXTS, MSG_NO_DIRECTORY, ShownText());
        return 0;
    }
    struct stat info;
    MessageName failure = MSG_NONE;
    const char *reason = "";
    if (stat(copy, &info) != 0) {
        // The cache holds what the user browsed: private to the user.
        if (errno == ENOENT && mkdir(copy, 0700) == 0) {
            char line[TEXT_OPTION_MAX + 128];
            snprintf(line, sizeof line, MSG_GetString(MSG_CREATED), copy);
            MAIN_LogAppend(line);
            MAIN_LogAppend("\n");
            return 1;
        }
        failure = MSG_CACHE_NOT_MADE;
        reason = strerror(errno);
    } else {
        // Entry files in a folder another user owns or may write in could
        // be swapped for links or read by them: such a folder is not used.
        switch (SAFEFILE_CheckFolder(info)) {
        case SAFEFOLDER_OWN:
            if ((info.st_mode & S_IRWXU) == S_IRWXU) return 1;
            failure = MSG_CACHE_UNUSABLE;
            reason = strerror(EACCES);
            break;
        case SAFEFOLDER_NOT_FOLDER:
            failure = MSG_CACHE_UNUSABLE;
            reason = strerror(ENOTDIR);
            break;
        case SAFEFOLDER_OTHER_OWNER:
            failure = MSG_CACHE_OTHER_OWNER;
            break;
        case SAFEFOLDER_OPEN:
            failure = MSG_CACHE_OPEN_TO_OTHERS;
            break;
        }
    }
    ERR_Report(nullptr, failure, ShownText::Words(copy), ShownText::Words(reason));
    return 0;
}

const char *DCACHE_IndexPath(void) {
    static std::string path;
    path.clear();
    // No folder is no index: the bare name would land in the folder the
    // browser was started from.
    if (g_opt.kbSize != 0 && g_opt.mainCacheDir[0])
        path = std::string(g_opt.mainCacheDir) + kIndexName;
    return path.c_str();
}

int DCACHE_ReadIndex(const char *path, int own) {
    if (!g_index || !path) return 0;
    char *expanded = DCACHE_ExpandPath(path);
    if (!expanded) {
        ReportLowMemory();
        return 0;
    }
    std::string indexPath(expanded);
    MEM_Free(expanded);
    // Only a regular file: a pipe or a link to a device there would hold
    // the start before any window.
    FILE *fp = LOCALFILE_OpenQuietly(indexPath.c_str());
    if (!fp) return 0;
    struct stat indexInfo;
    const bool indexKnown = fstat(fileno(fp), &indexInfo) == 0;
    size_t slash = indexPath.rfind('/');
    std::string indexDir =
        slash == std::string::npos ? std::string() : indexPath.substr(0, slash + 1);
    std::string line;
    bool cut = false;
    while (ReadLine(fp, line, &cut)) {
        // A cut line, or one holding a NUL byte, would name a shorter URL or
        // path than it was written with.
        if (cut || line.find('\0') != std::string::npos) continue;
        std::vector<std::string> f = Fields(line);
        if (f.empty()) continue;
        if (f[0] == "R") {
            if (f.size() < 3) continue;
            auto *alias = static_cast<UrlAlias *>(MEM_Calloc(1, sizeof(UrlAlias)));
            if (alias) {
                alias->prefix = STR_Dup(f[1].c_str());
                alias->directory = STR_Dup(f[2].c_str());
            }
            if (!alias || !alias->prefix || !alias->directory) {
                if (alias) {
                    MEM_Free(alias->prefix);
                    MEM_Free(alias->directory);
                    MEM_Free(alias);
                }
                ReportLowMemory();
                continue;
            }
            alias->next = g_urlAliases;
            g_urlAliases = alias;
            continue;
        }
        if (f[0] != "F" || f.size() < 8) continue;
        char *dataPath = f[7].find('/') != std::string::npos ? DCACHE_ExpandPath(f[7].c_str())
                                                             : STR_Dup((indexDir + f[7]).c_str());
        CacheEntry *entry = dataPath ? NewEntry(dataPath) : nullptr;
        MEM_Free(dataPath);
        if (!entry) {
            ReportLowMemory();
            continue;
        }
        entry->size = strtoll(f[2].c_str(), nullptr, 10);
        entry->modified = static_cast<time_t>(strtoll(f[3].c_str(), nullptr, 10));
        entry->expiry = static_cast<time_t>(strtoll(f[4].c_str(), nullptr, 10));
        entry->lastAccess = static_cast<time_t>(strtoll(f[5].c_str(), nullptr, 10));
        entry->contentType = ATOM_FromString(f[6].c_str());
        entry->hits = f.size() > 8 ? static_cast<uint32_t>(strtoul(f[8].c_str(), nullptr, 10)) : 0;
        entry->reserved =
            f.size() > 9 ? static_cast<uint32_t>(strtoul(f[9].c_str(), nullptr, 10)) : 0;
        entry->own = own ? 1 : 0;
        if (own) {
            // A line naming the index itself as a document's copy (by any
            // spelling or link) is dropped: purging that entry would delete
            // the index.
            struct stat info;
            const bool found = stat(entry->path, &info) == 0;
            if (found ? info.st_size != entry->size ||
                            (indexKnown && info.st_dev == indexInfo.st_dev &&
                             info.st_ino == indexInfo.st_ino)
                      : errno == ENOENT) {
                FreeEntry(entry);
                continue;
            }
        }
        // A URL listed twice keeps its first line. An earlier run may have
        // written its host in another case: it is read as requests read it,
        // so that the entry is found instead of stored a second time.
        char *url = URL_StoredForm(f[1].c_str());
        const int added =
            url ? DICT_Add(g_index, url, nullptr, reinterpret_cast<uintptr_t>(entry)) : -1;
        MEM_Free(url);
        if (added < 0) {
            FreeEntry(entry);
            continue;
        }
        if (own) g_total += entry->size;
    }
    fclose(fp);
    return 1;
}

int DCACHE_WriteIndex(void) {
    const char *indexPath = DCACHE_IndexPath();
    if (!*indexPath || !g_index) return 0;
    std::string target(indexPath);
    SafeFile file;
    if (SAFEFILE_Open(&file, target.c_str(), nullptr) != 1) return 0;
    bool ok = true;
    int count = DICT_Count(g_index);
    for (int i = 0; ok && i < count; ++i) {
        const char *url = nullptr;
        uintptr_t data = 0;
        DICT_ItemAt(g_index, i, &url, nullptr, &data);
        auto *entry = reinterpret_cast<CacheEntry *>(data);
        if (!entry || !entry->own) continue;
        if (!Indexable(url, entry)) continue;
        const char *type = ATOM_ToString(entry->contentType);
        static const char kLine[] = "F\t%s\t%lu\t%lu\t%lu\t%lu\t%s\t%s\t%lu\t%lu\n";
        const unsigned long numbers[6] = {static_cast<unsigned long>(entry->size),
                                          static_cast<unsigned long>(entry->modified),
                                          static_cast<unsigned long>(entry->expiry),
                                          static_cast<unsigned long>(entry->lastAccess),
                                          static_cast<unsigned long>(entry->hits),
                                          static_cast<unsigned long>(entry->reserved)};
        // A line the reader would cut is left out rather than read back wrong.
        int length = snprintf(nullptr, 0, kLine, url, numbers[0], numbers[1], numbers[2],
                              numbers[3], type, entry->path, numbers[4], numbers[5]);
        if (length < 0 || length - 1 > LINE_MAX_READ) continue;
        ok = SAFEFILE_Printf(&file, kLine, url, numbers[0], numbers[1], numbers[2], numbers[3],
                             type, entry->path, numbers[4], numbers[5]) == 1;
    }
    if (!ok) {
        SAFEFILE_Abort(&file);
        return 0;
    }
    return SAFEFILE_Commit(&file) == 1 ? 1 : 0;
}

void DCACHE_SweepOrphans(void) {
    std::string dir(g_opt.mainCacheDir);
    if (dir.empty()) return;
    if (dir.back() != '/') dir.push_back('/');
    std::unordered_set<std::string> known;
    // Own entries the index file could not keep are orphans from now on.
    for (int i = 0, count = DCACHE_EntryCount(); i < count; ++i) {
        const char *url = nullptr;
        uintptr_t data = 0;
        DICT_ItemAt(g_index, i, &url, nullptr, &data);
        auto *entry = reinterpret_cast<CacheEntry *>(data);
        if (entry && (!entry->own || Indexable(url, entry))) known.insert(entry->path);
    }
    DirHandle *handle = DIR_Open(dir.c_str());
    if (!handle) return;
    DirEntry entry;
    size_t suffixLength = strlen(kDataSuffix);
    while (DIR_ReadEntry(handle, &entry) == 1) {
        size_t length = strlen(entry.name);
        if (entry.kind != DIR_KIND_FILE || length != kDataNameLength ||
            strncmp(entry.name, kDataPrefix, strlen(kDataPrefix)) != 0 ||
            strcmp(entry.name + length - suffixLength, kDataSuffix) != 0)
            continue;
        std::string full = dir + entry.name;
        struct stat info;
        // Never follow a link out of the directory.
        if (lstat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (!known.count(full)) unlink(full.c_str());
    }
    DIR_Close(handle);
}

void DCACHE_Reset(void) {
    FreeAliases();
    FreeIndex();
    g_started = false;
    g_mainIndexRead = false;
    g_aliasCounter = 0;
    g_total = 0;
    DCACHE_SetDefaults();
}
