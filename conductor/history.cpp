// The global history list and its HTML file.
#include "conductor/history.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "conductor/hotlist.h"
#include "conductor/prefs.h"
#include "conductor/safefile.h"
#include "conductor/window.h"
#include "include/api_ids.h"
#include "runtime/dict.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/savemerge.h"
#include "runtime/str.h"
#include "runtime/url.h"

namespace {

enum {
    PATH_BUFFER = 1024,
    SECONDS_PER_DAY = 86400,
    // A page may set its title hundreds of times while it loads: the file
    // is written at most once in this time, and at exit.
    SAVE_INTERVAL_MS = 1000,
};

Dictionary *g_history;
void (*g_changed)(void);
// Items before this index are in newest-first order; those after it were
// recorded since, in the order of recording.
int g_ordered;

// The history keeps and compares every URL as it is shown: its host read
// the one way (a file an earlier run wrote with "Example.COM" still marks
// links to example.com visited), never its password, and without its
// fragment: a visit is to a page, whichever place of it was shown, and an
// entry an older run wrote with one is the same page's.
char *PageShown(const char *raw) {
    char *shown = URL_ShownForm(raw);
    if (!shown) return nullptr;
    const Url read(shown);
    if (read.HasFragment()) shown[read.Record().fragment_at.from - 1] = '\0';
    return shown;
}

struct Kept {
    char *url;
    explicit Kept(const char *raw) : url(PageShown(raw)) {}
    ~Kept() { MEM_Free(url); }
    Kept(const Kept &) = delete;
    Kept &operator=(const Kept &) = delete;
};

int LoadAnchor(void *, const char *title, const char *url, const char *name) {
    // A name that is not a number reads as visit time 0; a URL met twice
    // keeps its first (newest) entry and the rest of the file still loads.
    unsigned long when = name ? strtoul(name, nullptr, 10) : 0;
    Kept kept(url);
    if (kept.url) DICT_Add(g_history, kept.url, title, static_cast<uintptr_t>(when));
    return 1;
}

int64_t g_lastSave = INT64_MIN / 2;  // when the file was last written
bool g_unsaved;                      // a change since then
// Freed at exit after its last save: a visit a closing document still
// tells may not write a list of that visit alone over the whole file.
bool g_closed;

// Milliseconds until a change may be written; 0 now.
int64_t Wait() {
    const int64_t wait = g_lastSave + SAVE_INTERVAL_MS - STR_NowMilliseconds();
    return wait > 0 ? wait : 0;
}

// Milliseconds until the idle loop may write a change. While a window loads,
// changes (a page naming itself again and again) wait for the interval and
// make one write; once nothing loads, the last of them goes at once, so that
// the write neither lands in the next page's load nor waits for a kill.
int64_t IdleWait() { return PLAN_AnyLoading() ? Wait() : 0; }

// A change is written at once when the file has not been written for the
// interval; else by the idle loop (GHIST_SaveIfDue).
void SaveSoon() {
    g_unsaved = true;
    if (!g_closed && Wait() == 0) GHIST_Save();
}

void Changed() {
    SaveSoon();
    if (g_changed) g_changed();
}

}  // namespace

namespace {

// ---- Two browsers on one history file --------------------------------------------------

// One entry as the file writes it: title and visit time.
struct Visit {
    std::string title;
    uintptr_t when;
};
using Visits = std::map<std::string, Visit>;

// What the history file held when this run last read or wrote it; a save
// merges only what another browser changed since.
Visits g_base;
// Which file that was: while the name still leads to that very file, no
// other browser has written it.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    struct timespec modified = {0, 0};
    bool Same(const Identity &o) const {
        return size >= 0 && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};
Identity g_synced;
// Entries the user removed in this run: URL, when.
std::map<std::string, time_t> g_removed;
void (*g_merged)(void);

Identity IdentityOf(const char *path) {
    Identity identity;
    struct stat info;
    if (stat(path, &info) == 0) identity = {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    return identity;
}

Visits HeldVisits() {
    Visits visits;
    const int count = g_history ? DICT_Count(g_history) : 0;
    for (int i = 0; i < count; ++i) {
        const char *url = nullptr, *title = nullptr;
        uintptr_t when = 0;
        DICT_ItemAt(g_history, i, &url, &title, &when);
        if (url) visits.emplace(url, Visit{title ? title : "", when});
    }
    return visits;
}

// A file's anchor as the loading reads it; a URL met twice keeps its
// first (newest) entry.
int DiskAnchor(void *user, const char *title, const char *url, const char *name) {
    Kept kept(url);
    if (kept.url)
        static_cast<Visits *>(user)->emplace(
            kept.url, Visit{title ? title : "", uintptr_t(name ? strtoul(name, nullptr, 10) : 0)});
    return 1;
}

SaveMergeRecord Record(const Visits &visits, const std::string &url) {
    SaveMergeRecord record;
    auto it = visits.find(url);
    if (it != visits.end())
        record = {true, it->second.title + "\n" + std::to_string(it->second.when),
                  int64_t(it->second.when)};
    return record;
}

// Takes into the list what another browser changed in the history file
// since this run last read or wrote it: its new visits and titles, and
// the entries it removed; a visit wins over an older one of the same URL
// and over a removal made before it.
void MergeFile(const char *path) {
    const Identity now = IdentityOf(path);
    if (now.Same(g_synced)) return;
    // A file that is not there or cannot be read says nothing of what the
    // other browser wants gone: this run's list is written as it is.
    Visits disk;
    if (HOTLIST_ParseFile(path, DiskAnchor, &disk) < 0) return;
    GHIST_Sort();
    struct Row {
        std::string url;
        Visit visit;
    };
    std::vector<Row> rows;
    std::set<std::string> held;
    bool changed = false;
    const int count = DICT_Count(g_history);
    for (int i = 0; i < count; ++i) {
        const char *url = nullptr, *title = nullptr;
        uintptr_t when = 0;
        DICT_ItemAt(g_history, i, &url, &title, &when);
        if (!url) continue;
        held.insert(url);
        const SaveMergeRecord mine = {
            true, std::string(title ? title : "") + "\n" + std::to_string(when), int64_t(when)};
        SaveMergeRecord theirs = Record(disk, url);
        if (!theirs.present) theirs.when = now.modified.tv_sec;  // gone by that write at the latest
        if (SAVEMERGE_Choose(Record(g_base, url), mine, theirs) == SAVEMERGE_MINE) {
            rows.push_back({url, {title ? title : "", when}});
            continue;
        }
        changed = true;
        if (theirs.present) rows.push_back({url, disk.at(url)});
    }
    for (const auto &[url, visit] : disk) {
        if (held.count(url)) continue;
        SaveMergeRecord gone;
        auto removed = g_removed.find(url);
        if (removed != g_removed.end()) gone.when = removed->second;
        if (SAVEMERGE_Choose(Record(g_base, url), gone, Record(disk, url)) != SAVEMERGE_THEIRS)
            continue;
        changed = true;
        rows.push_back({url, visit});
    }
    if (!changed) return;
    // Newest first; of one time, the entries this run held keep their order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row &a, const Row &b) { return a.visit.when > b.visit.when; });
    Dictionary *merged = DICT_New();
    bool ok = merged != nullptr;
    for (const Row &row : rows)
        ok = ok && DICT_Add(merged, row.url.c_str(), row.visit.title.c_str(), row.visit.when) >= 0;
    if (!ok) {
        DICT_Free(merged);  // out of memory: this run's list is written as it is
        return;
    }
    DICT_Free(g_history);
    g_history = merged;
    g_ordered = DICT_Count(g_history);
    if (g_merged) g_merged();
}

}  // namespace

void GHIST_Load(void) {
    char path[PATH_BUFFER];
    GHIST_LoadFrom(HOTLIST_HistoryFile(path));
}

void GHIST_LoadFrom(const char *path) {
    GHIST_Free();
    g_closed = false;
    g_history = DICT_New();
    if (!g_history) return;
    if (path[0]) HOTLIST_ParseFile(path, LoadAnchor, nullptr);
    g_ordered = DICT_Count(g_history);  // the file lists the newest first
    // Entries read from another file (the installation's) are this run's
    // own to add to the history file.
    char own[PATH_BUFFER];
    if (path[0] && strcmp(path, HOTLIST_HistoryFile(own)) == 0) {
        g_base = HeldVisits();
        g_synced = IdentityOf(path);
    }
}

namespace {

// Writes the list newest first, as GHIST_WriteFile says; the entries
// written go to `written` when given.
int WriteVisits(const char *path, int days, Visits *written) {
    SafeFile file;
    if (SAFEFILE_OpenUserFile(&file, path) != 1) return RC_FAIL;
    bool ok = SAFEFILE_Puts(&file, MSG_GetString(MSG_HISTORY_TITLE)) == 1 &&
              SAFEFILE_Puts(&file, MSG_GetString(MSG_HISTORY_HEADING)) == 1;
    if (g_history && days != 0) {
        GHIST_Sort();
        time_t now = time(nullptr);
        int count = DICT_Count(g_history);
        for (int i = 0; ok && i < count; ++i) {
            const char *url = nullptr, *title = nullptr;
            uintptr_t data = 0;
            DICT_ItemAt(g_history, i, &url, &title, &data);
            time_t when = static_cast<time_t>(data);
            // A visit whose time the file did not hold (0) has no known age:
            // dropped, an entry the user had would go at the next write.
            if (days > 0 && when != 0 && (now - when) / SECONDS_PER_DAY > days) continue;
            char *u = HOTLIST_Escape(url);
            char *t = HOTLIST_Escape(title ? title : "");
            ok = u && t &&
                 SAFEFILE_Printf(&file, "<a href=\"%s\" name=\"%lu\">%s</a><p>\n", u,
                                 static_cast<unsigned long>(data), t) == 1;
            MEM_Free(u);
            MEM_Free(t);
            if (ok && written) written->emplace(url, Visit{title ? title : "", data});
        }
    }
    if (!ok) {
        SAFEFILE_Abort(&file);
        return RC_FAIL;
    }
    return SAFEFILE_Commit(&file) == 1 ? 0 : RC_FAIL;
}

}  // namespace

int GHIST_Save(void) {
    // A history not read (the start-up had not come to it) or already freed
    // is not written: the user's file would be emptied.
    if (!g_history) return 0;
    g_lastSave = STR_NowMilliseconds();
    g_unsaved = false;
    char path[PATH_BUFFER];
    HOTLIST_HistoryFile(path);
    const int days = PREFS_GetInt(PREFS_VENDOR, PREFS_BROWSER, "History_Expire_Days");
    if (!path[0]) return WriteVisits(path, days, nullptr);
    // Another browser on this home saves the same file: under its lock the
    // file is read again and what that browser changed is kept.
    const int lock = SAVEMERGE_Lock(path, SAVEMERGE_LOCK_WAIT_MS);
    if (lock < 0) {
        static std::set<std::string> told;
        if (told.insert(path).second)
            fprintf(stderr, "%s\n", SAVEMERGE_NoLockText(path, errno).c_str());
    }
    MergeFile(path);
    Visits written;
    const int rc = WriteVisits(path, days, &written);
    if (rc == 0) {
        g_base.swap(written);
        g_synced = IdentityOf(path);
    }
    SAVEMERGE_Unlock(lock);
    return rc;
}

int GHIST_WriteFile(const char *path, int days) { return WriteVisits(path, days, nullptr); }

namespace {

// What the history shows for a visit: its title without leading blanks,
// else its URL.
const char *ShownTitle(const char *url, const char *title) {
    if (title) title += strspn(title, " \t\r\n\f\v");
    return title && *title ? title : url;
}

}  // namespace

int GHIST_AddVisit(const char *raw, const char *title, time_t when) {
    if (!raw || !*raw) return RC_FAIL;
    Kept kept(raw);
    const char *url = kept.url;
    if (!url) return RC_FAIL;
    if (!g_history && !(g_history = DICT_New())) return RC_FAIL;
    title = ShownTitle(url, title);
    int old = DICT_Find(g_history, url, nullptr, nullptr);
    if (old >= 0 && DICT_Remove(g_history, old) == 0 && old < g_ordered) --g_ordered;
    int index = DICT_Add(g_history, url, title, static_cast<uintptr_t>(when));
    Changed();
    return index;
}

int GHIST_SetTitle(const char *raw, const char *title) {
    if (!g_history || !raw) return RC_FAIL;
    Kept kept(raw);
    const char *url = kept.url;
    if (!url) return RC_FAIL;
    title = ShownTitle(url, title);
    const char *oldTitle = nullptr;
    const int index = DICT_Find(g_history, url, &oldTitle, nullptr);
    if (index < 0) return RC_FAIL;
    if (oldTitle && strcmp(oldTitle, title) == 0) return index;
    if (DICT_SetValue(g_history, index, title) < 0) return RC_FAIL;
    Changed();
    return index;
}

int GHIST_DeleteItem(int index) {
    const char *url = nullptr;
    if (!g_history || DICT_ItemAt(g_history, index, &url, nullptr, nullptr) < 0 || !url)
        return RC_FAIL;
    // Kept out of the file that another browser still lists it in.
    const std::string removed = url;
    if (DICT_Remove(g_history, index) != 0) return RC_FAIL;
    g_removed[removed] = time(nullptr);
    if (index < g_ordered) --g_ordered;
    return 0;
}

// Visits within one second share a time: of those, the one recorded last
// is the newest and must come first.
void GHIST_Sort(void) {
    if (!g_history) return;
    const int count = DICT_Count(g_history);
    struct Entry {
        std::string url, title;
        uintptr_t when;
    };
    std::vector<Entry> entries;
    entries.reserve(count);
    for (int i = count - 1; i >= g_ordered; --i) {
        const char *url = nullptr, *title = nullptr;
        uintptr_t when = 0;
        DICT_ItemAt(g_history, i, &url, &title, &when);
        entries.push_back({url ? url : "", title ? title : "", when});
    }
    for (int i = 0; i < g_ordered && i < count; ++i) {
        const char *url = nullptr, *title = nullptr;
        uintptr_t when = 0;
        DICT_ItemAt(g_history, i, &url, &title, &when);
        entries.push_back({url ? url : "", title ? title : "", when});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.when > b.when; });
    Dictionary *sorted = DICT_New();
    bool ok = sorted != nullptr;
    for (const Entry &e : entries)
        ok = ok && DICT_Add(sorted, e.url.c_str(), e.title.c_str(), e.when) >= 0;
    if (!ok) {
        DICT_Free(sorted);
        DICT_SortByData(g_history);  // ordered by time still, ties as they fall
    } else {
        DICT_Free(g_history);
        g_history = sorted;
    }
    g_ordered = DICT_Count(g_history);
}

void GHIST_Free(void) {
    DICT_Free(g_history);
    g_history = nullptr;
    g_ordered = 0;
    g_base.clear();
    g_synced = Identity();
    g_removed.clear();
    // What was not saved goes with the list, and nothing is written until
    // the next load.
    g_unsaved = false;
    g_closed = true;
}

Dictionary *GHIST_GetDictionary(void) { return g_history; }

int GHIST_IsVisited(const char *raw) { return GHIST_FindVisit(raw, nullptr); }

int GHIST_FindVisit(const char *raw, uintptr_t *when) {
    if (!g_history || !raw) return 0;
    Kept kept(raw);
    return kept.url && DICT_Find(g_history, kept.url, nullptr, when) >= 0 ? 1 : 0;
}

char *HOTLIST_HistoryFile(char *buffer) { return HOTLIST_ListFile(buffer, "Global_History_File"); }

void GHIST_SetChangedHook(void (*changed)(void)) { g_changed = changed; }

void GHIST_SetMergedHook(void (*merged)(void)) { g_merged = merged; }

int GHIST_SaveIfDue(void) {
    if (!g_unsaved || g_closed || IdleWait() > 0) return 0;
    GHIST_Save();
    return 1;
}

int64_t GHIST_SaveDeadline(void) { return g_unsaved && !g_closed ? IdleWait() : -1; }
