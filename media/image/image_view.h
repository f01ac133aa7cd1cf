// The image view: shows an image document in a window or frame with widgets
// of its own (a form, a framed drawing area and two scroll bars), or drawn
// straight into an HTML page at its place (inline images, scaled to the
// page's size for them) or tiled under it (page backgrounds).
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

#include "include/api_view.h"
#include "include/handler.h"
#include "include/rect.h"
#include "media/image/image_document.h"

// A widget record: the first word is the Widget, the second its X window
// (0: the widget's own window). A view hands its own to the host through
// SetValue; an embedded view draws through its parent's.
struct IViewTarget {
    Widget widget;
    Window window;
};

struct ImageView;

// The object handed to hosts. Word 0 is Query.
struct ImageViewObject {
    int (*Query)(void *object, ApiList **out);
    int (*FreeList)(ApiList *list);
    ImageView *view;
};

// Placement words of SetParent.
enum {
    IVIEW_KIND_WINDOW = 1,      // a window's or a frame's view
    IVIEW_KIND_INLINE = 2,      // an image of a page
    IVIEW_KIND_BACKGROUND = 3,  // a page's background
};

struct ImageView {
    ImageDocument *document;
    ImageDocObject *document_object;
    ImageViewObject *object;
    IViewTarget *target;  // own record (drawing area) or the parent's
    IViewTarget *parent;
    int focus;
    void *host_context;
    const ViewHost *host;
    uint32_t create_flags;  // VIEW_OWNS_DOCUMENT
    int scroll_x, scroll_y;
    int mode_word;
    RECT geometry;
    int detached;
    int active;
    GC draw_gc;    // no graphics exposures
    GC scroll_gc;  // reports graphics exposures
    Widget vbar, hbar, form, area, frame, frame_form;
    int vbar_shown, hbar_shown;  // the bar's size while shown, else 0
    int view_height, view_width;
    RECT image_rect, view_rect;
    Pixmap pixmap;  // may be the document's shared pixmap
    Pixmap mask_bitmap;
    XImage *image;       // the picture while it is being built
    uint8_t *mask_data;  // target-size mask (the document's when not scaled)
    int kind, style, mode;
    void *print_context;
    // Who owns what the pictures point at: the shared pixmap and the
    // document's rows and mask belong to the document.
    int pixmap_shared;
    int image_data_owned;
    int mask_data_owned;
};

// The table every image handler lists, and the hooks the document calls.
extern const API_View IVIEW_ViewTable;
const ImageViewHooks *IVIEW_Hooks(void);

// The view of a view object (NULL for NULL or an empty object).
ImageView *IVIEW_Of(void *object);

// The view object's Query; its FreeList is HINFO_FreeApiList.
int IVIEW_GetViewInterfaces(void *object, ApiList **out);

// Carries out a document event (IMAGE_EVENT_*).
void IVIEW_Notify(ImageView *view, ImageDocument *document, int event);

// True when the placement makes the view draw into its parent without
// widgets of its own.
bool IVIEW_IsEmbedded(const ImageView *view);
bool IVIEW_IsBackground(const ImageView *view);

// ---- The picture (image_picture.cpp)

// Makes or brings up to date the view's picture from the document's rows.
void IVIEW_BuildPixmap(ImageView *view, ImageDocument *document);
// Paints the rectangle of the drawing target from the picture.
void IVIEW_Paint(ImageView *view, const RECT *rect);
// New rows arrived: the picture is updated and the view repainted.
void IVIEW_ShowNewRows(ImageView *view);
// Frees the view's pictures (the document's shared ones stay).
void IVIEW_FreePictures(ImageView *view);
// Forgets pictures that point at the document's pixels after the document
// dropped them (its shared pixmap is gone already).
void IVIEW_ForgetPictures(ImageView *view);
// The longest side an X pixmap may have: the protocol's coordinates are
// 16-bit signed, and the server refuses a larger pixmap.
enum { IVIEW_MAX_PICTURE_SIDE = 32767 };
// The size the picture is built at: the document's or the view's size,
// scaled down evenly where a side is longer than IVIEW_MAX_PICTURE_SIDE.
void IVIEW_TargetSize(const ImageView *view, int *width, int *height);
// The display the view draws on.
Display *IVIEW_Display(const ImageView *view);

// ---- Refresh, printing and commands (image_view_commands.cpp)

void IVIEW_ParseRefresh(ImageView *view, const char *value);
void IVIEW_ArmRefresh(ImageView *view);
void IVIEW_FreeRefresh(ImageDocument *document);
int IVIEW_PrintBegin(void *object, uint32_t flags, void **context);
int IVIEW_PrintPage(void *object, void *context, const PrintDevice *device_api, void *device,
                    const int32_t *page, const int32_t *page_size, int *more);
int IVIEW_PrintEnd(void *object, void *context);
int IVIEW_QueryCommand(void *object, int command, void *argument);
int IVIEW_DoCommand(void *object, int command, void *argument);
// The format name of a suffix (without its dot) by its first letter: "GIF
// Image", "JPEG Image" or "XBM Image" into name (256 bytes); 1, else 0.
int IMAGE_FormatNameFromSuffix(char *name, const char *suffix);
// Offers the format named by the document URL's suffix as the first entry.
// 1 offered, 0 none, -2 when the request has no room.
int IVIEW_SaveFormatFromURL(ImageDocument *document, ViewSaveRequest *save);
// Fetches the image again from its URL into the request's path (a whole
// image replaces the file). 1 started, -1 failed, -2 bad argument.
int IMAGE_SaveSource(ImageView *view, const ViewSaveRequest *save);
