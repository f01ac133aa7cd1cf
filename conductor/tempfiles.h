// Temporary files: fresh private names in the run's temporary folder, and
// the registry of the files removed at exit.
#pragma once

#include <cstddef>
#include <cstdio>

// Where this run's temporary files go, handed down by the shell at start-up
// (the private folder, else the temporary folder the user set or TMPDIR);
// NULL or "" when the run may write nothing to disk. "/tmp" until set.
void TEMP_SetFolder(const char *folder);
// That folder, without a trailing '/'; "" when nothing may be written.
const char *TEMP_Folder(void);
// Makes a fresh, empty temporary file in TEMP_Folder named from the prefix
// (NULL for none), six random characters and the suffix, created
// exclusively with mode 0600, and writes its path into dest. 1, or -1
// (dest empty, errno says why) when there is no folder to write in, the
// path does not fit in size or the file cannot be created. The caller owns
// the file.
int TEMP_MakeName(char *dest, size_t size, const char *prefix, const char *suffix);
// An unnamed temporary file open for reading and writing (a print job's
// document), gone once closed: in TEMP_Folder, or in memory when the run
// may write nothing to disk. NULL (errno says why) when it cannot be had.
FILE *TEMP_OpenUnnamed(void);
// The registry of temporary files removed at exit.
int TEMP_Init(void);
int TEMP_Register(const char *path);
// Removes every registered file when Delete_Temp_Files_On_Exit is true,
// then frees the registry.
void TEMP_DeleteAll(void);
