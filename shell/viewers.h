// The external viewers: for every configured MIME type a record of its
// description, suffixes, encoding, viewer command and presentation, kept
// in the viewers file ("# Quostrel Viewers 2.0" and six lines per type).
#ifndef OSTREL_SHELL_VIEWERS_H
#define OSTREL_SHELL_VIEWERS_H

#include "conductor/mime.h"
#include "conductor/reqservices.h"

enum ViewerPresentation {
    VIEWER_PRESENT_VOID = 0,
    VIEWER_PRESENT_BUILTIN = 1,
    VIEWER_PRESENT_EXTERNAL = 2,
    VIEWER_PRESENT_SMART = 3,
    VIEWER_PRESENT_SAVE = 4,
    VIEWER_PRESENT_SAVELAUNCH = 5,
    VIEWER_PRESENT_UNKNOWN = 6,
};

enum {
    VIEWER_DESCRIPTION_MAX = 63,
    VIEWER_SUFFIXES_MAX = 255,
    VIEWER_APP_MAX = 1027,
    VIEWER_SMART_MAX = 527,
};

// Owned by the viewer table. Longer texts are cut to the capacities.
struct ViewerRecord {
    char description[VIEWER_DESCRIPTION_MAX + 1];
    int type;                                // atom of the MIME type
    char suffixes[VIEWER_SUFFIXES_MAX + 1];  // ".tiff .tif ": dot, extension, blank
    int suffixCount;
    int encoding;  // atom: "binary", "7bit", "8bit", ...
    char viewerApp[VIEWER_APP_MAX + 1];
    int presentation;  // ViewerPresentation
    int fixed;         // never set by the browser itself
    char smartFlags[VIEWER_SMART_MAX + 1];
};

// The defaults, the user's file merged over them; the result is saved by
// Viewers_savePending, which the start-up calls once the first window is
// up, since the write waits on the disk.
void Viewers_init(void);
// Saves the table when Viewers_init's result is not saved yet.
void Viewers_savePending(void);
void Viewers_addDefaults(void);
ViewerRecord *Viewers_add(const char *type, const char *description, const char *suffixes,
                          const char *encoding, const char *viewerApp, int fixed, int presentation);
// 0 when the user's file was read, -1 otherwise (the installation's file
// may have been read instead).
int Viewers_loadFile(void);
// The number of complete blocks merged, or -1 (file unreadable, or it
// ended while looking for the next block after an error).
int Viewers_load(const char *path);
// 1 added, 0 merged into the existing record, -1 refused.
int Viewers_merge(const ViewerRecord *record);
// Writes the whole table to Viewers_File (through a temporary file).
void Viewers_save(void);
// The same into an explicit path; 1, or -1 when it could not be written.
int Viewers_saveTo(const char *path);
ViewerRecord *Viewers_find(const char *type);
ViewerRecord *Viewers_findAtom(int type);
void Viewers_addSuffixes(ViewerRecord *record, const char *text);
int Viewers_countSuffixes(const char *list);
// 0, or -1 when absent or fixed. The record stays registered with the
// MIME registries until Viewers_free.
int Viewers_remove(const char *type);
void Viewers_free(void);
// Records in table order: the record at an index, NULL past the end.
ViewerRecord *Viewers_at(int index);

// What the MIME registries call to read and save the file.
extern const MimeViewerFile Viewers_MimeFile;
// What the request engine reads of a record: its command and presentation.
extern const ViewerAccess Viewers_Access;

#endif
