// Frames: FRAMESET, FRAME and IFRAME tags become elements, and framesets are
// laid out as a grid of panes. A ROWS or COLS list of n values becomes 2n - 1
// size entries, a 6-pixel border entry between every two panes; the entries
// are fitted to the frameset's extent and every FRAME receives its pane,
// which its child viewer is told. Framesets nest: a FRAMESET in a pane is
// laid out in that pane.
//
// Hostile input is bounded: a list keeps at most HTML_MAX_FRAME_VALUES
// values, numbers are clamped to HTML_MAX_FRAME_NUMBER, sizes are computed
// in 64-bit arithmetic, and framesets nested deeper than
// HTML_MAX_FRAMESET_DEPTH are laid out without further recursion (their
// frames take the panes of the frameset that holds them). Every list is
// cut to the panes of HTML_FRAME_LEAST_WIDTH x HTML_FRAME_LEAST_HEIGHT its
// extent has room for; the frames past them get no pane and are not shown.
#pragma once

#include <cstdint>

#include "html/engine/element.h"
#include "include/rect.h"

struct HTMLComposer;
struct HTMLDocument;

enum {
    HTML_MAX_FRAME_VALUES = 1000,      // values kept of one ROWS or COLS list
    HTML_MAX_FRAME_NUMBER = 10000000,  // largest size value taken from a list
    HTML_MAX_FRAMESET_DEPTH = 64,      // framesets laid out inside each other
    HTML_FRAME_BORDER_SIZE = 6,
    // The least pane of a frameset: room for a line of text beside the
    // frame's scroll bars. A list, at any depth, keeps the panes its extent
    // has room for at this size; a pane it asks smaller is made this size.
    HTML_FRAME_LEAST_WIDTH = 96,
    HTML_FRAME_LEAST_HEIGHT = 56,
};

// `HTMLFrameSize::kind`.
enum { HTML_FRAME_PIXELS = 0, HTML_FRAME_PERCENT = 1, HTML_FRAME_RELATIVE = 2 };

// One entry of a ROWS or COLS list: even indexes are panes, odd ones borders.
struct HTMLFrameSize {
    int32_t kind;   // HTML_FRAME_*
    int32_t value;  // the number given; 6 for borders
    int32_t size;   // computed by the last layout
    int32_t fixed;  // a FRAME with NORESIZE lies in this row or column
};

// ---- Builder entry points (attribute values NULL when absent).
// Opens a frameset; nothing when both lists are absent. 1, or -3.
int HTML_BeginFrameset(HTMLComposer *composer, const char *cols, const char *rows);
// Closes the innermost frameset: its border elements, then its
// EndFrameset. 1 while outer framesets stay open (or none was open), 0 once
// the outermost one closed.
int HTML_EndFrameset(HTMLComposer *composer);
// Closes every frameset still open (at the end of the data). 1, or -3.
int HTML_CloseFramesets(HTMLComposer *composer);
// A FRAME of the innermost open frameset; ignored outside one. `src` is
// absolute. FRAMEBORDER, FRAMESPACING, HEIGHT and WIDTH are not used.
int HTML_AddFrame(HTMLComposer *composer, const char *src, const char *name,
                  const char *frameBorder, const char *frameSpacing, const char *marginWidth,
                  const char *marginHeight, const char *scrolling, const char *height,
                  const char *width, int noResize);
// An IFRAME: an Image element in the text flow with frame attributes.
int HTML_AddInlineFrame(HTMLComposer *composer, const char *src, const char *name,
                        const char *frameBorder, const char *marginWidth, const char *marginHeight,
                        const char *scrolling, const char *height, const char *width,
                        const char *align, const char *hspace, const char *vspace);
// SCROLLING: "yes" 1, "no" 2, "auto" 3 (any case), 0 for another word, the
// fallback when absent.
int32_t HTML_FrameScrolling(const char *text, int32_t fallback);

// ---- Sizes.
// Number of values of a list: 1 + its commas (1 when absent), at most
// HTML_MAX_FRAME_VALUES.
int32_t HTML_CountFrameValues(const char *text);
// Fills n entries from a list's text.
void HTML_ParseFrameSizes(const char *text, HTMLFrameSize *entries, int32_t n);
// Fits n entries to `total`; sizes that already add up to it are kept.
void HTML_DistributeFrameSizes(HTMLFrameSize *entries, int32_t total, int32_t n);

// ---- Layout.
// Lays out the frameset beginning at `element` in `rect` and answers the
// element where it ended; any other element answers its next; NULL when the
// display list ends inside the frameset.
HTMLElement *HTML_LayoutFrameset(HTMLElement *element, const RECT *rect);
// HTML_LayoutFrameset, but a frameset that does not give every frame a
// pane in `rect` is laid out above a strip of `foot` pixels at its foot,
// left for a note saying so: the note covers no pane. Every frame shown
// keeps a pane of the least usable size.
HTMLElement *HTML_LayoutFramesetAbove(HTMLElement *element, const RECT *rect, int32_t foot);
// Moves a resizable border by dx (column border) or dy (row border) and
// lays its frameset out again.
void HTML_DragFrameBorder(HTMLElement *border, int32_t dx, int32_t dy);
// The rectangle a border may be moved in.
void HTML_FrameBorderLimits(const HTMLElement *border, RECT *out);
