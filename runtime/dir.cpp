/*
 * Scans a directory through opendir and readdir and adds the size and kind that stat gives for
 * each name. DIR_Open stores the path in the handle because readdir yields bare names, which
 * DIR_ReadEntry joins to it before calling stat. A handle from DIR_Open has to go back through
 * DIR_Close.
 */
#include "runtime/dir.h"

#include <string.h>

#include "runtime/mem.h"
#include "runtime/str.h"

DirHandle *DIR_Open(const char *path) {
    if (path == nullptr || strlen(path) >= DIR_PATH_MAX - 1) return nullptr;
    DIR *stream = opendir(path);
    if (stream == nullptr) return nullptr;
    DirHandle *handle = static_cast<DirHandle *>(MEM_Calloc(1, sizeof(DirHandle)));
    if (handle == nullptr) {
        closedir(stream);
        return nullptr;
    }
    handle->stream = stream;
    // The check above leaves at most 1022 characters, so the 1023 bytes written include the
    // terminator.
    strncpy(handle->path, path, DIR_PATH_MAX - 1);
    return handle;
}

int DIR_ReadEntry(DirHandle *handle, DirEntry *entry) {
    if (handle == nullptr || handle->stream == nullptr || entry == nullptr) return 0;
    struct dirent *found = readdir(handle->stream);
    if (found == nullptr) return 0;
    strncpy(entry->name, found->d_name, DIR_PATH_MAX - 1);
    entry->name[DIR_PATH_MAX - 1] = '\0';

    char path[DIR_PATH_MAX];
    // DIR_Open keeps paths below 1023 characters, so the '/' always fits.
    size_t n = strnlen(handle->path, sizeof path - 2);
    memcpy(path, handle->path, n);
    path[n] = '/';
    path[n + 1] = '\0';
    STR_AppendBounded(path, found->d_name, sizeof path);
    struct stat info;
    // stat follows symbolic links, hence the target's kind. A failure still returns 1, since 0
    // would end the caller's loop early.
    if (stat(path, &info) != 0) {
        entry->size = 0;
        entry->kind = DIR_KIND_OTHER;
        return 1;
    }
    entry->size = (int)info.st_size;
    if (S_ISDIR(info.st_mode)) entry->kind = DIR_KIND_DIRECTORY;
    else if (S_ISREG(info.st_mode)) entry->kind = DIR_KIND_FILE;
    else entry->kind = DIR_KIND_OTHER;
    return 1;
}

void DIR_Close(DirHandle *handle) {
    if (handle == nullptr) return;
    if (handle->stream != nullptr) closedir(handle->stream);
    MEM_Free(handle);
}

int DIR_Stat(const char *path, struct stat *info) {
    if (path == nullptr || info == nullptr) return -1;
    return stat(path, info);
}

int DIR_IsDirectory(const char *path) {
    struct stat info;
    // info is read only after the stat succeeded; a missing or NULL path gives 0.
    return DIR_Stat(path, &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}

int DIR_Stub(void) { return 0; }
