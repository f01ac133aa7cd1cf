// Configuration: the path helpers that turn preferences into file names
// and URLs, and the start-up sources of the preference store (built-in
// defaults, application resources, environment, customised defaults),
// colour preferences and the default files.
#ifndef OSTREL_SHELL_CONFIG_H
#define OSTREL_SHELL_CONFIG_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

enum { CONFIG_PATH_MAX = 1024 };  // path results are cut at 1023 characters

// Each takes a buffer of at least CONFIG_PATH_MAX bytes, or, given NULL,
// answers a static buffer of its own overwritten by the next call.
// NULL for a NULL or empty name, or a leading tilde without a slash; the
// name itself when absolute; "~/x" under Home_Directory; else under
// Prefs_Directory (CONFIG_FromHome: Home_Directory). NULL too, rather than a
// cut path, when the result would not fit, and when the folder it goes
// under is empty (no home).
const char *CONFIG_FromPrefs(const char *name);
const char *CONFIG_FromHome(const char *name);
// Root_Directory (or the working directory), "/help/", the name; empty
// when neither directory can be had.
char *CONFIG_HelpFile(char *buffer, const char *name);
// The home page and the first document as URLs (empty for no home page,
// and empty rather than cut when the URL does not fit).
char *CONFIG_HomeURL(char *buffer);
char *CONFIG_InitialURL(char *buffer);
// The same for the preference "Home_URL" or "Initial", whole: a load given
// it refuses one longer than a URL may be with the URL field's message.
std::string CONFIG_WholeURL(const char *key);
char *CONFIG_ComponentDirectory(char *buffer);
char *CONFIG_PrefsDirectory(char *buffer);
// HOTLIST_HotlistFile and HOTLIST_HistoryFile live beside the lists they name
// (conductor/hotlist.h, conductor/history.h).

// A colour resource as the colormap holds it.
struct ConfigColor {
    int set;  // 0: the resource gave no colour
    unsigned short red, green, blue;
    unsigned long pixel;
};

// What the command line and the application resources give the built-in
// defaults. Texts may be NULL (not set).
struct ConfigResources {
    int useDefaultColormap;  // command-line flags
    int dither;
    const char *initialURL;  // "-url" / "-file"
    int delayImageLoads;
    const char *httpProxy, *gopherProxy, *ftpProxy, *newsProxy;
    const char *homeDocument;
    const char *tmpDirectory;
    int documentCacheSize, imageCacheSize, visitationHorizon, historyExpireDays;
    int defaultWidth, defaultHeight, scrollbarSize, anchorStyle;
    ConfigColor activeAnchorColor, foreground, windowBackgroundColor, anchorColor,
        visitedAnchorColor;
};

// Tells the user once, in the active window and on standard error, when
// HOME could not be used (too long, empty, relative, or not a folder) and
// the browser runs on its defaults, or when it cannot be written; nothing
// when HOME was usable and writable.
void CONFIG_ReportUnusableHome(void);
// True when this run has no folder to write the user's files in: HOME is
// usable but cannot be written, or it is unusable and no private folder
// could be made. Cookies, history and pages are then kept in memory only,
// and the disk cache is off.
bool CONFIG_NoFolderToWrite(void);
// The private folder that holds this run's files when HOME cannot be used
// ("" when there is none); it is removed at exit (atexit), or at once by
// CONFIG_RemovePrivateFolder for an exit that skips the atexit handlers.
const char *CONFIG_PrivateFolder(void);
void CONFIG_RemovePrivateFolder(void);
// Where this run's temporary files go (a copy for View Source, a file
// handed to a viewer): the private folder when there is one; none ("")
// when HOME cannot be used and no private folder could be made, for
// nothing is written to disk then; else User_Temp_Directory, or TMPDIR,
// or "/tmp".
std::string CONFIG_TempFolder(void);

// Start-up step 3: identity, built-in values, resources and environment,
// in that order. NULL: gathered from the command line and the application
// resources (CONFIG_GatherResources).
void PREFS_SetBuiltinDefaults(const ConfigResources *resources);
// The command-line flags and the application resources read at start-up,
// colours as the colormap holds them (unset before the display is up).
void CONFIG_GatherResources(ConfigResources *out);
// Home_Directory, User_Name and, when unset, Prefs_Directory. The folder of
// the user's own files is decided here, once, for every file path (and for
// the cookie jar through SYS_SetHomeDir): HOME when it names a folder by a
// full path that fits, else the private folder above.
void PREFS_InitUserIdentity(void);
void PREFS_ImportEnvironment(void);
// The installation a browser started without OSTREL_HOME reads: the start
// folder when it holds the home page, else the first of `roots` that does,
// else the start folder.
std::string CONFIG_FindRoot(const std::string &start, const std::vector<std::string> &roots);
// The installations a program may belong to, in the order they are tried:
// the share folder beside the program's own bin folder, the build tree's
// and the install prefix's.
std::vector<std::string> CONFIG_InstalledRoots(void);
// The 26 customised defaults; 1.
int PREFS_SetTableDefaults(void);
// Copies the installation's hotlist and history into place when the user
// has none. Only a regular file of at most CONFIG_DEFAULT_FILE_MAX bytes is
// copied; anything else is skipped, said on standard error at once and in
// a window by CONFIG_ReportSkippedDefaults, together with the settings and
// lists that were there but could not be read (LOCALFILE_TakeNotes).
enum { CONFIG_DEFAULT_FILE_MAX = 4 * 1024 * 1024 };
void PREFS_CopyDefaultFiles(void);
// The same in two steps, so that a first start shows its window before it
// writes: PREFS_PlanDefaultCopies checks the installation's files and says
// what it skips; until PREFS_CopyPlannedDefaults copies them (where the
// user's file is still missing), CONFIG_ListToLoad gives the installation's
// file for a list the user has none of, else the user's.
void PREFS_PlanDefaultCopies(void);
std::string CONFIG_ListToLoad(const char *key);
void PREFS_CopyPlannedDefaults(void);
void CONFIG_ReportSkippedDefaults(void);
// Removes what saves of browsers that were killed left unfinished, as the
// user's record of them names it (SAFEFILE_RemoveAllLeftovers), and their
// private folders that hold the record of their making; each is said on
// standard error and with the skipped defaults.
void CONFIG_RemoveLeftovers(void);

// Parses a colour ("r,g,b" decimal or 16-bit components, 16- or 8-bit hex
// with or without "#"), stores it as "#rrrrggggbbbb" and, for the
// browser's own section, passes it to the HTML and TEXT handlers. A value
// that does not parse is stored unchanged. 1, or the store's error.
int PREFS_SetColorPref(const char *vendor, const char *handler, const char *key, const char *value);
// The colour is allocated at the display's depth; Window_BgColor also
// becomes the default document background.
// The browser's own colours, for its own drawing: highlight, background,
// anchor, visited anchor, text. 0 when the key is none of them or unset.
int PREFS_GetBrowserColor(const char *key, unsigned short *red, unsigned short *green,
                          unsigned short *blue, unsigned long *pixel);

#endif
