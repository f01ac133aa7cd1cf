// Small helpers on file paths held in caller buffers.
#ifndef OSTREL_RUNTIME_PATH_H
#define OSTREL_RUNTIME_PATH_H

#include <stddef.h>

// Appends "/" to a path that does not already end with one (an empty path
// becomes "/"). The caller's buffer must have room for one more character.
void PATH_TerminateDir(char *path);
// The same, but an empty path stays empty.
void PATH_AddTrailingSlash(char *path);

// The path up to and including its last "/" into out (cut to size); empty
// when there is none.
void PATH_DirName(const char *path, char *out, size_t size);

// 1 when the text from the last "." of the name (at most 1023 characters of
// it) equals the suffix without regard to case; 0 when the name has no ".".
int PATH_HasSuffix(const char *name, const char *suffix);

#endif
