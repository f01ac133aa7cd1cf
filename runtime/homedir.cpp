// SYS_GetHomeDir (declared in runtime/str.h) stands alone: the password
// lookup it falls back on cannot be linked into a static program without a
// warning, and a program that never asks for the home (html2text) then
// links none of it.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "include/api_ids.h"
#include "runtime/str.h"

namespace {

// The program's decision, once made; a HOME it could not use is never read
// again behind its back.
bool g_decided = false;
char g_folder[4096];

}  // namespace

void SYS_SetHomeDir(const char *folder) {
    g_decided = true;
    g_folder[0] = '\0';
    // A folder that does not fit is none: cut, it would name another.
    if (folder && std::strlen(folder) < sizeof g_folder) std::strcpy(g_folder, folder);
}

int SYS_GetHomeDir(char *dst, size_t size) {
    if (!dst || size == 0) return RC_BAD_ARGUMENT;
    dst[0] = '\0';
    if (g_decided && !g_folder[0]) return RC_FAIL;
    const char *home = g_decided ? g_folder : getenv("HOME");
    if (!home) {
        struct passwd *pw = getpwuid(getuid());
        home = (pw && pw->pw_dir) ? pw->pw_dir : ".";
    }
    // A cut home would name another folder: a home that does not fit with
    // its "/" is refused whole.
    const size_t length = std::strlen(home);
    if (length + 2 > size) return RC_FAIL;
    std::memcpy(dst, home, length);
    dst[length] = '/';
    dst[length + 1] = '\0';
    return 1;
}
