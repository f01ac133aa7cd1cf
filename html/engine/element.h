// The display list of an HTML document: element records in document order,
// doubly linked, allocated from a chunked pool whose slots never move, so an
// element pointer stays valid for the life of its document. A record made
// for a known kind only occupies the words of the kind's own union member. Texts live in the document's text pool (html/engine/document.h)
// and elements address them by (offset, length).
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/rect.h"

struct Dictionary;
struct HTMLElement;
struct HTMLElementPool;
struct HTMLFormControl;
struct HTMLFrameSize;
struct HTMLImageMap;
struct HTMLObjectSlot;

// What a kind's record holds (HTML_ElementRecordSize): Common keeps
// everything in the common words, Whole takes the whole record (the kinds
// that may carry a form control, and the rare ones), the others end with
// their member of HTMLElement's union.
enum class HTMLRecord : uint8_t {
    Whole = 0,
    Common,
    Text,   // `textColor`, for a run under a FONT colour
    Image,  // `image`, and `control` for an image button: the whole record
    Rule,
    Table,
    EndTable,
    Cell,
    Frameset,
    EndFrameset,
    Frame,
    FrameBorder,
};

// The form control a kind is; NoControl for the kinds that are none.
enum class HTMLControlKind : uint8_t {
    NoControl = 0,
    Edit,
    Password,
    CheckBox,
    Radio,
    Submit,
    Reset,
    Combo,
    List,
    MultiList,
    TextArea,
};

// The kinds of display-list entries, one row each:
// KIND(name, number, record, control, what it is), where record is its
// HTMLRecord, control its HTMLControlKind, and what it is the HTMLKind bits
// that code asking a yes or no of a kind reads through HTML_KindIs. Code
// where kinds do work of their own switches over the kind and names every
// one, so that for a new kind the compiler names each such place.
//
// Not is never made (the kind of a zeroed slot). Text is a run of
// characters in one font, colour, link and style; Image stands for IMG,
// IMAGE, EMBED, OBJECT, IFRAME and INPUT TYPE=image; VerticalTab is `count`
// units of vertical space; HorizontalRule is HR and the rules around
// ISINDEX; Tab is a tab in preformatted text. ListItem and FormImage are
// reserved: items are OpenListItem, Bullet and CloseListItem, and an image
// input is an Image with HTML_IMAGE_INPUT. Void follows an outermost table
// that layout waited for; EndOfDocument is the last element of a finished
// or aborted document.
#define HTML_ELEMENT_KINDS(KIND)                                                                   \
    KIND(Not, 0, Whole, NoControl, 0)                                                              \
    KIND(Text, 1, Text, NoControl, Aligned | Measured | KeptWhole)                                 \
    KIND(Image, 2, Image, NoControl, CellOnly | Aligned | Measured | KeptWhole)                    \
    KIND(VerticalTab, 3, Common, NoControl, Blank)                                                 \
    KIND(HorizontalRule, 4, Rule, NoControl, CellOnly | Measured | KeptWhole)                      \
    KIND(NewLine, 5, Common, NoControl, Blank)                                                     \
    KIND(BeginList, 6, Common, NoControl, 0)                                                       \
    KIND(EndList, 7, Common, NoControl, 0)                                                         \
    KIND(ListItem, 8, Whole, NoControl, CellOnly)                                                  \
    KIND(FormEdit, 9, Whole, Edit, CellOnly | Aligned | Measured | KeptWhole | TextEntry)          \
    KIND(FormPassword, 10, Whole, Password, CellOnly | Aligned | Measured | KeptWhole | TextEntry) \
    KIND(FormCheckBox, 11, Whole, CheckBox, CellOnly | Aligned | Measured | KeptWhole)             \
    KIND(FormRadio, 12, Whole, Radio, CellOnly | Aligned | Measured | KeptWhole)                   \
    KIND(FormSubmit, 13, Whole, Submit, CellOnly | Aligned | Measured | KeptWhole)                 \
    KIND(FormReset, 14, Whole, Reset, CellOnly | Aligned | Measured | KeptWhole)                   \
    KIND(FormCombo, 15, Whole, Combo, CellOnly | Aligned | Measured | KeptWhole)                   \
    KIND(FormList, 16, Whole, List, CellOnly | Aligned | Measured | KeptWhole)                     \
    KIND(FormTextArea, 17, Whole, TextArea, CellOnly | Aligned | Measured | KeptWhole | TextEntry) \
    KIND(Indent, 18, Common, NoControl, 0)                                                         \
    KIND(Outdent, 19, Common, NoControl, 0)                                                        \
    KIND(BeginForm, 20, Common, NoControl, 0)                                                      \
    KIND(EndForm, 21, Common, NoControl, 0)                                                        \
    KIND(FormMultiList, 22, Whole, MultiList, CellOnly | Aligned | Measured | KeptWhole)           \
    KIND(Hidden, 23, Whole, NoControl, 0)                                                          \
    KIND(Tab, 24, Common, NoControl, 0)                                                            \
    KIND(OpenListItem, 25, Common, NoControl, CellOnly)                                            \
    KIND(CloseListItem, 26, Common, NoControl, CellOnly)                                           \
    KIND(FormImage, 27, Whole, NoControl, 0)                                                       \
    KIND(Bullet, 28, Common, NoControl, CellOnly | Aligned | Measured | KeptWhole)                 \
    KIND(BeginCenter, 29, Common, NoControl, 0)                                                    \
    KIND(EndCenter, 30, Common, NoControl, 0)                                                      \
    KIND(BrClearLeft, 31, Common, NoControl, 0)                                                    \
    KIND(BrClearRight, 32, Common, NoControl, 0)                                                   \
    KIND(BrClearAll, 33, Common, NoControl, 0)                                                     \
    KIND(BeginTable, 34, Table, NoControl, CellOnly | TablePart | Measured)                        \
    KIND(EndTable, 35, EndTable, NoControl, TablePart)                                             \
    KIND(BeginCell, 36, Cell, NoControl, TablePart)                                                \
    KIND(EndCell, 37, Common, NoControl, TablePart)                                                \
    KIND(Void, 38, Common, NoControl, 0)                                                           \
    KIND(BeginRight, 39, Common, NoControl, 0)                                                     \
    KIND(EndRight, 40, Common, NoControl, 0)                                                       \
    KIND(BeginFrameset, 41, Frameset, NoControl, 0)                                                \
    KIND(EndFrameset, 42, EndFrameset, NoControl, 0)                                               \
    KIND(Frame, 43, Frame, NoControl, 0)                                                           \
    KIND(FrameBorder, 44, FrameBorder, NoControl, 0)                                               \
    KIND(EndObject, 45, Whole, NoControl, 0)                                                       \
    KIND(LineBreak, 46, Common, NoControl, 0)                                                      \
    KIND(BeginSuperscript, 47, Common, NoControl, 0)                                               \
    KIND(EndSuperscript, 48, Common, NoControl, 0)                                                 \
    KIND(BeginSubscript, 49, Common, NoControl, 0)                                                 \
    KIND(EndSubscript, 50, Common, NoControl, 0)                                                   \
    KIND(EndOfDocument, 255, Whole, NoControl, 0)

#define HTML_KIND_ENUMERATOR(name, number, record, control, bits) name = number,
enum class HTMLElementType : uint8_t { HTML_ELEMENT_KINDS(HTML_KIND_ENUMERATOR) };
#undef HTML_KIND_ENUMERATOR

// The table of the kind list, by kind number; a byte that is no kind reads
// as a Whole record with no control and no bits. Two rows of one number do
// not build.
struct HTMLKind {
    enum : uint16_t {
        CellOnly = 0x1,    // stands in a table only inside a cell: one opens for it between cells
        TablePart = 0x2,   // a table's or a cell's start or end, whose box encloses others'
        Aligned = 0x4,     // a box its line aligns against the text (an Image unless it floats)
        Measured = 0x8,    // part of its line's width when the line is centred or pushed right
                           // (an Image unless it floats)
        KeptWhole = 0x10,  // printed whole on one sheet or not at all (a Text unless empty)
        Blank = 0x20,      // only space: taken out beside the ends of cells and tables
        TextEntry = 0x40,  // a control the user types text into
    };
    struct Row {
        bool known = false;
        HTMLRecord record = HTMLRecord::Whole;
        HTMLControlKind control = HTMLControlKind::NoControl;
        uint16_t bits = 0;
    };
    Row rows[256] = {};

    constexpr HTMLKind() {
#define HTML_KIND_ROW(name, number, record, control, bits) \
    Add(number, HTMLRecord::record, HTMLControlKind::control, bits);
        HTML_ELEMENT_KINDS(HTML_KIND_ROW)
#undef HTML_KIND_ROW
    }
    constexpr void Add(int number, HTMLRecord record, HTMLControlKind control, uint16_t bits) {
        if (rows[number].known) throw "two kinds of one number";
        rows[number] = Row{true, record, control, bits};
    }
};
inline constexpr HTMLKind HTML_Kinds{};

// Whether the kind is what `bit` (an HTMLKind bit) says.
constexpr bool HTML_KindIs(HTMLElementType type, uint16_t bit) {
    return (HTML_Kinds.rows[static_cast<uint8_t>(type)].bits & bit) != 0;
}
constexpr HTMLRecord HTML_RecordOf(HTMLElementType type) {
    return HTML_Kinds.rows[static_cast<uint8_t>(type)].record;
}
constexpr HTMLControlKind HTML_ControlKindOf(HTMLElementType type) {
    return HTML_Kinds.rows[static_cast<uint8_t>(type)].control;
}
constexpr bool HTML_IsFormControl(HTMLElementType type) {
    return HTML_ControlKindOf(type) != HTMLControlKind::NoControl;
}

// `flags` bits (16 of them).
enum : uint32_t {
    HTML_FLAG_VISITED = 0x1,  // set by the view
    HTML_FLAG_LINK = 0x2,     // inside A HREF
    HTML_FLAG_NAME = 0x4,     // an anchor NAME starts here
    HTML_FLAG_ISMAP = 0x8,
    HTML_FLAG_USEMAP = 0x10,
    HTML_FLAG_HIGHLIGHT = 0x20,  // inside HL
    HTML_FLAG_COLOR = 0x40,      // a Text with a FONT colour
    HTML_FLAG_RULE_PERCENT = 0x100,
    HTML_FLAG_RULE_PIXELS = 0x200,
    HTML_FLAG_RULE_NOSHADE = 0x400,
    HTML_FLAG_BLINK = 0x1000,  // inside BLINK or ANNOY
    HTML_FLAG_COPY = 0x2000,   // a split copy made by HTML_InsertCopyAfter
};

// Phrase bits of `text.style` and of the style sheet's classes.
enum : uint8_t {
    HTML_STYLE_BOLD = 0x01,
    HTML_STYLE_ITALIC = 0x02,
    HTML_STYLE_UNDERLINE = 0x04,
    HTML_STYLE_FIXED = 0x08,
    HTML_STYLE_STRIKE = 0x10,
    HTML_STYLE_HEADING = 0x20,
};

// `align` values and those of cell alignment.
enum : uint8_t {
    HTML_ALIGN_TOP = 1,
    HTML_ALIGN_MIDDLE = 2,
    HTML_ALIGN_BOTTOM = 3,
    HTML_ALIGN_LEFT = 4,
    HTML_ALIGN_RIGHT = 5,
    HTML_ALIGN_CENTER = 11,
};

// `image.state` bits.
enum : uint32_t {
    HTML_IMAGE_INPUT = 0x1,        // an INPUT TYPE=image
    HTML_IMAGE_OPEN_OBJECT = 0x2,  // an OBJECT whose content is still open
    HTML_IMAGE_PICTURE = 0x4,      // an IMG: only a picture may fill it
};

// Text runs longer than a 16-bit length holds are split by whoever appends
// them into several Text elements of at most this many bytes.
enum { HTML_MAX_TEXT_RUN = 0xFFFF };

// A colour as the document gives it: the display's pixel and 16-bit
// components. Laid out like the X colour record of 32-bit pixels so the view
// can hand the components to the display services unchanged.
struct HTMLColor {
    uint32_t pixel;
    uint16_t red;
    uint16_t green;
    uint16_t blue;
    uint8_t flags;
    uint8_t pad;
};

// The words of a Text element, kept in common words its kind has no other
// use for; the FONT colour of a run is the union's `textColor`, made only
// for a run that has one (see HTML_AppendText).
struct HTMLTextData {
    uint8_t font;      // logical font number of the element's font class
    uint8_t style;     // phrase bits
    int8_t fontIndex;  // font cache index owned by layout; -1 when made or not cached
};

// Type-dependent words of the element kinds that have them.

struct HTMLImageData {
    HTMLObjectSlot *slot;  // the element's entry in the document's object list
    HTMLImageMap *map;     // USEMAP (its reference count was raised)
    uint16_t height;       // pixels; 0 when not given
    uint16_t width;
    uint16_t heightPercent;
    uint16_t widthPercent;
    uint16_t hspace;
    uint16_t vspace;
    uint32_t state;          // HTML_IMAGE_*
    int32_t scrolling;       // handed to the child view; 3 when made
    uintptr_t objectWord;    // owned by the view's object handling
    Dictionary *params;      // EMBED attributes, OBJECT PARAMs, IFRAME margins
    HTMLElement *endObject;  // the EndObject that closes an OBJECT
};

struct HTMLRuleData {
    uint16_t width;  // pixels or percent by the flags
    uint16_t size;   // 2 when not given
};

struct HTMLTableData {   // BeginTable
    int32_t tableIndex;  // into the document's `tables`
    HTMLElement *endTable;
    HTMLElement *caption;  // its CAPTION cell
};

struct HTMLEndTableData {
    HTMLElement *beginTable;
};

struct HTMLCellData {  // BeginCell
    HTMLElement *endCell;
    HTMLElement *beginTable;
    uint32_t layout;  // owned by table layout
    uint16_t firstColumn;
    uint16_t columnEnd;  // exclusive
    uint16_t firstRow;
    uint16_t rowEnd;     // exclusive
    uint8_t hAlign;      // 4 left, 5 right, 11 center
    uint8_t vAlign;      // 1 top, 2 middle, 3 bottom
    uint8_t savedStyle;  // phrase bits in force before the cell
    uint8_t hasBgColor;
    HTMLColor bgColor;
};

struct HTMLFramesetData {  // BeginFrameset
    int32_t rows;
    int32_t columns;
    int32_t word;                  // 1 when made
    HTMLFrameSize *columnEntries;  // 2 x columns - 1 entries, or NULL
    HTMLFrameSize *rowEntries;     // 2 x rows - 1 entries, or NULL
};

struct HTMLEndFramesetData {
    HTMLElement *beginFrameset;
};

struct HTMLFrameData {  // Frame
    HTMLElement *beginFrameset;
    int32_t scrolling;  // 1 yes, 2 no, 3 auto, 0 other
    int32_t resizable;
    int32_t srcOffset;  // text pool, terminator included in the length
    int32_t srcLength;
    int32_t nameOffset;
    int32_t nameLength;
    Dictionary *attributes;  // MARGINHEIGHT, MARGINWIDTH
    HTMLObjectSlot *slot;
};

struct HTMLFrameBorderData {
    HTMLElement *beginFrameset;
    int32_t index;      // its (odd) entry index
    int32_t direction;  // 0 between columns, 1 between rows
    int32_t resizable;
};

// Chunks are carved in order; each lies on a boundary of
// HTML_LARGEST_CHUNK_BYTES and is no larger, so an element's chunk is its
// address rounded down to that boundary. They come zero-filled from the
// system and are faulted in as they fill, so a fresh slot needs no
// clearing. They double from the first size up to the largest.
//
// A first chunk is a slice of a block shared by many pools: a page of
// frames has a document in each, and a mapping of its own for each would
// run into the system's count of mappings. The shared block lies on the
// same boundary and its own header (whose pool is NULL) takes its first
// slice; each slice starts with a chunk header of its own, so an element's
// pool is found at its address rounded down to the slice size.
enum {
    HTML_FIRST_CHUNK_BYTES = 16 << 10,
    HTML_LARGEST_CHUNK_BYTES = 2 << 20,
};

struct HTMLElementChunk {
    HTMLElementChunk *next;
    HTMLElementPool *pool;  // whose table finds the other chunks; NULL for a shared block
    uint32_t size;          // bytes mapped, this header included
    uint32_t used;          // bytes handed out, this header included
    uint32_t index;         // its place in the pool's table: chunks in order of carving
};

struct HTMLElementPool {
    HTMLElementChunk *first;
    HTMLElement *last;  // the last appended element, or NULL
    int32_t count;      // elements allocated
    int32_t chunkCount;

    HTMLElementChunk *tail;  // the chunk new elements come from
    // By index, chunkCount of them: where the places of each chunk's
    // elements count from (a slice's shared block for a shared first chunk).
    HTMLElementChunk **chunks;
    int32_t chunkCapacity;
};

// An element's place in its pool in 32 bits: the chunk's index and the
// slot's offset in it in words. It grows in the order slots were carved.
// 0 is no element.
enum : uint32_t {
    HTML_REF_WORD_BITS = 18,  // offsets within a chunk, in 8-byte words
    HTML_REF_WORDS = (uint32_t(1) << HTML_REF_WORD_BITS) - 1,
    HTML_REF_FAR = uint32_t(1) << 31,  // set in a link that leaves its own chunk
    HTML_MAX_CHUNKS = uint32_t(1) << (31 - HTML_REF_WORD_BITS),
};
static_assert((uint64_t(HTML_REF_WORDS) + 1) * 8 == HTML_LARGEST_CHUNK_BYTES,
              "an offset in words reaches across the largest chunk");

inline const HTMLElementChunk *HTML_ChunkOf(const void *at) {
    return reinterpret_cast<const HTMLElementChunk *>(reinterpret_cast<uintptr_t>(at) &
                                                      ~uintptr_t(HTML_LARGEST_CHUNK_BYTES - 1));
}

// The element's place (see above); 0 for NULL.
inline uint32_t HTML_ElementRef(const HTMLElement *element) {
    if (!element) return 0;
    const HTMLElementChunk *chunk = HTML_ChunkOf(element);
    const uint32_t words = static_cast<uint32_t>(
        (reinterpret_cast<uintptr_t>(element) - reinterpret_cast<uintptr_t>(chunk)) >> 3);
    return HTML_REF_FAR | chunk->index << HTML_REF_WORD_BITS | words;
}

// The pool of the element at an address.
inline const HTMLElementPool *HTML_PoolAt(const void *at) {
    const HTMLElementChunk *chunk = HTML_ChunkOf(at);
    if (chunk->pool) return chunk->pool;
    return reinterpret_cast<const HTMLElementChunk *>(reinterpret_cast<uintptr_t>(at) &
                                                      ~uintptr_t(HTML_FIRST_CHUNK_BYTES - 1))
        ->pool;
}

// The element at a place in the pool; NULL for 0.
inline HTMLElement *HTML_ElementAtRef(const HTMLElementPool *pool, uint32_t ref) {
    if (!ref) return nullptr;
    const HTMLElementChunk *chunk = pool->chunks[(ref & ~HTML_REF_FAR) >> HTML_REF_WORD_BITS];
    return reinterpret_cast<HTMLElement *>(reinterpret_cast<uintptr_t>(chunk) +
                                           (uintptr_t(ref & HTML_REF_WORDS) << 3));
}

// A link between elements of one pool, in 32 bits: a link within its own
// chunk (most are: elements are appended in order) holds the element's
// offset in words, and one to another chunk holds the element's place,
// found through the pool's table. 0 is none. Reads and writes like an
// element pointer; a link is only valid inside its pool's records, so it
// cannot be copied out of them.
struct HTMLElementLink {
    uint32_t low;

    operator HTMLElement *() const {
        if (!low) return nullptr;
        const HTMLElementChunk *chunk = HTML_ChunkOf(this);
        if (!(low & HTML_REF_FAR))
            return reinterpret_cast<HTMLElement *>(reinterpret_cast<uintptr_t>(chunk) +
                                                   (uintptr_t(low) << 3));
        return HTML_ElementAtRef(HTML_PoolAt(this), low);
    }
    HTMLElement *operator->() const { return *this; }
    HTMLElementLink() = default;
    HTMLElementLink(const HTMLElementLink &) = delete;
    HTMLElementLink &operator=(const HTMLElement *element) {
        if (element && HTML_ChunkOf(element) == HTML_ChunkOf(this))
            low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(element) -
                                        reinterpret_cast<uintptr_t>(HTML_ChunkOf(this))) >>
                  3;
        else low = HTML_ElementRef(element);
        return *this;
    }
    HTMLElementLink &operator=(const HTMLElementLink &link) {
        return *this = link.operator HTMLElement *();
    }
};

// One display-list entry, zeroed when allocated. The words are grouped by
// size so that the record carries little padding: documents hold many. A
// record is a prefix of the whole: the words every kind has (up to
// `hrefOffset`; a vertical space outside a link ends before `border`),
// then the link words of every kind made inside a link (up to
// `nameOffset`), then the anchor name and the words of images and controls,
// then the kind's union member. A text run keeps its own words in common
// words it has no other use for, so outside a link it is the common words.
// Only what the record holds may be used, and the kind may only change to
// one whose record is the same size or smaller. `control` comes after the
// union, so only the kinds that may carry a form control (form kinds,
// Image, and whatever else takes a whole record) have it: code that may
// meet any kind reads it through HTML_ControlOf.
struct HTMLElement {
    HTMLElementLink next;  // NULL at the end
    HTMLElementLink prev;  // NULL at the start
    RECT rect;             // after layout
    uint16_t flags;        // HTML_FLAG_*
    union {
        int16_t level;         // list and bullet elements, written by layout
        uint16_t repeats;      // VerticalTab: how many more like spaces follow it, merged
        int16_t textBaseline;  // Text: its baseline below rect.top (see HTML_Baseline)
    };
    HTMLElementType type;
    uint8_t styleClass;  // style sheet class 0-12 in force when made
    uint8_t slotWords;   // 8-byte words of its pool slot; set by the pool
    union {
        struct {
            uint8_t count;   // VerticalTab: space units
            uint8_t border;  // Image: border; BeginTable, BeginCell: table border
            uint8_t align;   // HTML_ALIGN_*
        };
        HTMLTextData text;  // Text
    };
    uint16_t textLength;
    int32_t textOffset;  // Text: its characters; Image: ALT or the placeholder
    // Every kind made inside a link, and BeginForm.
    int32_t hrefOffset;    // absolute link URL (HTML_FLAG_LINK); BeginForm: ACTION
    int32_t targetOffset;  // the link's TARGET
    uint16_t hrefLength;
    uint16_t targetLength;
    uint16_t nameLength;  // anchor NAME (HTML_FLAG_NAME): only set with nameOffset
    uint16_t pad;
    // An element starting an anchor, images and controls.
    int32_t nameOffset;
    int32_t baseline;  // written by layout; a Text's is HTML_Baseline
    union {
        HTMLColor textColor;  // Text: the FONT colour when HTML_FLAG_COLOR is set
        HTMLImageData image;
        HTMLRuleData rule;
        HTMLTableData table;
        HTMLEndTableData endTable;
        HTMLCellData cell;
        HTMLFramesetData frameset;
        HTMLEndFramesetData endFrameset;
        HTMLFrameData frame;
        HTMLFrameBorderData frameBorder;
    };
    HTMLFormControl *control;  // form elements and image buttons
};

// The element's text offset: 0 for a vertical space, whose record has none.
inline int32_t HTML_TextOffsetOf(const HTMLElement *element) {
    return element->slotWords == 0 || element->slotWords * 8u > offsetof(HTMLElement, textOffset)
               ? element->textOffset
               : 0;
}

// The y of the baseline layout gave a Text or a kind whose record holds
// `baseline`: a Text's lies `textBaseline` below its top, so that it moves
// with its rectangle.
inline int32_t HTML_Baseline(const HTMLElement *element) {
    return element->type == HTMLElementType::Text ? element->rect.top + element->textBaseline
                                                  : element->baseline;
}
// Sets a Text's baseline once its top is set. Only a text without a font
// is given one further below than 16 bits reach: it stops there.
inline void HTML_SetTextBaseline(HTMLElement *element, int32_t y) {
    int32_t below = y - element->rect.top;
    if (below > INT16_MAX) below = INT16_MAX;
    if (below < INT16_MIN) below = INT16_MIN;
    element->textBaseline = static_cast<int16_t>(below);
}

// The element's form control; NULL for the kinds whose record has no room
// for one.
inline HTMLFormControl *HTML_ControlOf(const HTMLElement *element) {
    return element->slotWords == 0 || element->slotWords * 8u >= sizeof(HTMLElement)
               ? element->control
               : nullptr;
}

// A pool with one empty chunk; NULL when memory runs out.
HTMLElementPool *HTML_NewElementPool(void);
// Frees every chunk and zeroes the record (which belongs to the caller; a
// record from HTML_NewElementPool is then freed with MEM_Free).
void HTML_FreeElementPool(HTMLElementPool *pool);
// Elements allocated so far; 0 for NULL.
int32_t HTML_ElementCount(const HTMLElementPool *pool);
// A zeroed element, not linked, with room for any kind;
// NULL for a NULL pool or when memory runs out (the pool stays as it was).
HTMLElement *HTML_AllocElement(HTMLElementPool *pool);
// The same for an element of the kind, which is set; its record ends after
// the kind's union member.
HTMLElement *HTML_AllocElementOf(HTMLElementPool *pool, HTMLElementType type);
// Allocates an element (of any kind, or of the one given) and links it
// after the last one; it becomes the last. NULL when memory runs out.
HTMLElement *HTML_AppendElement(HTMLElementPool *pool);
HTMLElement *HTML_AppendElementOf(HTMLElementPool *pool, HTMLElementType type);
// The words besides its kind's that HTML_AppendText and HTML_AppendKind
// make room for: the link words, and those with the anchor name.
enum { HTML_WITH_LINK = 1, HTML_WITH_NAME = 2 };
// Appends a Text element; its record holds `textColor` only when
// `withColor` is nonzero, and the link words (HTML_WITH_LINK) and the
// anchor name (HTML_WITH_NAME) only when `withLink` asks or it has a
// colour (HTML_AppendElementOf always makes room for all of them).
HTMLElement *HTML_AppendText(HTMLElementPool *pool, int withColor, int withLink);
// Appends an element of a kind other than Text; a kind that keeps
// everything in the common words gets only the link words `withLink` asks
// for.
HTMLElement *HTML_AppendKind(HTMLElementPool *pool, HTMLElementType type, int withLink);
// Bytes of the record HTML_AllocElementOf makes for the kind (for Text,
// with the colour).
uint32_t HTML_ElementRecordSize(HTMLElementType type);
// Calls visit for every allocated slot in allocation order, split copies
// included, whether linked or not.
void HTML_ForEachSlot(HTMLElementPool *pool, void (*visit)(HTMLElement *element, void *data),
                      void *data);
// Allocates a slot holding a copy of `element`, marked HTML_FLAG_COPY, and
// links it right after `element`; layout splits a text run with it. NULL when
// memory runs out.
HTMLElement *HTML_InsertCopyAfter(HTMLElementPool *pool, HTMLElement *element);
// A key that grows along the display list: the element's place in its
// pool, or for a split copy that of the element it was split from (its
// slot was carved earlier).
inline uint32_t HTML_DocumentOrder(const HTMLElement *element) {
    while ((element->flags & HTML_FLAG_COPY) && element->prev) element = element->prev;
    return HTML_ElementRef(element);
}
// Extends the run of a Text element by up to `n` bytes that follow it in the
// text pool. Returns how many it took: fewer than n (0 once the run holds
// HTML_MAX_TEXT_RUN bytes) means the rest belongs to a new Text element, so
// that no length wraps.
int32_t HTML_GrowTextRun(HTMLElement *element, int32_t n);
// The first slot of the first chunk (a zeroed Not element when nothing was
// allocated); NULL for a NULL pool.
HTMLElement *HTML_FirstElement(HTMLElementPool *pool);
// The last appended element, or NULL.
HTMLElement *HTML_LastElement(const HTMLElementPool *pool);
