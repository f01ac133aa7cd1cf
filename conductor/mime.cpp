// MIME registries.
#include "conductor/mime.h"

#include <cstring>

#include "conductor/comptabl.h"
#include "include/api_ids.h"
#include "runtime/dict.h"
#include "runtime/mem.h"
#include "runtime/str.h"

namespace {

enum { KEY_MAX = 256 };

Dictionary *g_suffixes;  // ".html" -> "text/html"
Dictionary *g_types;     // "text/html" -> ViewerList (data)
Dictionary *g_external;  // "text/x-foo" -> ViewerRecord (data)
const MimeViewerFile *g_viewerFile;

// A lower-cased copy of a key; false when it does not fit.
bool LowerKey(char *out, const char *text) {
    if (!text) return false;
    size_t length = strlen(text);
    if (length >= KEY_MAX) return false;
    memcpy(out, text, length + 1);
    STR_ToLower(out);
    return true;
}

ViewerList *ListOf(const char *key) {
    uintptr_t data = 0;
    if (!g_types || DICT_Find(g_types, key, nullptr, &data) < 0) return nullptr;
    return reinterpret_cast<ViewerList *>(data);
}

// The type's list, made when the type is new; NULL when out of memory.
ViewerList *ListFor(const char *key) {
    if (ViewerList *list = ListOf(key)) return list;
    auto *list = static_cast<ViewerList *>(MEM_Calloc(1, sizeof(ViewerList)));
    if (!list) return nullptr;
    if (DICT_Add(g_types, key, nullptr, reinterpret_cast<uintptr_t>(list)) < 0) {
        MEM_Free(list);
        return nullptr;
    }
    return list;
}

// The value of the last "content-type" pair.
const char *ContentType(const HeaderPair *pairs, int count) {
    const char *type = nullptr;
    for (int i = 0; pairs && i < count; ++i)
        if (pairs[i].name && STR_CaseCompare(pairs[i].name, "content-type") == 0)
            type = pairs[i].value;
    return type;
}

const char *HandlerType(const HandlerInfo *info) {
    if (!info->criteria) return nullptr;
    if (info->criteria_form == CRITERIA_MEDIA) {
        auto media = static_cast<const MediaCriteria *>(info->criteria);
        return ContentType(media->headers, media->header_count);
    }
    if (info->criteria_form == CRITERIA_STREAM) {
        auto stream = static_cast<const StreamCriteria *>(info->criteria);
        return ContentType(stream->inputs, stream->input_count);
    }
    return nullptr;
}

void FreeAll(Dictionary *&dictionary) {
    DICT_Free(dictionary);
    dictionary = nullptr;
}

}  // namespace

void MIME_SetViewerFile(const MimeViewerFile *file) { g_viewerFile = file; }

int MIME_Initialize(void) {
    g_suffixes = DICT_New();
    g_types = DICT_New();
    g_external = DICT_New();
    if (!g_suffixes || !g_types || !g_external) {
        FreeAll(g_suffixes);
        FreeAll(g_types);
        FreeAll(g_external);
        return 0;
    }
    if (g_viewerFile && g_viewerFile->Load) g_viewerFile->Load();
    return 1;
}

void MIME_Terminate(void) {
    if (!g_suffixes || !g_types || !g_external) return;
    if (g_viewerFile && g_viewerFile->Save) g_viewerFile->Save();
    MIME_FreeViewerLists();
    FreeAll(g_suffixes);
    FreeAll(g_types);
    FreeAll(g_external);
}

int MIME_InsertViewer(uint32_t kind, ViewerList *list) {
    if (!list || list->count >= VIEWER_LIST_MAX) return RC_FAIL;
    int i = list->count;
    for (; i >= 1; --i) {
        if (kind < list->entries[i - 1].kind) break;
        list->entries[i] = list->entries[i - 1];
    }
    return i;
}

int MIME_RemoveViewerAt(ViewerList *list, int index) {
    if (!list || index < 0 || index >= list->count) return list ? list->count : 0;
    for (int i = index; i + 1 < list->count; ++i) list->entries[i] = list->entries[i + 1];
    --list->count;
    list->entries[list->count] = ViewerEntry{};
    return list->count;
}

ViewerEntry *MIME_FindViewerOfKind(ViewerList *list, uint32_t kind) {
    for (int i = 0; list && i < list->count; ++i)
        if (list->entries[i].kind == kind) return &list->entries[i];
    return nullptr;
}

int MIME_RegisterHandler(const HandlerInfo *info) {
    if (!info || !g_types) return 0;
    const char *type = HandlerType(info);
    char key[KEY_MAX];
    if (!type || !LowerKey(key, type)) return 1;
    ViewerList *list = ListFor(key);
    if (!list) return 0;
    int at =
        MIME_InsertViewer(info->iHandlerType == HANDLER_MEDIA ? VIEWER_MEDIA : VIEWER_STREAM, list);
    if (at < 0) return 1;  // a full list takes no more, silently
    list->entries[at] = ViewerEntry{
        info->iHandlerType == HANDLER_MEDIA ? VIEWER_MEDIA : VIEWER_STREAM, info, nullptr};
    ++list->count;
    return 1;
}

void MIME_RegisterSuffixes(const MediaCriteria *criteria) {
    if (!criteria) return;
    const char *type = ContentType(criteria->headers, criteria->header_count);
    if (!type) return;
    for (int i = 0; criteria->suffixes && i < criteria->suffix_count; ++i) {
        char suffix[17];
        memcpy(suffix, criteria->suffixes[i], 16);
        suffix[16] = '\0';
        MIME_SetSuffix(suffix, type);
    }
}

int MIME_RegisterHandlers(void) {
    HandlerIterator *it = nullptr;
    int result = 1;
    while (const HandlerInfo *info = COMPTABL_NextHandler(0, &it)) {
        if (info->iHandlerType == HANDLER_MEDIA && info->criteria_form == CRITERIA_MEDIA)
            MIME_RegisterSuffixes(static_cast<const MediaCriteria *>(info->criteria));
        if ((info->iHandlerType == HANDLER_MEDIA || info->iHandlerType == HANDLER_STREAM) &&
            MIME_RegisterHandler(info) == 0) {
            result = 0;
            break;
        }
    }
    COMPTABL_FreeIterator(it);
    return result;
}

int MIME_AddExternalViewer(const char *type, ViewerRecord *viewer) {
    char key[KEY_MAX];
    if (!g_types || !g_external || !LowerKey(key, type)) return 0;
    ViewerList *list = ListFor(key);
    if (!list) return 0;
    int at = MIME_InsertViewer(VIEWER_EXTERNAL, list);
    if (at < 0) return 0;
    list->entries[at] = ViewerEntry{VIEWER_EXTERNAL, nullptr, viewer};
    ++list->count;
    return DICT_Add(g_external, key, nullptr, reinterpret_cast<uintptr_t>(viewer)) < 0 ? 0 : 1;
}

void MIME_RemoveExternalViewer(const char *type, ViewerRecord *viewer) {
    char key[KEY_MAX];
    if (!LowerKey(key, type)) return;
    ViewerList *list = ListOf(key);
    if (!list) return;
    for (int i = 0; i < list->count; ++i) {
        if (list->entries[i].kind != VIEWER_EXTERNAL || list->entries[i].viewer != viewer) continue;
        if (MIME_RemoveViewerAt(list, i) == 0) {
            DICT_Remove(g_types, DICT_Find(g_types, key, nullptr, nullptr));
            MEM_Free(list);
        }
        return;
    }
}

int MIME_SetSuffix(char *suffix, const char *type) {
    if (!suffix || !type || !g_suffixes) return 1;
    STR_ToLower(suffix);
    const char *mapped = nullptr;
    int index = DICT_Find(g_suffixes, suffix, &mapped, nullptr);
    if (index >= 0) {
        if (mapped && STR_CaseCompare(mapped, type) == 0) return 1;
        DICT_Remove(g_suffixes, index);
    }
    DICT_Add(g_suffixes, suffix, type, 0);
    return 1;
}

const char *MIME_SuffixForType(const char *type) {
    if (!g_suffixes || !type) return nullptr;
    const char *last = nullptr;
    int count = DICT_Count(g_suffixes);
    for (int i = 0; i < count; ++i) {
        const char *suffix = nullptr, *mapped = nullptr;
        if (DICT_ItemAt(g_suffixes, i, &suffix, &mapped, nullptr) != 0 || !mapped) continue;
        if (STR_CaseCompare(mapped, type) != 0) continue;
        if (strlen(suffix) <= 4) return suffix;
        last = suffix;
    }
    return last;
}

int MIME_HasSuffix(const char *type, const char *suffix) {
    const char *mapped = MIME_TypeForSuffix(suffix);
    return mapped && type && STR_CaseCompare(mapped, type) == 0;
}

const char *MIME_TypeForSuffix(const char *suffix) {
    char key[KEY_MAX];
    if (!g_suffixes || !LowerKey(key, suffix)) return nullptr;
    const char *mapped = nullptr;
    return DICT_Find(g_suffixes, key, &mapped, nullptr) < 0 ? nullptr : mapped;
}

ViewerList *MIME_ViewersForType(const char *type) {
    char key[KEY_MAX];
    return LowerKey(key, type) ? ListOf(key) : nullptr;
}

void MIME_FreeViewerLists(void) {
    if (!g_types) return;
    int count = DICT_Count(g_types);
    for (int i = 0; i < count; ++i) {
        uintptr_t data = 0;
        if (DICT_ItemAt(g_types, i, nullptr, nullptr, &data) == 0) {
            MEM_Free(reinterpret_cast<ViewerList *>(data));
            DICT_SetData(g_types, i, 0);
        }
    }
}

int MIME_FreeExternalViewers(void (*free_record)(ViewerRecord *viewer)) {
    if (!g_external) return 0;
    int count = DICT_Count(g_external), freed = 0;
    for (int i = 0; i < count; ++i) {
        uintptr_t data = 0;
        if (DICT_ItemAt(g_external, i, nullptr, nullptr, &data) == 0 && data) {
            if (free_record) free_record(reinterpret_cast<ViewerRecord *>(data));
            DICT_SetData(g_external, i, 0);
            ++freed;
        }
    }
    return freed;
}
