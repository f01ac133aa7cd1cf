// Directory scans: each entry comes back with its name, size and kind.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

enum { DIR_PATH_MAX = 1024 };

// Entry kinds.
enum { DIR_KIND_DIRECTORY = 1, DIR_KIND_FILE = 2, DIR_KIND_OTHER = 4 };

struct DirHandle {
    DIR *stream;
    char path[DIR_PATH_MAX];
};

struct DirEntry {
    char name[DIR_PATH_MAX];
    int size;  // bytes, from stat
    int kind;  // DIR_KIND_*: the target's kind for a symbolic link
};

// Opens a directory for scanning (paths of fewer than 1023 characters).
// NULL when it cannot be opened or memory runs out.
DirHandle *DIR_Open(const char *path);

// Fills the next entry ("." and ".." included, in the system's order): 1,
// or 0 at the end. An entry that cannot be examined (a dangling symbolic
// link, one removed meanwhile) comes back with size 0 and DIR_KIND_OTHER.
int DIR_ReadEntry(DirHandle *handle, DirEntry *entry);

// Closes the scan and frees the handle.
void DIR_Close(DirHandle *handle);

// The system's stat of the path: 0, or negative on failure.
int DIR_Stat(const char *path, struct stat *info);

// 1 when the path names a directory, else 0.
int DIR_IsDirectory(const char *path);

// 0.
int DIR_Stub(void);
