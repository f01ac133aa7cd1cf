// API_View (0x2003): a view of a document in a window or frame, and
// ViewHost: the operations a view calls on its window or parent view.
#pragma once

#include <cstdint>

#include "include/api_ids.h"

struct RECT;
struct PrintDevice;
struct LoadRequest;
struct API_Stream;
struct API_View;

// The table a view calls back through (context: the window's Plan or the
// parent view's child record). The view object is passed second.
struct ViewHost {
    // Opens the document popup menu at (x, y) for an element; 1, -2 bad
    // argument.
    int (*ShowContextMenu)(void *host, void *view, void *element, intptr_t reserved, int x, int y,
                           const char *kind, uint32_t flags, int element_kind);
    // Shows a status text (copied); 1.
    int (*SetStatusText)(void *host, void *view, const char *text);
    int (*Reserved2)(void *host, void *view);
    int (*Reserved3)(void *host, void *view);
    // 1 when the URL is in the global history.
    int (*IsVisited)(void *host, void *view, const char *url);
    // Loads a URL into a target: "_subview" an embedded object (target data:
    // the view's own object request), "_blank" a new window, a frame name,
    // else the host's window. Flags: ViewLoadFlags. The request is copied. The load's result; -2 without a URL.
    int (*LoadURL)(void *host, void *view, void *target_data, LoadRequest *load, uint32_t flags,
                   const char *target, intptr_t extra);
    int (*Reserved6)(void *host, void *view);
    // Loads into the caller's data sink; 1, -1 out of memory.
    int (*LoadURLWithArgs)(void *host, void *view, LoadRequest *load, intptr_t word,
                           intptr_t reserved, const API_Stream *stream, void *instance);
    // The view's size, height first (-1 when it has none yet); 1.
    int (*SizeHint)(void *host, void *view, int height, int width);
    int (*Reserved9)(void *host, void *view);
    int (*Reserved10)(void *host, void *view);
    // Hands the host the view's drawing target (NULL when its widgets are
    // gone); 1.
    int (*SetValue)(void *host, void *view, void *value);
    // The view hands the keyboard focus back to its host; 1, -2 no host.
    int (*FocusHandOver)(void *host, void *view, int kind);
    // Levels 1 to 3 ask for the keyboard focus; 1, -2 no host.
    int (*RequestFocus)(void *host, void *view, int level);
    // 1 when no shared request holds the document (it may be destroyed).
    int (*IsDocumentUnshared)(void *host, void *document);
    int (*Reserved15)(void *host, void *view);
    int (*Reserved16)(void *host, void *view);
    // A child view asks its parent to paint the background of a rectangle.
    int (*RequestBackground)(void *host, void *view, intptr_t word, const RECT *rect);
    // A child view reports its load state (1 loaded); 1.
    int (*ChildLoadState)(void *host, void *view, int state);
};

// Load flags a view hands its host's LoadURL.
enum ViewLoadFlags : uint32_t {
    VIEW_LOAD_NEW_WINDOW = 0x1,
    VIEW_LOAD_SAVE = 0x2,
    VIEW_LOAD_AFRESH = 0x4,        // past the document caches
    VIEW_LOAD_SECRET_QUERY = 0x8,  // the URL's query holds a password
    VIEW_LOAD_AUTOMATIC = 0x10,    // the document's own doing (client pull),
                                   // not the user's
    VIEW_LOAD_PICTURE = 0x20,      // "_subview" of an IMG or INPUT TYPE=image:
                                   // what is not a picture fails the load
};

// Commands of QueryCommand and DoCommand, shared by every kind of view; a
// view answers VIEW_CMD_LACKED_QUERY and VIEW_CMD_LACKED_DO to a command it
// lacks.
enum ViewCommand : int32_t {
    // Edit commands of an embedded viewer; the HTML view passes them to the
    // child that holds the focus, the image and text views only answer them.
    VIEW_CMD_CUT = 1,
    VIEW_CMD_COPY = 2,
    VIEW_CMD_PASTE = 3,
    VIEW_CMD_CLEAR = 4,
    VIEW_CMD_UNDO = 5,
    VIEW_CMD_SELECT_ALL = 6,        // no argument
    VIEW_CMD_FIND = 7,              // argument FindRequest *
    VIEW_CMD_LOAD_IMAGES = 8,       // argument: an element, or NULL for all
    VIEW_CMD_SAVE = 9,              // argument ViewSaveRequest *
    VIEW_CMD_GOTO_FRAGMENT = 10,    // argument: the fragment name (copied)
    VIEW_CMD_OPTIONS_CHANGED = 13,  // no argument
    VIEW_CMD_LOAD_FINISHED = 14,    // QueryCommand only: 1 once the document is complete or stopped
    // QueryCommand: 1 while the view, or a view inside it, will load
    // something by itself (a refresh or client pull is pending); DoCommand
    // cancels every such load (no argument).
    VIEW_CMD_STOP_REFRESH = 15,
    // Scrolls the view as its own page keys do (argument: a ViewScroll);
    // QueryCommand 1 when the view scrolls so.
    VIEW_CMD_SCROLL = 16,
    // A visit was recorded: the view, and every view inside it, asks again
    // which of its links are visited and shows them so. The argument is
    // the address visited (const char *), whose links alone are asked
    // about, or NULL to ask about every link.
    VIEW_CMD_VISITS_CHANGED = 17,
};

// What VIEW_CMD_SCROLL does.
enum ViewScroll : intptr_t {
    VIEW_SCROLL_PAGE_UP = 0,
    VIEW_SCROLL_PAGE_DOWN = 1,
};

// What every view answers to a command it lacks, or cannot run now:
// QueryCommand that it cannot run, DoCommand that it refused.
enum : int {
    VIEW_CMD_LACKED_QUERY = 0,
    VIEW_CMD_LACKED_DO = RC_BAD_ARGUMENT,
};

struct FindRequest {
    const char *text;
    uint32_t flags;  // bit 0 search from the top, bit 1 match case
};

struct ViewSaveFormat {
    char name[256];    // "HTML", "Plain Text"
    char pattern[11];  // "*.html"
};

struct ViewSaveRequest {
    int32_t capacity;         // entries of `formats`
    ViewSaveFormat *formats;  // filled by QueryCommand
    const char *path;
    int32_t format_count;  // set by QueryCommand
    int32_t chosen;        // 0 source bytes, 1 plain text
    // Set by QueryCommand: DoCommand only starts the save, and the view
    // writes the file later itself, whole or not at all (it fetches the
    // document again); the caller must hand it the final path.
    int32_t written_later;
};

// What EnumerateChildren hands its callback for each embedded view.
struct ViewChildEntry {
    void *child;
    const API_View *api;
    const char *name;  // frame NAME, or NULL
    const char *id;    // object id, or NULL
    intptr_t reserved[2];
};
using ViewChildCallback = int (*)(void *user, ViewChildEntry *entry);

// Flags of Create.
enum ViewCreateFlags : uint32_t {
    VIEW_OWNS_DOCUMENT = 0x1,  // the view destroys the document with itself
};

struct API_View {
    // Makes a view of the document; attributes (copied) such as
    // MARGINHEIGHT come from the element that asked for the load. 1 and
    // *view, -2 no document, -3 out of memory, -1 the document has a view.
    int (*Create)(void *document, uint32_t flags, int attr_count, char **attr_names,
                  char **attr_values, void **view);
    // Keeps the host for all later callbacks; 1, -2 bad argument, -1 (or
    // -11) a host is already set.
    int (*SetHost)(void *view, void *host_context, const ViewHost *host);
    // Gives the view its parent widget record (NULL: none); 1, -1 refused.
    int (*SetParent)(void *view, void *parent, int kind1, int kind2, int scrolling);
    // Places the view in its parent's coordinates; mode 1 move, 2 resize;
    // 1, -2 without a rectangle.
    int (*SetGeometry)(void *view, const RECT *rect, const RECT *clip, int mode);
    // Busy mode of the window: 3 idle, 2 loading, 1 busy; 1.
    int (*SetMode)(void *view, int mode);
    // 1 or 2 take the keyboard focus, 3 give it up.
    int (*Focus)(void *view, int how);
    // 1 show (widgets made), 2 hide (widgets destroyed); 1, 0 not yet
    // possible, -1 failure.
    int (*Activate)(void *view, int how);
    // Paints a rectangle over the given background colour; 1, -2.
    int (*Redraw)(void *view, intptr_t reserved, const RECT *rect, const void *background);
    // Starts printing (flags 1 whole document, 2 selection, 0x100 pages may
    // continue to the right); *context is the view's, ended by PrintEnd.
    int (*PrintBegin)(void *view, uint32_t flags, void **context);
    // Prints one page {left, top, right, bottom} of size {width, height} on
    // the device; *result 255 until done, then 0 plus 1 (more below) and 2
    // (more to the right).
    int (*PrintPage)(void *view, void *context, const PrintDevice *device_api, void *device,
                     const int32_t *page, const int32_t *page_size, int *result);
    // Ends printing and frees the context; 1.
    int (*PrintEnd)(void *view, void *context);
    // 1 when the command can run now.
    int (*QueryCommand)(void *view, int command, void *argument);
    // Runs a command (ViewCommand); the command's result.
    int (*DoCommand)(void *view, int command, void *argument);
    // *document gets the view's document; 1.
    int (*GetDocument)(void *view, void **document);
    // Asks about an element: kind 1 a URL (which bit 2: the link target),
    // kind 2 the embedded view, kind 3 answers 1. *out stays NULL where
    // nothing applies; the view keeps what it gives.
    int (*Query)(void *view, void *element, int which, int kind, void **out);
    // Places a child view (or, without one, a result: failure code, -5
    // aborted, 4 server-push part) in the frame named by the target data
    // that the view gave with its "_subview" load.
    int (*AttachObject)(void *view, void *child, const API_View *child_api, void *target_data,
                        int result);
    // Calls back for each embedded view in document order until the
    // callback answers other than 1; the number of calls.
    int (*EnumerateChildren)(void *view, ViewChildCallback callback, void *user);
    int (*Reserved17)(void *view);
    int (*Reserved18)(void *view);
    int (*Reserved19)(void *view);
    int (*Reserved20)(void *view);
    // Forwards to the host's LoadURL (no target data, extra 0); its result,
    // -2 without host.
    int (*LoadTarget)(void *view, LoadRequest *load, uint32_t flags, const char *target);
    // Destroys the view (and its document under VIEW_OWNS_DOCUMENT); 1.
    int (*Destroy)(void *view);
};
