// The disk cache store: documents kept as data files in the cache
// directory, described by the index file "main.ndx" that survives between
// runs, purged by hit count then last access, with directory aliases
// ("$(NAME)" path prefixes) and URL-prefix aliases read from index files.
#pragma once

#include <cstdint>
#include <ctime>

#include "include/api_options.h"

struct HeaderList;

struct CacheEntry {
    int64_t size;     // bytes of the data file (expected while written)
    char *path;       // the data file
    int contentType;  // atom
    time_t modified;  // Last-Modified, or when it was stored
    time_t expiry;    // 0: none
    time_t lastAccess;
    int own;            // 1 main index (counted, purged, written back); 0 read-only
    uint32_t reserved;  // carried through the index file unchanged
    uint32_t hits;
    int verified;  // compared with the server in this run, or just stored
};

// The options of the Disk_Cache handlers (SetOption, SetOptions,
// GetOptionLength, GetOption, SetDefaults, GetOptionList, FreeOptionList).
extern const API_Options DCACHE_Options;
// enable_disk_cache.
int DCACHE_IsEnabled(void);
// dcache_verify_policy as set (the option text shows 0, 1 or 2 only).
int DCACHE_VerifyPolicy(void);

int DCACHE_Start(void);
int DCACHE_Shutdown(void);
void DCACHE_Initialize(void);
void DCACHE_Terminate(void);
// Empties the cache now: every own data file and the index file go.
void DCACHE_ClearAll(void);
int64_t DCACHE_GetTotalBytes(void);

// The entry of a URL (an own entry past its expiry is removed and not
// found); the content-type atom, the size and a copy of the data file's
// path (MEM_Free it) through the optional outs. NULL when none.
CacheEntry *DCACHE_Lookup(const char *url, int *contentType, int64_t *size, char **path);
// Removes a URL's entry and its data file: 1 (also without an index), 0
// when the URL has none.
int DCACHE_Remove(const char *url);
// A prepared entry with a fresh, empty data file (mode 0600) in the cache
// directory, not yet in the index; NULL when it must not or cannot be
// stored (no index, a read-only entry of the URL, no room). With `fd`, the
// data file stays open for writing and *fd is its descriptor (the caller
// closes it): the file the writer fills is the one made new here, never a
// link or file put in its place by name.
CacheEntry *DCACHE_NewEntry(const char *url, int contentType, int64_t expectedSize,
                            int *fd = nullptr);
// Enters a finished entry under the URL, replacing any older one: 1; 0
// when its data file is missing or empty (the entry is freed).
int DCACHE_CommitEntry(CacheEntry *entry, const char *url);
// Frees a prepared entry that will not be committed, with its data file.
void DCACHE_DiscardEntry(CacheEntry *entry);
void DCACHE_Touch(CacheEntry *entry);
// Purges down to the size limit with room for `needed` more bytes: 1, or
// 0 when no own entry is left to remove and there is still no room.
int DCACHE_MakeRoom(int64_t needed);
// 1 when the "dcache" URL handler can serve the URL itself (a read-only
// entry or a URL-prefix alias naming a non-empty file), else 0.
int DCACHE_HasEntry(const char *url);
// Adds "X-Cache-In-Use: yes" at the end; 1, -2 for a NULL pointer.
int DCACHE_MarkInUse(HeaderList **headers);
// "file://" and the local path of a URL under a URL-prefix alias (a new
// string), or NULL.
char *DCACHE_MapAliasURL(const char *url);
// A new copy of the path with a leading directory alias replaced.
char *DCACHE_ExpandPath(const char *path);
int DCACHE_AddIndexPref(const char *value);
int DCACHE_AddAliasPref(const char *value);
int DCACHE_AddDirectoryAlias(const char *name, const char *directory);
// Checks (and creates, mode 0700) the cache directory; 1, or 0 reported.
int DCACHE_CheckDirectory(const char *path);
// main_cache_dir + "main.ndx", or empty when the size limit is 0.
const char *DCACHE_IndexPath(void);
// Reads an index file: own (1) or read-only (0) entries; 1, 0 unreadable.
int DCACHE_ReadIndex(const char *path, int own);
// Writes the own entries to the index file; 1, 0.
int DCACHE_WriteIndex(void);
// Deletes the cache's own data files that no entry names.
void DCACHE_SweepOrphans(void);
// Number of entries in the index (0 without one).
int DCACHE_EntryCount(void);
// Forgets the whole store and its options, as at program start.
void DCACHE_Reset(void);
