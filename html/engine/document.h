// HTMLDocument: what a composer builds for one loaded HTML document: the
// display list, the text pool every text, link, target and anchor name is
// appended to, and the state that layout, the view and printing keep about
// it. Also the embedded-object slots its Image and Frame elements own.
#pragma once

#include <cstdint>

#include "html/engine/element.h"
#include "html/engine/stylesheet.h"
#include "include/rect.h"
#include "runtime/list.h"
#include "runtime/textbuf.h"

struct API_View;
struct HTMLDocument;
struct HTMLLayoutContext;
struct HTMLLine;
struct HTMLTable;

// An embedded object's load state. The order counts: 2 to 5 are in flight,
// 3 and 5 and above have a size.
enum HTMLObjectState : int32_t {
    HTML_OBJECT_UNREQUESTED = 0,      // new, stopped, or its child refused to be hidden
    HTML_OBJECT_FORCED_ONLY = 1,      // requested only when forced; counts as settled
    HTML_OBJECT_REQUESTED = 2,        // waiting for a child
    HTML_OBJECT_REQUESTED_SIZED = 3,  // waiting, its size known from a slot of the same URL
    HTML_OBJECT_ATTACHED = 4,         // a child, its size not known
    HTML_OBJECT_ATTACHED_SIZED = 5,   // a child and its size
    HTML_OBJECT_FAILED = 6,
    HTML_OBJECT_PARTIAL = 7,
    HTML_OBJECT_COMPLETE = 8,
};

// One embedded object (IMG, EMBED, OBJECT, IFRAME, FRAME, or the BODY
// background), in the document's object list in document order. The
// composer makes it; the view requests, attaches and places its child.
struct HTMLObjectSlot {
    HTMLDocument *document;     // owner
    HTMLElement *element;       // the Image or Frame element; NULL for the background
    void *child;                // the attached child view instance, or NULL
    const API_View *childView;  // the child's table
    HTMLObjectSlot *next;
    void *printState;   // the child's print context while printing
    int32_t hostValue;  // what the child last set through its host
    int32_t state;      // an HTMLObjectState
    int32_t placed;     // 1 once the child was given its rectangle
    int32_t height;     // reported by the child (-1 invalid, 0 none)
    int32_t width;
    char *url;  // absolute SRC, or OBJECT DATA (own copies below)
    char *classId;
    char *codeBase;
    char *codeType;
    char *type;
    char *id;  // OBJECT ID or IFRAME NAME
};

// Holds the slot of the BODY BACKGROUND image and the size its child gave.
struct HTMLBackgroundHolder {
    HTMLObjectSlot *slot;  // also on the object list, which owns it
    int16_t height;
    int16_t width;
};

// An Image aligned left or right, newest first.
struct HTMLFloat {
    HTMLElement *element;
    HTMLFloat *next;
};

// An open FRAMESET.
struct HTMLFramesetNode {
    HTMLFramesetNode *next;
    HTMLElement *frameset;  // its BeginFrameset
};

// A place in the text of the display list.
struct HTMLTextPosition {
    HTMLElement *element;  // NULL when there is no selection
    int32_t index;         // -1 when there is none
};

// `colorFlags` bits: which BODY settings the document gave.
enum : uint32_t {
    HTML_BODY_BGCOLOR = 1,
    HTML_BODY_ALINK = 2,
    HTML_BODY_LINK = 4,
    HTML_BODY_VLINK = 8,
    HTML_BODY_TEXT = 16,
    HTML_BODY_TOPMARGIN = 128,
    HTML_BODY_LEFTMARGIN = 0x100,
};

struct HTMLDocument {
    int32_t scrollMaxX;  // largest scroll origins
    int32_t scrollMaxY;
    int32_t width;  // extent after layout
    int32_t height;
    RECT layoutRect;            // of the last layout run
    char *url;                  // own copy
    char *title;                // own copy; NULL until a TITLE ends
    TextBuffer text;            // the text pool
    HTMLElementPool *elements;  // the display list
    HTMLElement *controls;      // first form-control element, in document order
    PtrVector tableStack;       // open BeginTable and BeginCell elements, innermost last
    PtrVector tables;           // HTMLTable*, one per TABLE, indexed from BeginTable
    int32_t waitingForTable;    // layout stopped at an unfinished table
    // 1 while no object's load state changed since the layout last looked
    // for objects to place: a run then has none to look for.
    int32_t objectsPlaced;
    // The objects whose load state changed since then, while
    // `changedListed` is 1 (the list could hold each): a run looks at
    // those alone.
    PtrVector changedObjects;
    int32_t changedListed;
    // Objects asked for and not yet settled (load states 2 to 5).
    int32_t objectsInFlight;
    HTMLFramesetNode *framesetStack;
    // The elements there were, and the rectangle, at the last layout of a
    // frameset still arriving (0: none yet), and how many layouts of a
    // frameset there were: what walks the frames again after a layout
    // looks whether one came.
    int32_t framesetLaidElements;
    RECT framesetLaidRect;
    uint32_t framesetLayouts;
    int32_t isFrameset;
    int32_t scrollBarsBusy;
    int32_t vMaximum;
    int32_t vSlider;
    int32_t vPage;
    int32_t hMaximum;
    int32_t hSlider;
    int32_t hPage;
    HTMLLine *lines;  // the line table (lineCapacity entries)
    HTMLElement *firstVisible;
    HTMLElement *lastVisible;
    int32_t lineCount;
    int32_t lineCapacity;
    int32_t lastLine;  // last line known to be final; -1 when made
    HTMLLayoutContext *layout;
    HTMLTextPosition selectionStart;
    HTMLTextPosition selectionEnd;
    HTMLStyleSheet *styleSheet;  // the shared default; a printing copy for a while
    int32_t complete;            // 1 once the final element was added
    HTMLColor vlinkColor;
    HTMLColor alinkColor;
    HTMLColor linkColor;
    HTMLColor textColor;
    uint32_t colorFlags;  // HTML_BODY_*
    HTMLColor bgColor;
    uint32_t bgPixel;
    uint32_t fgPixel;
    uint32_t topShadow;
    uint32_t bottomShadow;
    uint32_t selectColor;
    HTMLBackgroundHolder *background;
    HTMLFloat *floats;
    HTMLObjectSlot *objects;  // in document order
    char *baseTarget;         // own copy
};

// How the records of the later stages (form controls, tables, the layout
// context) are freed with their document. Each stage sets its entry when it
// is linked in; an entry left NULL frees the bare record.
struct HTMLDocumentReleasers {
    void (*freeFormControl)(HTMLFormControl *control);  // with its option dictionary
    void (*freeTable)(HTMLTable *table);                // with its vectors
    void (*freeLayout)(HTMLLayoutContext *layout);
};
extern HTMLDocumentReleasers HTML_DocumentReleasers;

// A zeroed document with an initialised text pool, an element pool and the
// shared default style sheet; lastLine -1 and no selection. NULL when any
// part cannot be made (what was made is freed).
HTMLDocument *HTML_NewDocument(void);
// Frees everything the document holds (see HTMLDocument) and zeroes the
// record, which stays the caller's.
void HTML_FreeDocumentContents(HTMLDocument *document);
// Appends `length` bytes to the text pool (0 or less: up to the NUL) and
// returns the number stored, 0 when the pool cannot grow. The offset of the
// text is TBUF_Length of the pool read just before.
int32_t HTML_StoreText(HTMLDocument *document, const char *bytes, int32_t length);
// Gives back the room the text pool kept for growing (a document that will
// not grow, having run out of memory).
void HTML_TrimText(HTMLDocument *document);
// The text at an offset of the pool; valid until the pool next grows.
const char *HTML_TextAt(const HTMLDocument *document, int32_t offset);

// Frees an object slot with its strings; NULL is allowed.
void HTML_FreeObjectSlot(HTMLObjectSlot *slot);
