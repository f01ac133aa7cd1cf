// Temporary files: fresh private names in "/tmp", and the registry of the
// files removed at exit.
#pragma once

#include <cstddef>

// Makes a fresh, empty temporary file in "/tmp" named from the prefix (NULL
// for none), six random characters and the suffix, created exclusively with
// mode 0600, and writes its path into dest. 1, or -1 (dest empty) when the
// path does not fit in size or the file cannot be created. The caller owns
// the file.
int TEMP_MakeName(char *dest, size_t size, const char *prefix, const char *suffix);
// The registry of temporary files removed at exit.
int TEMP_Init(void);
int TEMP_Register(const char *path);
// Removes every registered file when Delete_Temp_Files_On_Exit is true,
// then frees the registry.
void TEMP_DeleteAll(void);
