// The builder: the tokenizer's callback target for text/html. It owns the
// document's base URL and resolves attribute URLs against it, keeps a stack
// of open elements with the style class each sets, collects the TITLE,
// applies the white-space rules of the open element and dispatches every
// tag to its composer operation. The stream creates it with the composer
// and the document object and frees it at the end of the data; the composer
// and the document outlive it.
#pragma once

#include <cstdint>

#include "html/engine/composer.h"
#include "html/engine/parser.h"
#include "html/engine/strbuf.h"

struct HTMLMapWriter;

enum { HTML_BUILDER_STACK = 63 };

// One open stacked element and the style class in force inside it.
struct HTMLBuilderPair {
    int32_t styleClass;
    int32_t tag;  // -1 for the bottom entry
};

struct HTMLBuilder {
    const HTMLBuilderCallbacks *callbacks;
    const char *url;  // the document URL as handed over (not copied)
    char *baseUrl;    // own copy: the document URL, later BASE HREF
    HTMLComposer *composer;
    STRBUF titleText;  // TITLE text being collected
    const HTML_DTD *dtd;
    int32_t classPending;                           // currentClass not yet handed to the composer
    int32_t currentClass;                           // style class 0-12 in force for text
    HTMLBuilderPair pairs[HTML_BUILDER_STACK + 1];  // [0] is the bottom {0, -1}
    int32_t top;                                    // index of the top entry
    HTMLMapWriter *map;                             // the MAP being defined, or NULL

    // Bookkeeping of this implementation.
    int32_t unrecorded;  // open stacked elements past the 63rd
};

// The builder's callbacks, in the tokenizer's slot order.
extern const HTMLBuilderCallbacks HTML_BuilderCallbacks;

// A builder for the document at `url` with a new composer and document
// object (returned through `out`); the document's class is set to body
// text, so every document begins with a NewLine. NULL when memory runs out
// (nothing is left allocated).
HTMLBuilder *HTML_NewBuilder(const char *url, HTMLMediaObject **out);

void HTML_BuilderSetClass(HTMLBuilder *builder, int styleClass);
void HTML_BuilderApplyClass(HTMLBuilder *builder);

void HTML_BuilderFree(HTMLBuilder *builder);
void HTML_BuilderAbort(HTMLBuilder *builder, int status);
int HTML_BuilderPutChar(HTMLBuilder *builder, int c);
int HTML_BuilderPutString(HTMLBuilder *builder, const char *text);
int HTML_BuilderPutBlock(HTMLBuilder *builder, const char *bytes, int length);
int HTML_BuilderStartElement(HTMLBuilder *builder, int tag, const int32_t *present,
                             char *const *values, char *const *unknownNames,
                             char *const *unknownValues, int unknownCount);
int HTML_BuilderEndElement(HTMLBuilder *builder, int tag);
int HTML_BuilderPutEntity(HTMLBuilder *builder, int entity);
int HTML_BuilderEcho(HTMLBuilder *builder, const char *bytes, int length);
void HTML_BuilderEndChunk(HTMLBuilder *builder);
