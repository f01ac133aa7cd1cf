// The GIF and JPEG media handlers: their descriptions and set-up, which
// bind the data sinks to the image document and the image view. They live
// apart from the sinks, so that a program that only decodes (imagedecode)
// links without the view and the X toolkit.
#include "include/api_view.h"
#include "media/image/gif_stream.h"
#include "media/image/image_handler.h"
#include "media/image/image_view.h"
#include "media/image/jpeg_stream.h"
#include "runtime/handlerinfo.h"

// ---- What the image handlers share

int IMAGE_FillHandlerInfo(HandlerInfo *info, const char *name, const char *content_type,
                          const char *const *suffixes, int suffix_count, const void *stream) {
    if (!info) return RC_BAD_ARGUMENT;
    // Allocated before anything is written to `info`, so running out of memory here leaves the
    // description as it was.
    MediaCriteria *criteria = HINFO_NewMediaCriteria(content_type, suffixes, suffix_count);
    if (!criteria) return RC_LOW_MEMORY;

    // One slot for each of the four interfaces below; a fifth needs a larger array, since `count`
    // is not checked against its size.
    ApiEntry entries[4];
    int count = 0;
    entries[count++] = ApiEntry{API_ID_STREAM, stream};
    entries[count++] = ApiEntry{API_ID_DOCUMENT, &IMAGE_DocumentTable};
    entries[count++] = ApiEntry{API_ID_VIEW, &IVIEW_ViewTable};
    entries[count++] = ApiEntry{API_ID_OPTIONS, &IMAGE_OptionsTable};

    // Once this returns 1, `info` holds the criteria and IMAGE_FreeHandlerInfo frees them. Until
    // then they belong to this function, hence the free on failure.
    if (HINFO_SetHandler(info, HANDLER_MEDIA, CRITERIA_MEDIA, criteria, entries, count) != 1) {
        HINFO_FreeMediaCriteria(criteria);
        return RC_LOW_MEMORY;
    }
    info->flags = 3;
    // `__DATE__` is the day this source file was compiled, so rebuilding other files does not
    // change it.
    HINFO_FillIdentity(info, name, "Ostrel image viewer. All rights reserved.",
                       HandlerVersion{3, 0, 0, 0, 0, 1}, __DATE__);
    return 1;
}

int IMAGE_FreeHandlerInfo(HandlerInfo *info) {
    if (!info) return 1;
    // `criteria` is an untyped pointer; its form must be checked before the cast.
    if (info->criteria_form == CRITERIA_MEDIA)
        HINFO_FreeMediaCriteria(static_cast<MediaCriteria *>(info->criteria));
    info->criteria = nullptr;
    HINFO_FreeInterfaces(info);
    return 1;
}

// GIF and JPEG both forward here and no handler is passed on, so with both in use the same shared
// set-up runs twice.
int IMAGE_InitializeHandler(ServiceList services, int count) {
    IMAGE_SetViewHooks(IVIEW_Hooks());
    IMAGE_SetSystemServices(
        static_cast<const API_System *>(API_FindInList(services, count, API_ID_SYSTEM)));
    IMAGE_SetDefaults();
    return 1;
}

// ---- GIF

int GIF_GetHandlerInfo(int, HandlerInfo *info) {
    // Static, so the suffix pointers stay valid after the call. The count passed below must match
    // the array.
    static const char *const kSuffixes[] = {".gif"};
    return IMAGE_FillHandlerInfo(info, "GIF", "image/gif", kSuffixes, 1, &GIF_StreamTable);
}

int GIF_FreeHandlerInfo(int, HandlerInfo *info) { return IMAGE_FreeHandlerInfo(info); }

int GIF_InitializeHandler(int, void *, ServiceList services, int count) {
    return IMAGE_InitializeHandler(services, count);
}

// Nothing is torn down: the hooks and settings from set-up also serve the JPEG handler.
int GIF_TerminateHandler(int, int) { return 1; }

// Initialised by position, so the order must follow the members of HandlerEntryTable.
const HandlerEntryTable GIF_HandlerEntry = {
    GIF_GetHandlerInfo,
    GIF_FreeHandlerInfo,
    GIF_InitializeHandler,
    GIF_TerminateHandler,
};

// ---- JPEG

int JPEG_GetHandlerInfo(int, HandlerInfo *info) {
    static const char *const kSuffixes[] = {".jpg", ".jpeg"};
    return IMAGE_FillHandlerInfo(info, "JPEG", "image/jpeg", kSuffixes, 2, &JPEG_StreamTable);
}

int JPEG_FreeHandlerInfo(int, HandlerInfo *info) { return IMAGE_FreeHandlerInfo(info); }

int JPEG_InitializeHandler(int, void *, ServiceList services, int count) {
    return IMAGE_InitializeHandler(services, count);
}

int JPEG_TerminateHandler(int, int) { return 1; }

const HandlerEntryTable JPEG_HandlerEntry = {
    JPEG_GetHandlerInfo,
    JPEG_FreeHandlerInfo,
    JPEG_InitializeHandler,
    JPEG_TerminateHandler,
};
