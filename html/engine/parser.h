// The HTML tokenizer: a per-byte state machine that turns the bytes of a
// text/html document into calls of a builder (characters, entities, start
// tags with their attributes, end tags). It is fed one byte at a time as data
// arrives and may stop in the middle of any token, so its output never
// depends on where the input is split.
//
// It knows HTML only through its DTD (html/engine/dtd.h). It keeps a stack
// of open elements to match end tags, reports the end of every element an
// end tag closes implicitly, passes the content of literal elements (XMP,
// LISTING, PLAINTEXT, TEXTAREA) as text and drops the content of ignored ones
// (SCRIPT, STYLE, NOFRAMES, ...).
#pragma once

#include <cstddef>
#include <cstdint>

#include "html/engine/dtd.h"
#include "html/engine/strbuf.h"

struct API_Request;
struct HTMLBuilder;
struct HTMLMediaObject;

// Attributes a tag can carry by number (its tag's list never holds more), and
// unknown attributes kept per tag; further unknown ones are dropped.
enum { HTML_MAX_ATTRIBUTES = 32, HTML_MAX_UNKNOWN_ATTRIBUTES = 32 };

// Longest token the tokenizer keeps (names, values, entity references); the
// bytes past it are dropped.
enum { HTML_MAX_TOKEN = 10000 };

// The builder's operations, in slot order. The tokenizer calls PutChar,
// StartElement, EndElement, PutEntity and Echo; the HTML stream calls Free,
// Abort and EndChunk. Every operation takes the builder first.
struct HTMLBuilderCallbacks {
    // The content type the builder builds: "text/html".
    const char *name;
    // After a complete document: closes it and frees the builder (the
    // document outlives it).
    void (*Free)(HTMLBuilder *builder);
    // After a failed or cancelled document (status -1 or -5): closes what
    // was built and frees the builder.
    void (*Abort)(HTMLBuilder *builder, int status);
    // One byte of text. 1, or a negative code (the tokenizer ignores it).
    int (*PutChar)(HTMLBuilder *builder, int c);
    // A NUL-terminated text (an entity's value). 1, or a negative code.
    int (*PutString)(HTMLBuilder *builder, const char *text);
    // `length` bytes of text. 1, or the first negative code.
    int (*PutBlock)(HTMLBuilder *builder, const char *bytes, int length);
    // A start tag by number (HTMLTag). present[a] is 1 for each attribute
    // number a given on this tag; values[a] is its value (NULL when written
    // without '='), meaningful only where present[a] is 1. The unknown
    // attributes come as names as written and values (NULL when none).
    // All texts stay owned by the tokenizer and live until the next tag.
    // 1 to go on; any other result stops the current block and is returned
    // by HTML_ParseChar (-3 when memory ran out).
    int (*StartElement)(HTMLBuilder *builder, int tag, const int32_t *present, char *const *values,
                        char *const *unknownNames, char *const *unknownValues, int unknownCount);
    // The end of the element of that number, explicit or implied by an
    // outer end tag. Nonzero to go on, 0 to stop parsing for good.
    int (*EndElement)(HTMLBuilder *builder, int tag);
    // A character entity by number (its value is HTML_Dtd.entityValues[n]).
    // Returns 1.
    int (*PutEntity)(HTMLBuilder *builder, int entity);
    // Every input byte before it is parsed (a carriage return as a line
    // feed). Negative to stop parsing; any other result is ignored. May be
    // NULL.
    int (*Echo)(HTMLBuilder *builder, const char *bytes, int length);
    // After each block of data the stream has fed.
    void (*EndChunk)(HTMLBuilder *builder);
};

// One open element of the tokenizer's stack.
struct HTMLOpenElement {
    HTMLOpenElement *next;  // the element it was opened in
    const HTMLTagRow *tag;
};

// The tokenizer's states; 0 is the rest state between tokens.
enum HTMLParserState : int32_t {
    HTML_STATE_TEXT = 0,
    HTML_STATE_LITERAL_END = 1,  // after '<' inside a literal element
    HTML_STATE_TAG_NAME = 2,
    HTML_STATE_BETWEEN_ATTRIBUTES = 3,
    HTML_STATE_ATTRIBUTE_NAME = 4,
    HTML_STATE_AFTER_NAME = 5,
    HTML_STATE_AFTER_EQUALS = 6,
    HTML_STATE_UNQUOTED_VALUE = 7,
    HTML_STATE_AMPERSAND = 8,  // after '&' in text
    HTML_STATE_NUMERIC_ENTITY = 9,
    HTML_STATE_APOSTROPHE_VALUE = 10,
    HTML_STATE_QUOTED_VALUE = 11,
    HTML_STATE_VALUE_ENTITY = 12,
    HTML_STATE_END_TAG_NAME = 13,
    HTML_STATE_ENTITY_NAME = 14,
    HTML_STATE_SKIP = 15,       // dropping bytes up to '>'
    HTML_STATE_BANG = 16,       // after '<!'
    HTML_STATE_BANG_DASH = 17,  // after '<!-'
    HTML_STATE_COMMENT = 18,
    HTML_STATE_COMMENT_DASH = 19,
    HTML_STATE_COMMENT_DASHES = 20,
};

// One per document being parsed. The stream sets hostContext, host,
// document and mapOnly after HTML_NewParser.
struct HTMLParser {
    const HTML_DTD *dtd;
    const HTMLBuilderCallbacks *callbacks;
    HTMLBuilder *builder;
    void *hostContext;
    const API_Request *host;
    HTMLMediaObject *document;
    uint32_t byteCount;     // bytes fed so far
    const HTMLTagRow *tag;  // the tag being read or last ended
    int32_t attribute;      // known attribute awaiting a value, or -1
    STRBUF *token;          // the token being collected
    HTMLOpenElement *open;  // open elements, innermost first
    int32_t entityStart;    // position of an entity's '&' in the token
    int32_t state;          // HTMLParserState
    int32_t savedState;     // value state to go back to after an entity
    int32_t present[HTML_MAX_ATTRIBUTES];
    char *values[HTML_MAX_ATTRIBUTES];
    int32_t unknownCount;
    char *unknownNames[HTML_MAX_UNKNOWN_ATTRIBUTES];
    char *unknownValues[HTML_MAX_UNKNOWN_ATTRIBUTES];
    int32_t ignoring;  // 1 inside an element of the ignored model
    int32_t stopped;   // 1 once EndElement asked to stop
    int32_t mapOnly;   // set by the stream for image-map fetches

    // Bookkeeping of this implementation.
    int32_t openCount[HTML_TAG_COUNT];  // how often each tag is on `open`
    int32_t unknownNamed;               // 1 when the last name read was kept as unknown
};

// Process-wide option: 0 lets a '>' end a quoted attribute value and its tag
// (as many documents need), 1 keeps it in the value. Set by the HTML view's
// options.
extern int32_t bStrictHTML;

// A zeroed parser in state 0 over the dtd and the builder; NULL when memory
// runs out.
HTMLParser *HTML_NewParser(const HTML_DTD *dtd, const HTMLBuilderCallbacks *callbacks,
                           HTMLBuilder *builder);

// Advances the machine by one byte. 1; -1 when Echo answered a negative
// value; or the result of a StartElement call that was not 1. The caller
// stops feeding on any result other than 1, and feeds nothing once
// `stopped` is set.
int HTML_ParseChar(HTMLParser *parser, int byte);

// Feeds `length` bytes in order through HTML_ParseChar, stopping early when
// `stopped` becomes set. 1, or the first result other than 1.
int HTML_ParseBlock(HTMLParser *parser, const char *bytes, size_t length);

// Frees the open-element stack (the builder closes what was left open).
void HTML_FreeOpenElements(HTMLParser *parser);
// Frees the attribute names and values held for the current tag.
void HTML_FreeAttributes(HTMLParser *parser);
// Frees the parser with its token, attributes and open-element stack; NULL
// is allowed. A token in progress is dropped.
void HTML_FreeParser(HTMLParser *parser);

// The steps of the machine, exposed for the builder's tests and tools.
// Records an attribute name of the current tag.
void HTML_BeginAttribute(HTMLParser *parser, const char *name, size_t length);
// Stores a value for the attribute named last.
void HTML_SetAttributeValue(HTMLParser *parser, const char *value, size_t length);
// Emits the entity named in the token; 1 when it was known, 0 when it was
// passed on as text.
int HTML_EmitEntity(HTMLParser *parser);
// Replaces the reference that starts at `position` in the token by its
// value; 1 when something was replaced, else 0 (the token is unchanged).
int HTML_DecodeAttrEntity(STRBUF *token, const HTML_DTD *dtd, int32_t position);
// Reports the current tag as started; the result of StartElement, or 1.
int HTML_StartTag(HTMLParser *parser);
// Ends the tag of that row as an end tag does.
void HTML_EndTag(HTMLParser *parser, const HTMLTagRow *tag);
