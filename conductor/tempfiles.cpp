// Temporary files: private names in the run's temporary folder and the
// registry removed at exit.
#include "conductor/tempfiles.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conductor/prefs.h"
#include "include/api_ids.h"
#include "runtime/dict.h"

namespace {

Dictionary *g_tempFiles;
std::string g_folder = "/tmp";

}  // namespace

void TEMP_SetFolder(const char *folder) {
    g_folder = folder ? folder : "";
    while (g_folder.size() > 1 && g_folder.back() == '/') g_folder.pop_back();
}

const char *TEMP_Folder(void) { return g_folder.c_str(); }

int TEMP_MakeName(char *dest, size_t size, const char *prefix, const char *suffix) {
    if (!dest || size == 0) return RC_FAIL;
    dest[0] = '\0';
    if (!prefix) prefix = "";
    if (!suffix) suffix = "";
    // No separator may sneak a directory into the name.
    if (strchr(prefix, '/') || strchr(suffix, '/')) {
        errno = EINVAL;
        return RC_FAIL;
    }
    // A run that may write nothing to disk makes no temporary file either.
    if (g_folder.empty()) {
        errno = EROFS;
        return RC_FAIL;
    }
    const char *separator = g_folder == "/" ? "" : "/";
    int needed =
        snprintf(dest, size, "%s%s%sXXXXXX%s", g_folder.c_str(), separator, prefix, suffix);
    if (needed < 0 || static_cast<size_t>(needed) >= size) {
        dest[0] = '\0';
        errno = ENAMETOOLONG;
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

FILE *TEMP_OpenUnnamed(void) {
    int fd;
    if (g_folder.empty()) {
        fd = memfd_create("ostrel-temp", MFD_CLOEXEC);
    } else {
        fd = open(g_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // A file system without unnamed files: a fresh name, gone at once.
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
            std::string name = g_folder + (g_folder == "/" ? "" : "/") + "ostrel-XXXXXX";
            fd = mkostemp(name.data(), O_CLOEXEC);
            if (fd >= 0) unlink(name.c_str());
        }
    }
    if (fd < 0) return nullptr;
    FILE *file = fdopen(fd, "w+");
    if (!file) {
        const int why = errno;
        close(fd);
        errno = why;
    }
    return file;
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
