// MIME registries: file suffix to type, and the viewers (external viewers,
// media handlers, stream handlers) that take each type.
#pragma once

#include <cstdint>

#include "include/handler.h"

struct ViewerRecord;
struct Dictionary;

enum ViewerKind : uint32_t {
    VIEWER_STREAM = 0,
    VIEWER_MEDIA = 1,
    VIEWER_EXTERNAL = 2,
};

enum { VIEWER_LIST_MAX = 5 };

struct ViewerEntry {
    uint32_t kind;               // ViewerKind
    const HandlerInfo *handler;  // kinds 0 and 1
    ViewerRecord *viewer;        // kind 2; owned by the viewers list
};

// Sorted by kind, highest first; the most recent of one kind first.
struct ViewerList {
    int count;
    ViewerEntry entries[VIEWER_LIST_MAX];
};

// The viewers file is read when the registries are made and saved when
// they go; the shell installs the two operations.
struct MimeViewerFile {
    void (*Load)(void);
    void (*Save)(void);
};
void MIME_SetViewerFile(const MimeViewerFile *file);

int MIME_Initialize(void);
void MIME_Terminate(void);
int MIME_RegisterHandlers(void);
int MIME_RegisterHandler(const HandlerInfo *info);
void MIME_RegisterSuffixes(const MediaCriteria *criteria);
int MIME_AddExternalViewer(const char *type, ViewerRecord *viewer);
void MIME_RemoveExternalViewer(const char *type, ViewerRecord *viewer);
int MIME_SetSuffix(char *suffix, const char *type);
int MIME_InsertViewer(uint32_t kind, ViewerList *list);
int MIME_RemoveViewerAt(ViewerList *list, int index);
ViewerEntry *MIME_FindViewerOfKind(ViewerList *list, uint32_t kind);
const char *MIME_SuffixForType(const char *type);
int MIME_HasSuffix(const char *type, const char *suffix);
void MIME_FreeViewerLists(void);
// Frees every record of the external viewer registry with `free_record`;
// answers how many.
int MIME_FreeExternalViewers(void (*free_record)(ViewerRecord *viewer));

// Look-ups for the request engine.
// The type mapped to a suffix (".html"; any case); NULL when none.
const char *MIME_TypeForSuffix(const char *suffix);
// The viewers of a type (any case); NULL when none.
ViewerList *MIME_ViewersForType(const char *type);
