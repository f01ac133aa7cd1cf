// The composer: turns the builder's calls into display-list elements. It
// holds the state text is set in (style class, phrase bits, FONT stack,
// link, pending anchor name, alignment, lists, open OBJECTs) and stamps it
// on every element it appends. Elements are only ever appended at the end
// of the display list, so a view may lay the document out while it grows.
//
// Operations answer 1 for success, -2 for a missing argument and -3 when
// memory runs out; what was appended before a failure stays.
#pragma once

#include <cstdint>

#include "html/engine/document.h"
#include "include/handler.h"

struct Buffer;
struct ByteBuffer;
struct HeaderList;
struct HTMLComposer;
struct HTMLParser;
struct HTMLView;

// The document object handed to the conductor: word 0 answers the
// interface query with the HTML API_Document.
struct HTMLMediaObject {
    int (*query)(void *object, ApiList **out);
    int (*freeList)(ApiList *list);
    HTMLComposer *composer;
};

// One block of the document's source as received.
struct HTMLSourceBuffer {
    Buffer *buffer;
    HTMLSourceBuffer *next;
};

enum { HTML_MAX_LISTS = 32, HTML_MAX_FONTS = 32, HTML_MAX_OPEN_OBJECTS = 32 };
enum { HTML_OPTION_TEXT_MAX = 512, HTML_PENDING_NAME_MAX = 511 };

// An open list: its tag number (DIR, DL, MENU, OL, UL) and items so far.
struct HTMLOpenList {
    int32_t tag;
    int32_t items;
};

// `HTMLFontEntry::bits`.
enum : uint8_t { HTML_FONT_HAS_SIZE = 1, HTML_FONT_HAS_COLOR = 2 };

struct HTMLFontEntry {
    uint8_t bits;
    uint8_t size;  // 1-7
    HTMLColor color;
};

// `pendingAlign` values.
enum { HTML_PENDING_NONE = 0, HTML_PENDING_RIGHT = 5, HTML_PENDING_CENTER = 11 };

// `loadResult` values.
enum { HTML_LOAD_DONE = 1, HTML_LOAD_ABORTED = 2, HTML_LOAD_ACTIVE = 3, HTML_LOAD_FAILED = -1 };

struct HTMLComposer {
    HTMLDocument *document;
    HTMLMediaObject *mediaObject;
    HTMLView *view;      // set by the view showing the document
    HTMLParser *parser;  // attached by the stream while parsing
    int32_t loadResult;
    HTMLSourceBuffer *sourceBuffers;
    int32_t inRun;             // the current element is a Text more characters extend
    int32_t lineStart;         // at the start of a line: blanks are dropped
    HTMLElement *current;      // the last element appended
    HTMLElement *previous;     // the one before it
    HTMLElement *openSelect;   // the SELECT being read
    ByteBuffer *textareaText;  // the TEXTAREA text being read
    int32_t inLink;
    int32_t highlight;
    char pendingName[HTML_PENDING_NAME_MAX + 1];
    int32_t hrefOffset;
    int32_t hrefLength;
    int32_t targetOffset;
    int32_t targetLength;
    uint8_t styleClass;
    uint8_t style;
    HTMLOpenList lists[HTML_MAX_LISTS];
    int32_t listDepth;
    char optionText[HTML_OPTION_TEXT_MAX + 1];
    char optionValue[HTML_OPTION_TEXT_MAX + 1];
    int32_t optionHasValue;
    int32_t optionTextLength;
    int32_t selectOpen;
    int32_t optionPending;
    int32_t selectSingleList;
    int32_t selectMultiple;
    int32_t optionSelected;
    int32_t dlIndented;
    int32_t textareaOpen;
    int32_t afterBullet;  // right after a bullet: no paragraph spacing
    int32_t titleSeen;
    int32_t optionCounters[2];
    HTMLElement *currentForm;
    int32_t placeholderOffset;  // "String" in the text pool
    int32_t placeholderLength;
    int32_t baseFont;  // BASEFONT size 1-7
    HTMLFontEntry fonts[HTML_MAX_FONTS];
    int32_t fontDepth;
    int32_t pendingAlign;  // HTML_PENDING_*
    uint8_t previousChar;
    int32_t blink;
    int32_t objectDepth;
    HTMLElement *openObjects[HTML_MAX_OPEN_OBJECTS];
    HeaderList *headers;  // copy of the response headers

    // Bookkeeping of this implementation.
    int32_t orphaned;              // the document object was destroyed while parsing
    HTMLSourceBuffer *sourceTail;  // last node of sourceBuffers
    HTMLObjectSlot *lastObject;    // last slot this composer appended to `objects`
};

// What the composer asks of the HTML view and the display. The view sets
// the entries when it is linked in; an entry left NULL does nothing (no
// view, no display: pixels 0, no derived colours).
struct HTMLComposerHooks {
    // Has the view request the embedded objects met so far and show the
    // form controls; called at the end of every block and of the document.
    void (*requestPendingObjects)(HTMLComposer *composer);
    // Hands a META refresh's CONTENT to the view's refresh parser.
    void (*parseRefresh)(HTMLView *view, const char *content);
    // Sets the view's margins from BODY: left (and right) and top; a
    // negative value leaves that margin alone.
    void (*setViewMargins)(HTMLView *view, int32_t left, int32_t top);
    // The display's pixel for 16-bit components.
    uint32_t (*pixelForColor)(uint16_t red, uint16_t green, uint16_t blue);
    // The foreground, shadow and select pixels the toolkit derives from a
    // background pixel.
    void (*deriveColors)(uint32_t background, uint32_t *foreground, uint32_t *topShadow,
                         uint32_t *bottomShadow, uint32_t *select);
    // Lets the view move to its remembered position once loading ended.
    void (*gotoPosition)(HTMLComposer *composer);
    // Starts the view's refresh timer when the document asked for one.
    void (*startRefreshTimer)(HTMLComposer *composer);
};
extern HTMLComposerHooks HTML_ComposerHooks;

// A colour attribute value: one of the sixteen names, "#rrggbb" or
// "#rrrrggggbbbb" (the '#' optional); black when it matches none. The pixel
// comes from the display (0 without one).
void HTML_ParseColor(HTMLColor *out, const char *text);
// The leading decimal number of a text with an optional sign (atoi rules),
// held to the range of int32_t.
int32_t HTML_Number(const char *text);

// ---- Core
HTMLComposer *HTML_NewComposer(void);
// Appends a block of the source as received (the composer releases it
// when the document goes); -3 when the list node cannot be made.
int HTML_AddSourceBuffer(HTMLComposer *composer, Buffer *buffer);
// Frees the composer's own records: source buffers, headers, text-area
// text. The document is freed by the document object.
void HTML_FreeComposerRecords(HTMLComposer *composer);
// Releases the source kept so far: a document that ran out of memory gives
// back what it does not need to be shown (its source can then no longer be
// saved or viewed).
void HTML_DropSource(HTMLComposer *composer);
int HTML_AddElement(HTMLComposer *composer, HTMLElementType kind);
int HTML_PutChar(HTMLComposer *composer, int c);
int HTML_PutString(HTMLComposer *composer, const char *text);
int HTML_NewLine(HTMLComposer *composer);
int HTML_AddVerticalSpace(HTMLComposer *composer, int n);
int HTML_SetStyleClass(HTMLComposer *composer, int styleClass);
// 1 when the current class collapses white space.
int HTML_CollapsesWhiteSpace(const HTMLComposer *composer);

int HTML_BeginBold(HTMLComposer *composer);
int HTML_EndBold(HTMLComposer *composer);
int HTML_BeginItalic(HTMLComposer *composer);
int HTML_EndItalic(HTMLComposer *composer);
int HTML_BeginUnderline(HTMLComposer *composer);
int HTML_EndUnderline(HTMLComposer *composer);
int HTML_BeginFixed(HTMLComposer *composer);
int HTML_EndFixed(HTMLComposer *composer);
int HTML_BeginStrike(HTMLComposer *composer);
int HTML_EndStrike(HTMLComposer *composer);
int HTML_BeginBlink(HTMLComposer *composer);
int HTML_EndBlink(HTMLComposer *composer);
int HTML_BeginHighlight(HTMLComposer *composer);
int HTML_EndHighlight(HTMLComposer *composer);
int HTML_BeginSuperscript(HTMLComposer *composer);
int HTML_EndSuperscript(HTMLComposer *composer);
int HTML_BeginSubscript(HTMLComposer *composer);
int HTML_EndSubscript(HTMLComposer *composer);
int HTML_BeginCenter(HTMLComposer *composer);
int HTML_EndCenter(HTMLComposer *composer);
int HTML_BeginRight(HTMLComposer *composer);
int HTML_EndRight(HTMLComposer *composer);

int HTML_BeginParagraph(HTMLComposer *composer, const char *align);
int HTML_EndParagraph(HTMLComposer *composer);
int HTML_BeginBlockAlign(HTMLComposer *composer, const char *align);
int HTML_EndBlockAlign(HTMLComposer *composer);
int HTML_EndAlignment(HTMLComposer *composer);
// CLEAR: NULL when not given.
int HTML_LineBreak(HTMLComposer *composer, const char *clear);
int HTML_AddRule(HTMLComposer *composer, const char *size, const char *align, const char *width,
                 int noshade);

int HTML_SetBaseFont(HTMLComposer *composer, const char *size);
int HTML_PushFont(HTMLComposer *composer, const char *color, const char *face, const char *size);
int HTML_PopFont(HTMLComposer *composer);

int HTML_BeginAnchor(HTMLComposer *composer, const char *href, const char *name,
                     const char *target);
int HTML_EndAnchor(HTMLComposer *composer);

int HTML_SetTitle(HTMLComposer *composer, const char *text);
int HTML_Meta(HTMLComposer *composer, const char *content, const char *httpEquiv, const char *name);

void HTML_EndChunk(HTMLComposer *composer);
int HTML_EndDocument(HTMLComposer *composer);
int HTML_AbortDocument(HTMLComposer *composer);

// The stream's hold on the composer: one parser at a time (NULL detaches).
void HTML_AttachParser(HTMLComposer *composer, HTMLParser *parser);
// Records the stream's end status: -5 aborted (2), 1 done (1), else -1.
void HTML_SetLoadResult(HTMLComposer *composer, int status);

// ---- Lists, images and document attributes
int HTML_BeginList(HTMLComposer *composer, int tag);
int HTML_EndList(HTMLComposer *composer);
int HTML_AddListItem(HTMLComposer *composer);
int HTML_BeginDefinitionList(HTMLComposer *composer);
int HTML_EndDefinitionList(HTMLComposer *composer);
int HTML_DefinitionTerm(HTMLComposer *composer);
int HTML_DefinitionData(HTMLComposer *composer);

// The attributes of an embedded image or object; absent ones NULL.
struct HTMLImageAttributes {
    int32_t kind;  // tag number: EMBED, IFRAME, IMG or OBJECT
    const char *align;
    const char *border;
    const char *classId;
    const char *codeBase;
    const char *codeType;
    const char *source;  // SRC, or OBJECT DATA (absolute)
    const char *declare;
    const char *height;
    const char *hspace;
    const char *id;
    const char *name;
    const char *shapes;
    const char *text;  // ALT, or OBJECT STANDBY
    const char *type;
    const char *usemap;  // absolute
    const char *vspace;
    const char *width;
    int32_t ismap;
    char *const *paramNames;  // EMBED's unknown attributes
    char *const *paramValues;
    int32_t paramCount;
};
int HTML_AddImage(HTMLComposer *composer, const HTMLImageAttributes *attributes);
int HTML_EndObject(HTMLComposer *composer);
int HTML_AddParam(HTMLComposer *composer, const char *name, const char *type, const char *value);
int HTML_SetObjectParam(HTMLElement *element, const char *name, const char *value);
void HTML_AddObjectSlot(HTMLDocument *document, HTMLObjectSlot *slot);
// The same from where the composer appended last, so that a page of many
// objects is not walked again for each.
void HTML_AppendObjectSlot(HTMLComposer *composer, HTMLObjectSlot *slot);
int HTML_SetBody(HTMLComposer *composer, const char *alink, const char *background,
                 const char *bgcolor, const char *link, const char *leftMargin,
                 const char *topMargin, const char *text, const char *vlink);
int HTML_SetBaseTarget(HTMLComposer *composer, const char *target);
int HTML_IsIndex(HTMLComposer *composer, const char *action, const char *prompt);

// ---- The document object
extern const struct API_Document HTML_DocumentTable;
int HTML_QueryDocumentInterfaces(void *object, ApiList **out);
int HTML_FreeInterfaceList(ApiList *list);
int HTML_GetDocumentURL(void *object, const char **url);
int HTML_GetDocumentTitle(void *object, const char **title);
int HTML_CheckDocument(void *object);
// Frees the composer with its document and the object itself. A document
// still being parsed (a parser attached) keeps its composer alive until
// the stream lets go of it; the stream then frees it.
int HTML_FreeDocument(void *object);
// Called by the stream when it detaches: frees a document whose object was
// destroyed while it was still being parsed.
void HTML_ReleaseOrphanedDocument(HTMLComposer *composer);
