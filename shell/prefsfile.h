// The preferences file: one option per line, "[vendor;handler] key=value ",
// read at start-up (old-form lines and legacy key names included) and
// written whole through a temporary file.
#ifndef OSTREL_SHELL_PREFSFILE_H
#define OSTREL_SHELL_PREFSFILE_H

#include "include/api_options.h"

struct PrefsServices;

// The largest preferences file read: a larger one is not read (the user
// is told) and never saved over.
enum { PREFSFILE_SIZE_MAX = 4 * 1024 * 1024 };

// The system file, then the user's file, for one section; then the disk
// cache starts when it is enabled. 1.
int PREFS_ReadFiles(const char *vendor, const char *handler, const API_Options *table);
// Reads one file's lines of the section into the store; 1 (also when the
// file does not exist).
int PREFS_ReadFile(const char *vendor, const char *handler, const API_Options *table,
                   const char *path);
// Maps a legacy key name, trims the value and stores it.
void PREFS_MapLegacyKey(const char *vendor, const char *handler, const char *key,
                        const char *value);
// Writes the whole store to the user's preferences file (Disk_Cache and
// Disk_Cache_Alias lines carried over from the old file). 1; -1 when the
// new file cannot be created or written (message 487 on standard error
// when it cannot be created; the old file stays as it was); -2 without a
// store.
int PREFS_WriteFile(void);
// The same into an explicit path (its "$$" file beside it).
int PREFS_WriteFileTo(const char *path);

// While held (from true until false), each file is read and checked once
// for all the sections read meanwhile, as the start-up reads every
// handler's: no one changes the files in those few milliseconds.
void PREFSFILE_HoldReads(bool hold);

// Fills the slots of the preference store's services that the shell's
// configuration, the disk cache and the windows' views answer; other
// slots stay as they are.
void PREFSFILE_FillServices(PrefsServices *services);

#endif
