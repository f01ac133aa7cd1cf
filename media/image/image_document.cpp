// The image document: decoded pixels shared by the views that show them,
// the decoder callbacks, and the settings of the three image handlers.
#include "media/image/image_document.h"

#include <cstdio>
#include <cstring>

#include "include/api_view.h"
#include "media/image/image_rows.h"
#include "runtime/handlerinfo.h"
#include "runtime/header.h"
#include "runtime/list.h"
#include "runtime/mem.h"
#include "runtime/optlist.h"
#include "runtime/str.h"
#include "runtime/url.h"

// ---- Settings and view hooks

static ImageSettings g_settings = {1, 1, nullptr, nullptr, nullptr, 0, 0, 16};
// The table starts all null, so this file tests each hook before calling it; a document can be
// built and destroyed with no view code attached.
static ImageViewHooks g_hooks = {};

// The caller gets the live record, not a copy, so a write through the pointer takes effect for
// every image handler at once.
ImageSettings *IMAGE_Settings(void) { return &g_settings; }

// Until a display is known the answer is false.
bool IMAGE_DisplayIs8Bit(void) { return g_settings.display && g_settings.display->depth == 8; }

// The table is copied by value, so the caller's own may be a local that goes out of scope. Null
// puts every hook back to null.
void IMAGE_SetViewHooks(const ImageViewHooks *hooks) {
    g_hooks = hooks ? *hooks : ImageViewHooks{};
}

const ImageViewHooks *IMAGE_GetViewHooks(void) { return &g_hooks; }

void IMAGE_SetSystemServices(const API_System *system) { g_settings.system = system; }

// ---- Events

static void IMAGE_SendEvent(ImageDocument *doc, int event) {
    // The list is only made by the first IMAGE_AddView, so a document without views has none to
    // walk.
    if (!doc->views || !g_hooks.Event) return;
    for (SList *node = doc->views->next; node;) {
        SList *next = node->next;  // a view may leave the list while told
        g_hooks.Event(reinterpret_cast<ImageView *>(node->value), doc, event);
        node = next;
    }
}

// ---- Decoder side

ImageDocObject *IMAGE_NewDocument(const char *url) {
    auto *doc = static_cast<ImageDocument *>(MEM_Calloc(1, sizeof(ImageDocument)));
    auto *object = static_cast<ImageDocObject *>(MEM_Calloc(1, sizeof(ImageDocObject)));
    // One of the two may have succeeded, so both are released and the caller never gets half a
    // document.
    if (!doc || !object) {
        MEM_Free(doc);
        MEM_Free(object);
        return nullptr;
    }
    doc->first_pass = 1;
    if (url) {
        // Never cut: links of the picture's map resolve against it.
        if (!URL_CopyWhole(doc->url, url)) doc->url[0] = '\0';
    }
    // Object and record point at each other; IMAGE_DocDestroy frees both together.
    object->Query = IMAGE_GetDocInterfaces;
    object->FreeList = HINFO_FreeApiList;
    object->document = doc;
    doc->object = object;
    return object;
}

ImageDocument *IMAGE_DocumentOf(void *object) {
    return object ? static_cast<ImageDocObject *>(object)->document : nullptr;
}

void IMAGE_SetSize(ImageDocument *doc, int width, int height) {
    if (!doc) return;
    doc->width = width;
    doc->height = height;
    // Sent after the fields are stored, so a view reading them in its handler sees the new size.
    IMAGE_SendEvent(doc, IMAGE_EVENT_SIZE);
}

// The document takes over rows, mask and colour map and frees them later, except for a map that is
// the display's own. IMAGE_FreePixels runs first and also clears rows_mapped and planes, so a
// decoder that uses either must set them after this call. Handing in a buffer the document already
// holds would leave it freed.
void IMAGE_SetPixels(ImageDocument *doc, uint8_t *rows, uint8_t *mask, XColor *colour_map,
                     int transparent, int depth, int flags) {
    if (!doc) return;
    IMAGE_FreePixels(doc);
    doc->rows = rows;
    doc->mask = mask;
    doc->colour_map = colour_map;
    doc->transparent = transparent;
    doc->depth = depth;
    doc->flags = flags;
    doc->state = IMAGE_STATE_DECODING;
    doc->tile_pixmap = 0;
    doc->tile_width = doc->tile_height = 0;
}

// The result points either into the document or at scratch, so it must not be freed, and in the
// scratch case it lasts only until the next row is made there. Without planes, row 2 of a picture
// 100 wide starts at byte 2 * 100 * 3 = 600.
const uint8_t *IMAGE_Row24(const ImageDocument *doc, int row, uint8_t *scratch) {
    if (!doc->planes.y) return doc->rows + size_t(row) * size_t(doc->width) * 3;
    JPEG_PlanesRow(doc->planes, row, scratch, false);
    return scratch;
}

size_t IMAGE_Row24Bytes(const ImageDocument *doc) {
    return size_t(doc->width) * 3 + JPEG_ROW_SLACK;
}

void IMAGE_NotifyRows(ImageDocument *doc) {
    if (!doc) return;
    IMAGE_SendEvent(doc, IMAGE_EVENT_ROWS);
}

void IMAGE_SetDecodeState(ImageDocument *doc, int state) {
    if (!doc) return;
    doc->state = state;
    if (state == IMAGE_STATE_EMPTY || state == IMAGE_STATE_FAILED) {
        // Must come before the size is zeroed, because IMAGE_FreePixels works out the freed amount
        // from width and height.
        IMAGE_FreePixels(doc);
        doc->width = doc->height = 0;
        // By now the rows are gone and the size is 0 x 0, so views told here can let go of the old
        // picture before they hear of the new state.
        IMAGE_SendEvent(doc, IMAGE_EVENT_SIZE);
        doc->colour_map = nullptr;
        doc->rows = nullptr;
        doc->depth = 0;
        doc->tile_pixmap = 0;
        doc->tile_width = doc->tile_height = 0;
        // No index is transparent; 0 would name a real colour.
        doc->transparent = -1;
    }
    IMAGE_SendEvent(doc, IMAGE_EVENT_STATE);
}

void IMAGE_ArmRefresh(ImageDocument *doc) {
    if (doc && doc->view && g_hooks.ArmRefresh) g_hooks.ArmRefresh(doc->view);
}

// ---- The document object and API_Document

int IMAGE_GetDocInterfaces(void *, ApiList **out) {
    return HINFO_NewApiList(API_ID_DOCUMENT, &IMAGE_DocumentTable, out);
}

int IMAGE_DocGetURL(void *object, const char **url) {
    ImageDocument *doc = IMAGE_DocumentOf(object);
    if (!doc) return RC_BAD_ARGUMENT;
    if (url) *url = doc->url;
    return 1;
}

// No field is ever supplied and the output is left unwritten; the result only tells a document
// (-1) from a null object (-2).
int IMAGE_DocGetField(void *object, const char **) { return IMAGE_DocumentOf(object) ? -1 : -2; }

// 0 is a valid answer, a document that no view shows; a null object gives an error code instead.
int IMAGE_DocCheck(void *object) {
    ImageDocument *doc = IMAGE_DocumentOf(object);
    return doc ? doc->view_count : RC_BAD_ARGUMENT;
}

int IMAGE_DocDestroy(void *object) {
    ImageDocument *doc = IMAGE_DocumentOf(object);
    if (!doc) return RC_FAIL;
    if (doc->views) {
        // Detach every view first, so that none of them releases the
        // document while it goes away.
        while (SLIST_Count(doc->views) > 0) {
            // The view is off the list before its hooks run, so an IMAGE_RemoveView made from a
            // hook finds nothing to remove, and each turn shortens the list.
            auto *view = reinterpret_cast<ImageView *>(SLIST_PopFirst(doc->views));
            if (g_hooks.Event) g_hooks.Event(view, doc, IMAGE_EVENT_DETACH);
            if (g_hooks.Destroy) g_hooks.Destroy(view);
        }
        SLIST_Free(doc->views);
        doc->views = nullptr;
    }
    doc->view_count = 0;
    doc->view = nullptr;
    // Called while the refresh strings and headers still exist, so the hook gets a whole document.
    if (g_hooks.FreeRefresh) g_hooks.FreeRefresh(doc);
    MEM_Free(doc->refresh_url);
    MEM_Free(doc->refresh_target);
    HDR_Free(doc->headers);
    IMAGE_FreePixels(doc);
    MEM_Free(doc);
    MEM_Free(object);
    return 0;
}

const API_Document IMAGE_DocumentTable = {
    IMAGE_DocGetURL,
    IMAGE_DocGetField,
    IMAGE_DocCheck,
    IMAGE_DocDestroy,
};

// ---- View side

int IMAGE_AddView(ImageDocument *doc, ImageView *view) {
    if (!doc || !view) return RC_FAIL;
    if (!doc->views && !(doc->views = SLIST_New())) return RC_FAIL;
    // Success is judged by the count: if it has not grown, no node was added and view_count must
    // stay in step with the list.
    const int before = SLIST_Count(doc->views);
    SLIST_InsertFirst(doc->views, reinterpret_cast<uintptr_t>(view));
    if (SLIST_Count(doc->views) == before) return RC_FAIL;
    ++doc->view_count;
    return 0;
}

// Returns the number of views left, so 0 tells the caller that the last one has gone. A view that
// is not on the list gives RC_FAIL and changes nothing.
int IMAGE_RemoveView(ImageDocument *doc, ImageView *view) {
    if (!doc || !doc->views || !SLIST_RemoveValue(doc->views, reinterpret_cast<uintptr_t>(view)))
        return RC_FAIL;
    if (doc->view_count > 0) --doc->view_count;
    // Otherwise IMAGE_ArmRefresh would pass a departed view to its hook.
    if (doc->view == view) doc->view = nullptr;
    return doc->view_count;
}

void IMAGE_FreePixels(ImageDocument *doc) {
    if (!doc) return;
    const XColor *display_map = g_settings.display ? g_settings.display->colors : nullptr;
    // The display's map is shared and only borrowed, so it is recognised by its address and left
    // alone.
    if (doc->colour_map != display_map) MEM_Free(doc->colour_map);
    doc->colour_map = nullptr;
    if (doc->tile_pixmap && g_hooks.FreePixmap) g_hooks.FreePixmap(doc->tile_pixmap);
    if (doc->shared_pixmap && g_hooks.FreePixmap) g_hooks.FreePixmap(doc->shared_pixmap);
    doc->tile_pixmap = 0;
    doc->shared_pixmap = 0;
    // Rows from the heap are noted, at a byte a pixel or more, so that a
    // page of many pictures going has the heap trimmed; a mapping of their
    // own goes straight back.
    if (doc->rows && !doc->rows_mapped && doc->width > 0 && doc->height > 0)
        MEM_NoteFreed(size_t(doc->width) * size_t(doc->height));
    MEM_Free(doc->mask);
    IMAGE_FreeRows(doc->rows, doc->rows_mapped);
    doc->mask = nullptr;
    doc->rows = nullptr;
    // The planes lie in the block just released, so they are cleared without a free of their own;
    // a y left set would send IMAGE_Row24 into freed memory.
    doc->planes = JpegPlanes{};
    doc->rows_mapped = 0;
    doc->final = 0;
    doc->rows_ready = 0;
    doc->rows_shown = 0;
}

// ---- Options

static int OPT_GetBool(int32_t value, char *buffer, int size) {
    const char *text = value ? "TRUE" : "FALSE";
    const size_t length = std::strlen(text);
    // Room is needed for the closing NUL too: 5 bytes for TRUE, 6 for FALSE. A negative size is
    // tested before the cast, which would turn it into a huge one. On failure the buffer is
    // untouched.
    if (!buffer || size < 0 || size_t(size) < length + 1) return RC_BAD_ARGUMENT;
    std::memcpy(buffer, text, length + 1);
    return 1;
}

static int IMAGE_GetDither(const char *, char *buffer, int size) {
    return OPT_GetBool(g_settings.dither_colors, buffer, size);
}
static int IMAGE_SetDither(const char *, const char *value) {
    g_settings.dither_colors = OPT_ParseBool(value);
    return 1;
}
static int IMAGE_GetProgressive(const char *, char *buffer, int size) {
    return OPT_GetBool(g_settings.progressive, buffer, size);
}
static int IMAGE_SetProgressive(const char *, const char *value) {
    g_settings.progressive = OPT_ParseBool(value);
    return 1;
}

// The row with the null name ends the table; IMAGE_GetOptionList counts up to it.
static const OptionRow kImageOptions[] = {
    {"Dither_Colors", "Dither Images", IMAGE_GetDither, IMAGE_SetDither},
    {"Progressive_Image_Display", "Display Images Progressively", IMAGE_GetProgressive,
     IMAGE_SetProgressive},
    {nullptr, nullptr, nullptr, nullptr},
};

static const OptionRow *IMAGE_FindOption(const char *name) {
    int index = OPT_FindRow(kImageOptions, name);
    return index < 0 ? nullptr : &kImageOptions[index];
}

// Unknown names are ignored and still answer 1. Setters never see a null value.
int IMAGE_SetOption(const char *name, const char *value) {
    const OptionRow *row = IMAGE_FindOption(name);
    if (row && row->set) row->set(name, value ? value : "");
    return 1;
}

int IMAGE_SetOptions(const OptionList *list) {
    if (list)
        for (int i = 0; i < list->count; ++i)
            IMAGE_SetOption(list->entries[i].name, list->entries[i].value);
    return 1;
}

// The value is fetched into a local buffer and measured without its NUL, so TRUE gives 4 and the
// caller needs 5 bytes to read it. Unknown names give 0.
int IMAGE_GetOptionLength(const char *name) {
    const OptionRow *row = IMAGE_FindOption(name);
    char buffer[256];
    if (!row || !row->get || row->get(name, buffer, sizeof buffer) != 1) return 0;
    return int(std::strlen(buffer));
}

int IMAGE_GetOption(const char *name, char *buffer, int size) {
    const OptionRow *row = IMAGE_FindOption(name);
    if (!row || !row->get) return 0;
    row->get(name, buffer, size);
    return 1;
}

int IMAGE_SetDefaults(void) {
    void *out = nullptr;
    // Cleared first, so that a query that fails leaves null and not a pointer from an earlier
    // call. IMAGE_SetSystemServices has to come before this for either to be found.
    g_settings.display = nullptr;
    g_settings.cube = nullptr;
    if (g_settings.system && g_settings.system->GetColorInfo) {
        if (g_settings.system->GetColorInfo(COLORINFO_DISPLAY, &out) == 1)
            g_settings.display = static_cast<SystemDisplayInfo *>(out);
        out = nullptr;
        if (g_settings.system->GetColorInfo(COLORINFO_DITHER_CUBE, &out) == 1)
            g_settings.cube = static_cast<SystemDitherCube *>(out);
    }
    g_settings.dither_colors = 1;
    g_settings.progressive = 1;
    // With no display the two colours keep their former values.
    if (g_settings.display) {
        g_settings.foreground = g_settings.display->foreground;
        g_settings.background = g_settings.display->background;
    }
    g_settings.scroll_bar_size = 16;
    return 1;
}

int IMAGE_GetOptionList(OptionList **out) {
    if (!out) return RC_BAD_ARGUMENT;
    *out = nullptr;
    int count = 0;
    while (kImageOptions[count].name) ++count;
    OptionList *list = OPTLIST_New(count);
    if (!list) return RC_LOW_MEMORY;
    for (int i = 0; i < count; ++i) {
        const OptionRow &row = kImageOptions[i];
        char value[256] = "";
        if (row.get) row.get(row.name, value, sizeof value);
        // A half-filled list is never handed out: it is freed whole, and the caller's pointer
        // stays null.
        if (OPTLIST_Set(list, i, row.name, value, row.description) != 1) {
            OPTLIST_Free(list);
            return RC_LOW_MEMORY;
        }
    }
    *out = list;
    return 1;
}

const API_Options IMAGE_OptionsTable = {
    IMAGE_SetOption,   IMAGE_SetOptions,    IMAGE_GetOptionLength, IMAGE_GetOption,
    IMAGE_SetDefaults, IMAGE_GetOptionList, OPTLIST_Free,
};

// ---- Focus guards

void VIEW_ReleaseHostFocus(void *view, void *host_context, const ViewHost *host, int *flag,
                           void (*hook)(void *view), int kind) {
    // The flag says whether the view holds the focus; when it is clear, neither the hook nor the
    // host is called. It is cleared before both, so a call back into this function from either one
    // returns at once.
    if (!flag || !*flag) return;
    *flag = 0;
    if (hook) hook(view);
    if (host && host->FocusHandOver) host->FocusHandOver(host_context, view, kind);
}

// The counterpart of VIEW_ReleaseHostFocus for when the host needs no handover: only the view's
// hook runs.
void VIEW_ClearHostFlag(void *view, int *flag, void (*hook)(void *view)) {
    if (!flag || !*flag) return;
    *flag = 0;
    if (hook) hook(view);
}
