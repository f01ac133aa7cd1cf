// Line layout: turns the display list into positioned lines. Every element
// that takes space gets its rectangle (and text its baseline); the lines go
// into the document's line table, which painting, scrolling, hit testing
// and printing read. The layout runs incrementally while the document
// arrives: each run restarts after the last line known to be final, so a
// page grows at the bottom without being laid out again from the top.
//
// The engine stays headless: what the layout needs of the HTML view (its
// geometry words, and services such as form widgets, scroll bars and the
// visited-link question) comes through HTMLLayoutView and HTMLLayoutHooks,
// which the view fills in.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "html/engine/document.h"
#include "include/rect.h"

struct SystemFont;
struct TextExtent;

enum { HTML_MAX_FLOATS = 16 };

// Flag of the second part of a split Text element.
enum : uint32_t { HTML_FLAG_CONTINUATION = 0x800 };

// One entry of a float stack.
struct HTMLFloatEdge {
    int32_t before;  // the edge before the float
    int32_t after;   // the edge with the float in place
    int32_t bottom;  // bottom of the float, VSPACE included
    int32_t kind;    // 4 left, 5 right
};

struct HTMLTextMemo;
struct HTMLLineStarts;

// The words a line starts from that decide how it is formatted, apart
// from the floats beside it: a fresh layout sets them, the kept line
// starts save and restore them, and a line goes on from where the last
// run stopped only when they are the same. They travel as one value, so a
// word added here is kept and compared everywhere.
struct HTMLLineStartState {
    int32_t leftEdge;
    int32_t rightEdge;
    int32_t lineTop;
    int32_t pendingSpace;  // vertical space since the last line with an element
    int32_t indentLevel;
    int32_t center;
    int32_t right;
    int32_t clear;  // 0 none, 1 left, 2 right, 3 both
};
// Compared by their bytes, so they hold no padding.
inline bool HTML_SameLineStartState(const HTMLLineStartState &a, const HTMLLineStartState &b) {
    static_assert(std::has_unique_object_representations_v<HTMLLineStartState>);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The layout state of a document: created on the first reflow, copied by
// value before every line so that the last line can be rolled back.
struct HTMLLayoutContext : HTMLLineStartState {
    int32_t reserved;
    int32_t savedLastLine;  // lastLine when last saved; -1 when made
    HTMLElement *lineFirst;
    HTMLElement *lineLast;  // the next line begins at its next
    HTMLElement *previous;  // handled just before the current element
    int32_t lineBottom;
    int32_t baseline;    // -1 while no element gave one
    int32_t spaceAfter;  // -1 none
    int32_t extraSpace;  // height made by blank lines
    int32_t floatCount;  // floating images met on the current line
    int32_t leftFloatCount;
    HTMLFloatEdge leftFloats[HTML_MAX_FLOATS];
    int32_t rightFloatCount;
    HTMLFloatEdge rightFloats[HTML_MAX_FLOATS];
    int32_t tablePass;  // 0, or 1-3 while a table cell is measured
    uint8_t generation;

    // Kept so that a run costs what it adds, not what the document holds:
    // the extent of the final lines, and the last element whose link was
    // looked up in the history.
    int32_t extentWidth;
    int32_t extentHeight;
    HTMLElement *visitedCursor;
    // Widths and blanks of the long texts of the last lines, so that the
    // line redone by every reflow while a page arrives is not measured
    // again; NULL where nothing is kept (table cells).
    HTMLTextMemo *textMemo;
    // The context at the start of every 16th line, so that a rewind lays
    // out again from near the line it names; NULL when memory ran out.
    HTMLLineStarts *lineStarts;
    // A stretch of the document's text known to hold no blank, so that a
    // long word still arriving is not searched again from its start.
    int32_t blankFreeFrom;
    int32_t blankFreeTo;
    // The last piece of text still arriving and how much of it the last
    // run laid out (its complete words); NULL when there is none.
    const HTMLElement *openText;
    int32_t openTextLaid;
};

// Positions the line layout gives out stay below this bound, so that a page
// of countless wide or tall boxes cannot overflow them: what lies past it
// piles up at it.
enum : int32_t { HTML_MAX_COORDINATE = 1 << 30 };
inline int32_t HTML_BoundCoordinate(int32_t value) {
    return value > HTML_MAX_COORDINATE ? HTML_MAX_COORDINATE : value;
}

// One formatted line. Its ends are kept as their places in the element
// pool (HTML_ElementRef), half the bytes of pointers; read them with
// HTML_LineFirst and HTML_LineLast.
struct HTMLLine {
    uint32_t first;
    uint32_t last;
    int32_t top;
    int32_t bottom;
};

inline HTMLElement *HTML_LineFirst(const HTMLDocument *document, int32_t line) {
    return HTML_ElementAtRef(document->elements, document->lines[line].first);
}
inline HTMLElement *HTML_LineLast(const HTMLDocument *document, int32_t line) {
    return HTML_ElementAtRef(document->elements, document->lines[line].last);
}
// A line with its ends as elements.
struct HTMLLineEnds {
    HTMLElement *first;
    HTMLElement *last;
    int32_t top;
    int32_t bottom;
};
inline HTMLLineEnds HTML_LineAt(const HTMLDocument *document, int32_t line) {
    const HTMLLine &entry = document->lines[line];
    return {HTML_ElementAtRef(document->elements, entry.first),
            HTML_ElementAtRef(document->elements, entry.last), entry.top, entry.bottom};
}

// Makes room for one more line in the document's table; 0 when memory
// runs out.
int HTML_GrowLineTable(HTMLDocument *document);

// The words of an HTML view the layout reads and writes. The view keeps
// one and passes it; `owner` is handed back to the hooks.
struct HTMLLayoutView {
    void *owner;                // the view holding this record
    HTMLDocument *document;     // the document shown
    RECT viewRect;              // as last given to the view
    RECT contentRect;           // the part of the window showing the document
    int32_t marginHeight;       // top margin
    int32_t marginWidth;        // left and right margins
    int32_t vbarSpace;          // room the vertical scroll bar takes now
    int32_t scrollbarSize;      // iScrollbarSize
    int32_t reformatMode;       // iReformatHandling
    int32_t requestingObjects;  // layout does nothing while set
    void *printContext;         // non-NULL while printing
    int32_t scrollX;
    int32_t scrollY;
    int32_t active;
    int32_t layoutStopped;  // set by a run that had to stop
    int32_t hasWidgets;     // the view has its widget tree
    // Set by each run: boxes above this document position stayed where the
    // run before left them (INT32_MIN: the run may have moved any box).
    int32_t movedFrom;
    // The same in document order (HTML_DocumentOrder): elements before
    // this one kept their boxes (0: any box may have moved).
    uint32_t movedFromOrder;
};

// The line state of HTML_FormatLine, handed to every element handler.
struct HTMLLineState {
    HTMLLayoutView *view;
    HTMLDocument *document;
    HTMLLayoutContext *context;
    int32_t x;  // next free x on the line
    int32_t lineStartX;
    int32_t count;            // elements placed on this line
    HTMLElement *jumpTarget;  // continue the walk here when `jump` is set
    int32_t jump;
    int32_t needsAlign;
    int32_t measured;   // text was measured on this line
    int32_t ends;       // the line is complete
    int32_t tableOpen;  // a table is being laid out on this line
};

// What the layout asks of the view and of the other layout stages. An entry
// left NULL does nothing (tables then lay their cells out as plain lines).
struct HTMLLayoutHooks {
    // Creates the form controls' widgets that do not exist yet.
    void (*createFormWidgets)(HTMLLayoutView *view);
    // The widget rectangle of a form control, in points; 0 when it has none.
    int (*formWidgetRect)(HTMLLayoutView *view, HTMLElement *element, RECT *out);
    // Non-zero when the host has the URL in its history. NULL: the host
    // offers no such question.
    int (*isVisited)(HTMLLayoutView *view, const char *url);
    void (*updateScrollBars)(HTMLLayoutView *view);
    // Moves form widgets and child views to their elements.
    void (*repositionWidgets)(HTMLLayoutView *view);
    // Repaints a rectangle of the window.
    void (*repaint)(HTMLLayoutView *view, const RECT *rect);
    // API_View Activate(1) of a placed child.
    void (*activateChild)(HTMLLayoutView *view, HTMLObjectSlot *slot);
    // BeginTable, EndTable and BeginCell in a line.
    void (*formatTable)(HTMLLineState *state, HTMLElement *element);
    // A BeginFrameset in a line: lays the frameset out in the layout
    // rectangle and answers the element where it ends.
    HTMLElement *(*formatFrameset)(HTMLLineState *state, HTMLElement *element);
    // Printing: extent and ascent of text in the print font.
    int (*printTextExtent)(HTMLLayoutView *view, HTMLElement *element, const char *text, int32_t n,
                           TextExtent *out);
    int32_t (*printAscent)(HTMLLayoutView *view, HTMLElement *element);
    // Printing: grows a form control's box (device units) to hold its
    // label as the print font sets it.
    void (*printControlSize)(HTMLLayoutView *view, HTMLElement *element, int32_t *width,
                             int32_t *height);
    // The height of the view's note saying that a frameset `width` pixels
    // wide does not show every frame: a cut frameset leaves it a strip of
    // its own at its foot. NULL, or 0: the frameset takes its whole area.
    int32_t (*cutNoteHeight)(HTMLLayoutView *view, int32_t width);
};
extern HTMLLayoutHooks HTML_LayoutHooks;

// The global run counter every layout driver copies and increments.
extern uint8_t HTML_LayoutGeneration;

// The view's document, or NULL.
HTMLDocument *HTML_LayoutDocument(const HTMLLayoutView *view);

// Incremental reflow; 0 (also when it does nothing), -1 when the layout
// context cannot be made.
int HTML_Reformat(HTMLLayoutView *view);
// Lays the whole document out again from the top.
int HTML_ReformatAll(HTMLLayoutView *view);

// How many bytes of a Text the layout placed: all of them, but for the end
// of a word still arriving, which has no box until the next run.
int32_t HTML_LaidOutLength(const HTMLDocument *document, const HTMLElement *text);
// Formats one line from the context's lineFirst; 1 when it needs vertical
// alignment.
int HTML_FormatLine(HTMLLayoutView *view, HTMLDocument *document, HTMLLayoutContext *context,
                    int32_t startX);
// The next reflow begins again at the line holding the slot's element.
void HTML_RewindLayout(HTMLDocument *document, HTMLObjectSlot *slot);

// Sets the load state of an object of `document`; the next layout run looks
// for objects to place.
void HTML_SetObjectState(HTMLObjectSlot *slot, int32_t state);
// Sets the visited flag on links the host has in its history; how many
// it set. With `visited`, the address of a page just recorded, only the
// links that may lead to it are looked up.
int HTML_MarkVisitedLinks(HTMLLayoutView *view, const char *visited = nullptr);
// Frees a layout context (the document's releaser).
void HTML_FreeLayoutContext(HTMLLayoutContext *context);

// ---- Line breaking, alignment and floats (linebreak.cpp)

// Text measuring for layout: extent of n bytes of an element's text, and
// the baseline offset of its font; through the print helpers while
// printing.
int32_t HTML_LayoutTextWidth(HTMLLineState *state, HTMLElement *element, SystemFont *font,
                             int32_t offset, int32_t n);
int32_t HTML_LayoutTextHeight(HTMLLineState *state, HTMLElement *element, SystemFont *font);
int32_t HTML_LayoutAscent(HTMLLineState *state, HTMLElement *element, SystemFont *font);
// The width of an element's whole text, kept for long texts.
int32_t HTML_LayoutWholeTextWidth(HTMLLineState *state, HTMLElement *element, SystemFont *font);
// The memo of HTMLLayoutContext.textMemo: made empty (NULL when memory runs
// out), emptied when fonts or widths change, freed.
HTMLTextMemo *HTML_NewTextMemo(void);
void HTML_ClearTextMemo(HTMLTextMemo *memo);
// Keeps the memo for the line beginning at `first`, emptying it for another.
void HTML_TextMemoStartLine(HTMLTextMemo *memo, const HTMLElement *first);
void HTML_FreeTextMemo(HTMLTextMemo *memo);

// Places a run of text elements starting at `element`; the walk goes on at
// the state's jump target.
void HTML_FormatTextRun(HTMLLineState *state, HTMLElement *element);
// A reflow redoes the line where the data ended; when that line's text ran
// into the end of the data and nothing moved its elements since, it goes on
// from there. HTML_NoteLineStart is called as a line begins;
// HTML_ResumeLine, right after it, answers the text run's first element when
// it went on from the point reached (the state is then as after that
// element's dispatch), NULL when the line must be formatted from its start; HTML_KeepLineCheckpoint, after a
// run, keeps the point only for the line beginning at `lineFirst` and only
// when `keep`.
void HTML_NoteLineStart(HTMLLayoutContext *context, int32_t startX);
HTMLElement *HTML_ResumeLine(HTMLLineState *state, int32_t startX);
void HTML_KeepLineCheckpoint(HTMLLayoutContext *context, const HTMLElement *lineFirst, int keep);
// For the document extent of a line that was gone on with: merges the
// extent its elements had at the point reached into the context's and
// answers where the walk over the rest begins (the line's first element
// otherwise). HTML_CheckpointElement is where the line just formatted
// stopped in its text (NULL when it did not), and HTML_NoteCheckpointExtent
// keeps the extent the walk had there.
HTMLElement *HTML_LineExtentFrom(HTMLLayoutContext *context);
const HTMLElement *HTML_CheckpointElement(HTMLLayoutContext *context);
void HTML_NoteCheckpointExtent(HTMLLayoutContext *context, int32_t width, int32_t height);
void HTML_FormatImage(HTMLLineState *state, HTMLElement *element);
// A form control box with the gap after it, the margin before it (check
// boxes and radios) and its vertical alignment.
void HTML_FormatControl(HTMLLineState *state, HTMLElement *element, int32_t gap, int32_t margin,
                        uint8_t align);
// Breaks a text element so that its first part fits in rightEdge - x: 1
// when it was split (width and position of the first part out), else 0
// with the width up to the first blank and that position (-1: no blank).
int HTML_BreakText(HTMLLineState *state, HTMLElement *element, SystemFont *font, int32_t x,
                   int32_t *width, int32_t *position, int forced);
// Splits a text element in place: the copy after it holds the text from
// `position` on. 1, 0 when nothing was split, -3 out of memory.
int HTML_SplitTextElement(HTMLDocument *document, HTMLElement *element, int32_t position);
// Ends the line before the element.
void HTML_BreakBefore(HTMLLineState *state, HTMLElement *element);
// Accounts an element's bottom and baseline in the line.
void HTML_AccountElement(HTMLLineState *state, HTMLElement *element);
void HTML_AlignLineVertically(HTMLDocument *document, HTMLLayoutContext *context);
void HTML_AlignLineHorizontally(HTMLDocument *document, HTMLLayoutContext *context, int mode);
int HTML_PlaceFloats(HTMLDocument *document, HTMLLayoutContext *context, HTMLLayoutView *view);
void HTML_PopFloats(HTMLLayoutContext *context);
// Starts a line at `first`: a clear asked for by the line before pops every
// float on its side, floats that ended above the line go, and the line has
// no floats of its own yet.
void HTML_BeginLine(HTMLLayoutContext *context, HTMLElement *first);
