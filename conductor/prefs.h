// The preference store: text values keyed by vendor, handler and key, the
// conductor's own option table (the browser preferences) with the legacy
// push into handler options, and the option-row helpers of media handlers.
#pragma once

#include <cstddef>

#include "include/api_options.h"
#include "runtime/optlist.h"

#define PREFS_VENDOR "Velmarch"
#define PREFS_BROWSER "Ostrel"

// One stored value; the store owns every text.
struct OptionValue {
    char *vendor;
    char *handler;
    char *key;
    char *value;  // NULL allowed
    int unsaved;  // set since the user's preferences file last agreed with the store
    int derived;  // last set by a browser preference that stands for it
};

// What the store calls in the shell's preferences files and colour parser
// and in the disk cache. Installed at start-up; missing slots do nothing.
struct PrefsServices {
    // Reads the system and the user's preferences files for one section
    // into the store; the reader's result.
    int (*ReadFiles)(const char *vendor, const char *handler, const API_Options *table);
    // Writes the store to the user's preferences file; the writer's result.
    int (*WriteFile)(void);
    // Stores the customised defaults of the browser's own section.
    int (*SetTableDefaults)(void);
    // Parses and stores a colour preference of the browser's own section.
    int (*SetColorPref)(const char *vendor, const char *handler, const char *key,
                        const char *value);
    // The program's use-default-colormap flag.
    void (*SetUseDefaultColormap)(int on);
    // Chooses the message language again after Accept_Language_Header.
    void (*ChooseLanguage)(void);
    // Disk_Cache and Disk_Cache_Alias are commands for the disk cache.
    void (*AddCacheIndex)(const char *value);
    void (*AddCacheAlias)(const char *value);
    // Sends DoCommand 13 to the views of every window after the
    // preferences changed.
    void (*NotifyViews)(void);
    // The disk cache's options, registered as (Velmarch, Disk_Cache).
    const API_Options *diskCacheOptions;
};
void PREFS_SetServices(const PrefsServices *services);

int PREFS_Initialize(void);
int PREFS_Terminate(void);
int PREFS_RegisterHandler(const char *vendor, const char *handler, const API_Options *table);
int PREFS_SetOption(const char *vendor, const char *handler, const char *key, const char *value);
int PREFS_SetLegacyOption(const char *vendor, const char *handler, const char *key,
                          const char *value);
int PREFS_LoadOptionList(const char *vendor, const char *handler, const OptionList *list);

// Typed getters. PREFS_GetString never answers NULL (the empty text when the
// value is missing); the text belongs to the store.
const char *PREFS_GetString(const char *vendor, const char *handler, const char *key);
int PREFS_GetBool(const char *vendor, const char *handler, const char *key);
int PREFS_GetInt(const char *vendor, const char *handler, const char *key);
long PREFS_GetLong(const char *vendor, const char *handler, const char *key);
double PREFS_GetDouble(const char *vendor, const char *handler, const char *key);
short PREFS_GetShort(const char *vendor, const char *handler, const char *key);

int PREFS_LoadConductorDefaults(void);
int COMPTABL_GetAllPrefs(void);
int PREFS_ReadConductorPrefs(void);
int PREFS_ReadFilesFor(const char *vendor, const char *handler, const API_Options *table);
int PREFS_ReadAllHandlerPrefs(void);
int PREFS_SaveFile(void);
// The store and the user's preferences file agree from here on (the files
// have been read, or the file written): only values set after this are
// written on the next save.
void PREFS_MarkSaved(void);
int PREFS_NotifyOptionsChanged(void);

// The stored values in the store's order (for the preferences file
// writer): the record at an index, or NULL past the end.
int PREFS_OptionCount(void);
const OptionValue *PREFS_OptionAt(int index);

// The conductor's API_Options over its table of browser preferences.
extern const API_Options CD_ConductorOptions;
