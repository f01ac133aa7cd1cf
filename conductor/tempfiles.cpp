// Temporary files: private names in "/tmp" and the registry removed at exit.
#include "conductor/tempfiles.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conductor/prefs.h"
#include "include/api_ids.h"
#include "runtime/dict.h"

namespace {

Dictionary *g_tempFiles;

}  // namespace

int TEMP_MakeName(char *dest, size_t size, const char *prefix, const char *suffix) {
    if (!dest || size == 0) return RC_FAIL;
    dest[0] = '\0';
    if (!prefix) prefix = "";
    if (!suffix) suffix = "";
    // No separator may sneak a directory into the name.
    if (strchr(prefix, '/') || strchr(suffix, '/')) return RC_FAIL;
    int needed = snprintf(dest, size, "/tmp/%sXXXXXX%s", prefix, suffix);
    if (needed < 0 || static_cast<size_t>(needed) >= size) {
        dest[0] = '\0';
        return RC_FAIL;
    }
    // mkstemps creates the file with O_EXCL and mode 0600, so nobody can
    // plant a link or a file of theirs under the name between choice and use.
    int fd = mkstemps(dest, static_cast<int>(strlen(suffix)));
    if (fd < 0) {
        dest[0] = '\0';
        return RC_FAIL;
    }
    close(fd);
    return 1;
}

int TEMP_Init(void) {
    if (!g_tempFiles) g_tempFiles = DICT_New();
    return g_tempFiles ? 1 : RC_LOW_MEMORY;
}

int TEMP_Register(const char *path) {
    if (!path || !*path) return RC_BAD_ARGUMENT;
    if (!g_tempFiles && TEMP_Init() != 1) return RC_LOW_MEMORY;
    return DICT_FindOrAdd(g_tempFiles, path, nullptr, 0) < 0 ? -3 : 1;
}

void TEMP_DeleteAll(void) {
    if (!g_tempFiles) return;
    if (PREFS_GetBool(PREFS_VENDOR, PREFS_BROWSER, "Delete_Temp_Files_On_Exit")) {
        int count = DICT_Count(g_tempFiles);
        for (int i = 0; i < count; ++i) {
            const char *path = nullptr;
            if (DICT_ItemAt(g_tempFiles, i, &path, nullptr, nullptr) == 0 && path) unlink(path);
        }
    }
    DICT_Free(g_tempFiles);
    g_tempFiles = nullptr;
}
