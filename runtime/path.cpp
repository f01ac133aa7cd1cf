// Small helpers on file paths.
#include "runtime/path.h"

#include <string.h>

namespace {

// Folds A to Z only, whatever the locale; bytes above 127 compare as they are.
int FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

}  // namespace

void PATH_TerminateDir(char *path) {
    if (path == nullptr) return;
    size_t n = strlen(path);
    // The length is tested first, since path[n - 1] would lie before the buffer for an empty path.
    if (n == 0 || path[n - 1] != '/') {
        path[n] = '/';
        path[n + 1] = '\0';
    }
}

void PATH_AddTrailingSlash(char *path) {
    if (path != nullptr && *path != '\0') PATH_TerminateDir(path);
}

void PATH_DirName(const char *path, char *out, size_t size) {
    if (out == nullptr || size == 0) return;
    out[0] = '\0';
    if (path == nullptr) return;
    const char *slash = strrchr(path, '/');
    if (slash == nullptr) return;
    size_t length = (size_t)(slash - path) + 1;
    // Leaves room for the terminator: "/usr/lib/x.so" with size 5 cuts the length from 9 to 4 and
    // gives "/usr".
    if (length >= size) length = size - 1;
    memcpy(out, path, length);
    out[length] = '\0';
}

int PATH_HasSuffix(const char *name, const char *suffix) {
    if (name == nullptr || suffix == nullptr) return 0;
    // Only the first 1023 characters of the name are looked at.
    size_t n = strnlen(name, 1023);
    const char *dot = nullptr;
    for (size_t i = 0; i < n; i++)
        if (name[i] == '.') dot = name + i;
    if (dot == nullptr) return 0;
    const char *end = name + n;
    const char *s = suffix;
    for (const char *p = dot; p < end; p++, s++) {
        if (*s == '\0' || FoldAscii((unsigned char)*p) != FoldAscii((unsigned char)*s)) return 0;
    }
    // The name ran out first if suffix text is left, as with "x.s" against ".so".
    return *s == '\0' ? 1 : 0;
}
