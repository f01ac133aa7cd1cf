// The plain-text viewer: the text/plain media handler with its options and
// data sink, the text document with its line index, and the text view that
// draws it in a fixed-pitch font in a scrolled Motif area.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

#include "include/api_document.h"
#include "include/api_options.h"
#include "include/api_stream.h"
#include "include/api_system.h"
#include "include/api_view.h"
#include "include/handler.h"
#include "include/rect.h"
#include "runtime/textbuf.h"

struct TVIEWView;

// ---- Options (text_handler.cpp)

struct TVIEW_Options {
    XColor highlight;           // "HL color"
    XColor text;                // "BODY color"
    XColor background;          // "BODY background"
    int32_t user_text_size;     // iUserTextSize
    char font_family[64];       // "PRE font-family"
    int32_t margin_height;      // "BODY margin-top"
    int32_t margin_width;       // "BODY margin-right"
    int32_t use_system_colors;  // bUseSystemColors
    int32_t scroll_bar_size;    // iScrollbarSize, 1 to 19
};

TVIEW_Options *TVIEW_GetOptions(void);
// The display services kept at initialisation (NULL before).
const API_System *TVIEW_System(void);
// The display record of the display services, or NULL.
SystemDisplayInfo *TVIEW_DisplayInfo(void);

extern const OptionRow TVIEW_OptionRows[];
int TVIEW_SetOption(const char *name, const char *value);
int TVIEW_SetOptions(const OptionList *list);
int TVIEW_GetOptionLength(const char *name);
int TVIEW_GetOption(const char *name, char *buffer, int size);
int TVIEW_SetDefaults(void);
int TVIEW_GetOptionList(OptionList **list);
int TVIEW_FreeOptionList(OptionList *list);
extern const API_Options TVIEW_OptionsTable;

// ---- The handler and its data sink (text_handler.cpp)

int TVIEW_GetHandlerInfo(int index, HandlerInfo *info);
int TVIEW_FreeHandlerInfo(int index, HandlerInfo *info);
int TVIEW_InitializeHandler(int index, void *argument, ServiceList services, int count);
int TVIEW_TerminateHandler(int index, int reserved);
extern const HandlerEntryTable TEXT_HandlerEntry;
extern const API_Stream TVIEW_StreamTable;

// Appends bytes to the document with tabs expanded to the next multiple of
// eight columns; `column` is the stream's own column count. 1, or -3 when
// the text cannot grow.
int TVIEW_ExpandTabs(struct TVIEWDocument *document, const char *bytes, int count, int *column);

// ---- The document (text_document.cpp)

struct TVIEW_Line {
    int32_t offset;  // first character in the text
    int32_t length;  // characters before the line break
    int32_t width;   // pixels in the view's font
};

struct TVIEW_LineArray {
    TVIEW_Line *entries;
    int32_t capacity;
    int32_t last;  // index of the last entry, -1 when empty
};

enum { TVIEW_LINE_GROWTH = 4096 };

// Document states.
enum {
    TVIEW_STATE_FAILED = -1,
    TVIEW_STATE_NEW = 0,
    TVIEW_STATE_COMPLETE = 1,
    TVIEW_STATE_STOPPED = 2,
    TVIEW_STATE_LOADING = 3,
};

struct TVIEWDocObject;

struct TVIEWDocument {
    TVIEWView *view;
    char url[1024];
    TextBuffer text;
    TVIEW_LineArray lines;
    int32_t indexed;  // bytes of the text the index covers
    int32_t line_count;
    int32_t state;
    TVIEWDocObject *object;
    // The line break that ended the indexed text when its partner (LF after
    // CR, CR after LF) had not arrived yet; 0 otherwise.
    int32_t open_break;
};

struct TVIEWDocObject {
    int (*Query)(void *object, ApiList **out);
    int (*FreeList)(ApiList *list);
    TVIEWDocument *document;
};

TVIEWDocObject *TVIEW_NewDocument(const char *url);
TVIEWDocument *TVIEW_DocumentOf(void *object);
// Appends bytes unchanged; 1, or -3 when the text cannot grow.
int TVIEW_AppendText(TVIEWDocument *document, const char *bytes, int count);
int TVIEW_AttachView(TVIEWDocument *document, TVIEWView *view);
void TVIEW_DetachView(TVIEWDocument *document, TVIEWView *view);
void TVIEW_IndexLines(TVIEWDocument *document);
int TVIEW_DocSetState(TVIEWDocument *document, int status);
// Entry `index` of the line index, NULL outside it.
TVIEW_Line *TVIEW_LineAt(TVIEWDocument *document, int index);
// The text bytes of a line (not terminated).
const char *TVIEW_LineText(TVIEWDocument *document, const TVIEW_Line *line);

int TVIEW_DocGetURL(void *object, const char **url);
int TVIEW_DocGetField(void *object, const char **out);
int TVIEW_DocCheck(void *object);
int TVIEW_DocDestroy(void *object);
extern const API_Document TVIEW_DocumentTable;

// ---- The view (text_view.cpp)

constexpr uint32_t TVIEW_TAG = 0x54455854;  // "TEXT"

// The widget record handed to the host: the drawing area and its window
// first, then the rest of the tree.
struct TVIEW_Widgets {
    Widget area;
    Window window;
    Widget form, hbar, vbar, frame;
};

struct TVIEW_Position {
    int32_t line;  // -1: none
    int32_t column;
};

struct TVIEWViewObject {
    int (*Query)(void *object, ApiList **out);
    int (*FreeList)(ApiList *list);
    TVIEWView *view;
};

struct TVIEWView {
    uint32_t tag;
    TVIEWDocument *document;
    TVIEWDocObject *document_object;
    TVIEWViewObject *object;
    uint32_t create_flags;  // VIEW_OWNS_DOCUMENT
    int32_t mode;
    TVIEW_Widgets *widgets;  // NULL without widgets
    Widget parent;
    int32_t parent_a, parent_b, parent_c;
    void *host_context;
    const ViewHost *host;
    int host_flag;  // set only while the view holds the focus
    int32_t scroll_x, scroll_y;
    int32_t max_x, max_y;
    int32_t content_width, content_height;
    int32_t line_height;
    int32_t margin_height, margin_width;
    int32_t *char_widths;  // 256 entries, -1 until measured
    SystemFont *font;
    XFontStruct *server_font;  // metrics of the GC's default font when no font opened
    TVIEW_Position anchor, end;
    int32_t selection_active;
    int32_t pointer_x, pointer_y;
    XtIntervalId autoscroll;
    RECT geometry;
    int32_t area_width, area_height;
    int32_t visible_width, visible_height;
    int32_t hbar_maximum, vbar_maximum;
    int32_t hbar_page, vbar_page;
    int32_t hbar_size, vbar_size;  // thickness taken by each bar, 0 when hidden
    GC text_gc, fill_gc;
    int32_t active;
    int32_t updating_bars;
    int32_t widest;  // widest finished line
};

extern const API_View TVIEW_ViewTable;
TVIEWView *TVIEW_Of(void *object);

// Width of a character in the view's font, from the view's cache.
int TVIEW_CharWidth(TVIEWView *view, unsigned char c);
bool TVIEW_HasWidgets(const TVIEWView *view);
// After an index run: the content is measured again, the bars updated, and
// the lines from `first_changed` on drawn when they are in sight.
void TVIEW_AfterIndex(TVIEWView *view, int first_changed);
// Measures the content from the line index.
void TVIEW_MeasureContent(TVIEWView *view);
void TVIEW_UpdateScrollBars(TVIEWView *view);
// Repaints a rectangle of the drawing area.
void TVIEW_Expose(TVIEWView *view, const RECT *rect);
void TVIEW_Relayout(TVIEWView *view);

// Selection, commands and printing (text_view_commands.cpp).

// The pointer handlers of the selection, on the drawing area.
void TVIEW_InstallPointerHandlers(TVIEWView *view);
// The view goes away or loses its widgets: it stops owning PRIMARY and its
// autoscroll timer ends. The area must still exist or be NULL.
void TVIEW_ForgetSelection(TVIEWView *view);
// The {line, column} under a point of the area.
TVIEW_Position TVIEW_PositionAt(TVIEWView *view, int x, int y);
// Moves the selection's end, repainting what joined or left it.
void TVIEW_UpdateSelection(TVIEWView *view, TVIEW_Position end);
// No selection: both ends {0, 0}, nothing highlighted, no owner.
void TVIEW_ClearSelection(TVIEWView *view);
// One step of scrolling while a drag is outside the area.
void TVIEW_AutoScroll(TVIEWView *view);
// The selected bytes: their text offset and count (the whole indexed text
// when the selection has no end).
void TVIEW_SelectionText(TVIEWView *view, int32_t *start, int32_t *length);
int TVIEW_SelectAll(TVIEWView *view);
// Finds the request's text after the selection (from the start with flag
// 1; case counts with flag 2) and selects it. 1 found, 0 not, -2 no text,
// -1 nothing to search.
int TVIEW_Find(TVIEWView *view, const FindRequest *request);
// Writes every line and a "\n" to the request's path (through a temporary
// file, so that a failed save leaves the old file). 1, -1 on failure, -2
// without a path or for another format.
int TVIEW_SaveAsText(TVIEWView *view, const ViewSaveRequest *request);
int TVIEW_ApplyOptions(TVIEWView *view);
int TVIEW_PrintBegin(void *object, uint32_t flags, void **info);
int TVIEW_PrintPage(void *object, void *info, const PrintDevice *device_api, void *device,
                    const int32_t *page, const int32_t *page_size, int *more);
int TVIEW_PrintEnd(void *object, void *info);
int TVIEW_QueryCommand(void *object, int command, void *argument);
int TVIEW_DoCommand(void *object, int command, void *argument);
