// The image document shared by the GIF, JPEG and XBM handlers: the decoded
// pixels, the views that show them, the decoder callbacks and the image
// settings common to all three handlers.
#pragma once

#include <cstddef>
#include <cstdint>

#include <X11/Intrinsic.h>

#include "include/api_document.h"
#include "include/api_options.h"
#include "include/api_system.h"
#include "include/handler.h"
#include "media/image/jpeg_planes.h"

struct HeaderList;
struct ImageView;
struct SList;
struct ImageDocument;
struct API_View;
struct ViewHost;

// Document states.
enum {
    IMAGE_STATE_FAILED = -1,
    IMAGE_STATE_EMPTY = 0,
    IMAGE_STATE_COMPLETE = 1,
    IMAGE_STATE_STOPPED = 2,
    IMAGE_STATE_DECODING = 3,
};

// Events a document sends to its views.
enum {
    IMAGE_EVENT_ROWS = 0,
    IMAGE_EVENT_SIZE = 1,
    IMAGE_EVENT_DETACH = 2,
    IMAGE_EVENT_RELEASE = 3,
    IMAGE_EVENT_STATE = 4,
};

// Pixel-format flags given by the decoders.
enum {
    IMAGE_FLAGS_GIF = 0,
    IMAGE_FLAGS_XBM = 16,
    IMAGE_FLAGS_CUBE = 32,    // JPEG quantised onto the display's cube
    IMAGE_FLAGS_MAPPED = 64,  // indexes into the document's map, or 24-bit colour
    IMAGE_FLAGS_PRINT = 128,
};

// Files may claim any size; images above this many pixels are refused
// before anything is allocated.
constexpr size_t IMAGE_MAX_PIXELS = size_t(1) << 27;

// True when width x height is a size the decoders accept.
inline bool IMAGE_SizeAcceptable(long width, long height) {
    return width > 0 && height > 0 && size_t(width) * size_t(height) <= IMAGE_MAX_PIXELS;
}

// A document object: the form every document object has. Word 0 is Query.
struct ImageDocObject {
    int (*Query)(void *object, ApiList **out);
    int (*FreeList)(ApiList *list);
    ImageDocument *document;
};

struct ImageDocument {
    ImageView *view;  // most recent view; its refresh timer is re-armed at the end
    ImageDocObject *object;
    int32_t width, height;
    int32_t state;
    int32_t flags;
    char url[1024];
    int32_t rows_ready;  // last row decoded in the current pass
    int32_t rows_shown;  // rows ready at the previous notification
    int32_t pass;
    int32_t previous_pass;
    int32_t first_pass;
    int32_t final;  // the data ended well and the last rows are in
    SList *views;
    int32_t view_count;
    int32_t scroll_limit_x, scroll_limit_y;
    XColor *colour_map;  // 256 entries (2 for bitmaps), or the display's own
    uint8_t *rows;
    size_t rows_mapped;  // the rows' own mapping (IMAGE_AllocRows); 0: from the heap
    // With `y` set, a 24-bit picture kept as a JPEG's planes, which lie in
    // the block `rows` points to; read its rows through IMAGE_Row24.
    JpegPlanes planes;
    int32_t colour_count;  // 0 means 256
    int32_t depth;         // 1, 8 or 24
    uint8_t *mask;         // 1 bit per pixel, set = opaque; NULL without transparency
    int32_t transparent;
    Pixmap shared_pixmap;
    Pixmap tile_pixmap;
    int32_t tile_width, tile_height;
    HeaderList *headers;
    int32_t refresh_seconds;
    char *refresh_url;
    char *refresh_target;
    int32_t refresh_loop;
    int32_t refresh_refused;  // 1: a place the picture may not go to; its time says so
    XtIntervalId refresh_timer;
};

// What the image view lends the document: its event entry, its destroy
// operation, the re-arming of its refresh timer, the release of X pixmaps and
// its API_View table, and timers of the display's event loop for the
// decoders. Any entry may be NULL.
struct ImageViewHooks {
    void (*Event)(ImageView *view, ImageDocument *document, int event);
    void (*Destroy)(ImageView *view);
    void (*ArmRefresh)(ImageView *view);
    void (*FreePixmap)(Pixmap pixmap);
    void (*FreeRefresh)(ImageDocument *document);
    const API_View *view_table;
    // Calls `proc` (closure) once after `ms`: its id, 0 without a loop.
    XtIntervalId (*AddTimer)(unsigned long ms, XtTimerCallbackProc proc, XtPointer closure);
    void (*RemoveTimer)(XtIntervalId id);
};
void IMAGE_SetViewHooks(const ImageViewHooks *hooks);
const ImageViewHooks *IMAGE_GetViewHooks(void);

// Row `row` of a 24-bit picture as (blue, green, red): the document's own,
// or made from a JPEG's planes in `scratch` (IMAGE_Row24Bytes).
const uint8_t *IMAGE_Row24(const ImageDocument *doc, int row, uint8_t *scratch);
size_t IMAGE_Row24Bytes(const ImageDocument *doc);

// The settings shared by the three image handlers.
struct ImageSettings {
    int32_t dither_colors;
    int32_t progressive;
    const API_System *system;
    SystemDisplayInfo *display;
    SystemDitherCube *cube;
    unsigned long foreground;
    unsigned long background;
    int32_t scroll_bar_size;
};
ImageSettings *IMAGE_Settings(void);

// True when rows are written as display pixels of the colour cube.
bool IMAGE_DisplayIs8Bit(void);

// Decoder side.
ImageDocObject *IMAGE_NewDocument(const char *url);
void IMAGE_SetSize(ImageDocument *document, int width, int height);
void IMAGE_SetPixels(ImageDocument *document, uint8_t *rows, uint8_t *mask, XColor *colour_map,
                     int transparent, int depth, int flags);
void IMAGE_NotifyRows(ImageDocument *document);
void IMAGE_SetDecodeState(ImageDocument *document, int state);
// The record of a document object (NULL for NULL).
ImageDocument *IMAGE_DocumentOf(void *object);
// Re-arms the refresh timer of the document's latest view (nothing without).
void IMAGE_ArmRefresh(ImageDocument *document);

// The document object's Query; its FreeList is HINFO_FreeApiList.
int IMAGE_GetDocInterfaces(void *object, ApiList **out);

// API_Document of an image document.
int IMAGE_DocGetURL(void *object, const char **url);
int IMAGE_DocGetField(void *object, const char **out);
int IMAGE_DocCheck(void *object);
int IMAGE_DocDestroy(void *object);
extern const API_Document IMAGE_DocumentTable;

// View side.
int IMAGE_AddView(ImageDocument *document, ImageView *view);
int IMAGE_RemoveView(ImageDocument *document, ImageView *view);
void IMAGE_FreePixels(ImageDocument *document);

// Options shared by GIF, JPEG and XBM.
int IMAGE_SetOption(const char *name, const char *value);
int IMAGE_SetOptions(const OptionList *list);
int IMAGE_GetOptionLength(const char *name);
int IMAGE_GetOption(const char *name, char *buffer, int size);
int IMAGE_SetDefaults(void);
int IMAGE_GetOptionList(OptionList **list);
extern const API_Options IMAGE_OptionsTable;
void IMAGE_SetSystemServices(const API_System *system);

// Focus guards of the image and text views.
void VIEW_ReleaseHostFocus(void *view, void *host_context, const ViewHost *host, int *flag,
                           void (*hook)(void *view), int kind);
void VIEW_ClearHostFlag(void *view, int *flag, void (*hook)(void *view));
