// The HTML tokenizer's state machine. One call per input byte, no lookahead
// and no copy of the input: a token that spans blocks simply continues with
// the next byte fed.
#include "html/engine/parser.h"

#include <cstring>

#include "runtime/mem.h"

int32_t bStrictHTML = 0;

namespace {

// No entity name is longer than this; a longer name in text cannot be
// known, so it is passed on as text as soon as it gets there.
constexpr int32_t kLongestEntityName = 8;

inline bool IsAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Between and inside attributes, control bytes, the space and every byte
// above 0x7F separate: an unquoted value ends before its first such byte.
inline bool IsBlank(unsigned char c) { return c <= 0x20 || c >= 0x80; }

inline unsigned char UpperCase(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Appends a byte to the token while it holds fewer than HTML_MAX_TOKEN
// bytes; further bytes (and bytes that find no memory) are dropped.
inline void Collect(HTMLParser *p, unsigned char c) {
    if (p->token->length < HTML_MAX_TOKEN) STRBUF_AppendChar(p->token, c);
}

inline void EmptyToken(HTMLParser *p) { p->token->length = 0; }

inline void Text(HTMLParser *p, unsigned char c) {
    if (!p->ignoring) p->callbacks->PutChar(p->builder, c);
}

void TextBytes(HTMLParser *p, const char *bytes, int32_t length) {
    for (int32_t i = 0; i < length; i++) Text(p, static_cast<unsigned char>(bytes[i]));
}

inline int Model(const HTMLOpenElement *e) { return e ? e->tag->model : -1; }

// The value of the decimal digits that lead `digits`: 0 when there are none,
// and 256 for anything above 255 (however many digits), so that no number
// overflows and every out-of-range reference is told apart from a byte.
int32_t LeadingNumber(const char *digits, int32_t length) {
    int32_t value = 0;
    for (int32_t i = 0; i < length && digits[i] >= '0' && digits[i] <= '9'; i++) {
        value = value * 10 + (digits[i] - '0');
        if (value > 255) return 256;
    }
    return value;
}

char *CopyText(const char *text, size_t length) {
    char *copy = static_cast<char *>(MEM_Alloc(length + 1));
    if (!copy) return nullptr;
    if (length) std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

void FreeUnknown(HTMLParser *p) {
    for (int32_t i = 0; i < p->unknownCount; i++) {
        MEM_Free(p->unknownNames[i]);
        MEM_Free(p->unknownValues[i]);
        p->unknownNames[i] = nullptr;
        p->unknownValues[i] = nullptr;
    }
    p->unknownCount = 0;
    p->unknownNamed = 0;
}

// The '>' of a start tag: back to text, and the tag goes to the builder.
int CloseStartTag(HTMLParser *p) {
    p->state = HTML_STATE_TEXT;
    return HTML_StartTag(p);
}

// A start tag's name was found: forget the attributes of the tag before.
void BeginTag(HTMLParser *p, const HTMLTagRow *row) {
    p->tag = row;
    std::memset(p->present, 0, sizeof(p->present));
    for (int i = 0; i < HTML_MAX_ATTRIBUTES; i++) {
        if (p->values[i]) {
            MEM_Free(p->values[i]);
            p->values[i] = nullptr;
        }
    }
    if (p->unknownCount) FreeUnknown(p);
    p->unknownNamed = 0;
    EmptyToken(p);
    p->attribute = -1;
}

void PushOpen(HTMLParser *p, const HTMLTagRow *row) {
    HTMLOpenElement *node = static_cast<HTMLOpenElement *>(MEM_Alloc(sizeof(HTMLOpenElement)));
    if (!node) return;  // the element simply is not open
    node->tag = row;
    node->next = p->open;
    p->open = node;
    p->openCount[HTML_TagNumber(p->dtd, row)]++;
}

int TagNumber(const HTMLParser *p, const HTMLTagRow *row) { return HTML_TagNumber(p->dtd, row); }

// One byte inside a literal element.
int StepLiteralEnd(HTMLParser *p, unsigned char c) {
    const HTMLTagRow *row = p->open ? p->open->tag : nullptr;
    int32_t at = p->token->length;
    Collect(p, c);
    size_t nameLength = row ? std::strlen(row->name) : 0;
    bool match = row && p->token->length == at + 1;
    if (match) {
        if (at == 0) match = c == '/';
        else if (static_cast<size_t>(at) <= nameLength)
            match = UpperCase(c) == static_cast<unsigned char>(row->name[at - 1]);
        else match = c == '>';
    }
    if (!match) {
        Text(p, '<');
        TextBytes(p, p->token->text, p->token->length);
        if (p->token->length == at)  // the byte found no room in the token
            Text(p, c);
        EmptyToken(p);
        p->state = HTML_STATE_TEXT;
    } else if (static_cast<size_t>(at) == nameLength + 1) {
        EmptyToken(p);
        p->attribute = -1;
        p->tag = row;
        p->state = HTML_STATE_TEXT;
        HTML_EndTag(p, row);
    }
    return 1;
}

// One byte of a start tag's name.
int StepTagName(HTMLParser *p, unsigned char c) {
    if (IsAlnum(c)) {
        Collect(p, c);
        return 1;
    }
    if (c == '!') {
        p->state = HTML_STATE_BANG;
        return 1;
    }
    if (c == '/') {
        p->state = HTML_STATE_END_TAG_NAME;
        return 1;
    }
    const HTMLTagRow *row =
        HTML_LookupTagN(p->dtd, p->token->text, static_cast<size_t>(p->token->length));
    if (!row) {
        EmptyToken(p);
        p->state = c == '>' ? HTML_STATE_TEXT : HTML_STATE_SKIP;
        return 1;
    }
    BeginTag(p, row);
    if (c == '>') {
        return CloseStartTag(p);
    }
    p->state = HTML_STATE_BETWEEN_ATTRIBUTES;
    return 1;
}

// One byte between a start tag's attributes.
int StepBetweenAttributes(HTMLParser *p, unsigned char c) {
    if (IsBlank(c)) return 1;
    if (c == '>') {
        return CloseStartTag(p);
    }
    Collect(p, c);
    p->state = HTML_STATE_ATTRIBUTE_NAME;
    return 1;
}

// One byte of an attribute's name.
int StepAttributeName(HTMLParser *p, unsigned char c) {
    if (IsBlank(c) || c == '>' || c == '=') {
        HTML_BeginAttribute(p, p->token->text, static_cast<size_t>(p->token->length));
        EmptyToken(p);
        if (c == '>') {
            return CloseStartTag(p);
        }
        p->state = c == '=' ? HTML_STATE_AFTER_EQUALS : HTML_STATE_AFTER_NAME;
        return 1;
    }
    Collect(p, c);
    return 1;
}

// One byte after an attribute's name.
int StepAfterName(HTMLParser *p, unsigned char c) {
    if (IsBlank(c)) return 1;
    if (c == '>') {
        return CloseStartTag(p);
    }
    if (c == '=') {
        p->state = HTML_STATE_AFTER_EQUALS;
        return 1;
    }
    Collect(p, c);
    p->state = HTML_STATE_ATTRIBUTE_NAME;
    return 1;
}

// One byte after an attribute's '='.
int StepAfterEquals(HTMLParser *p, unsigned char c) {
    if (IsBlank(c)) return 1;
    if (c == '>') {
        return CloseStartTag(p);
    }
    if (c == '"') {
        p->state = HTML_STATE_QUOTED_VALUE;
    } else if (c == '\'') {
        p->state = HTML_STATE_APOSTROPHE_VALUE;
    } else {
        Collect(p, c);
        p->state = HTML_STATE_UNQUOTED_VALUE;
    }
    return 1;
}

// One byte of an unquoted attribute value.
int StepUnquotedValue(HTMLParser *p, unsigned char c) {
    if (IsBlank(c) || c == '>') {
        HTML_SetAttributeValue(p, p->token->text, static_cast<size_t>(p->token->length));
        EmptyToken(p);
        if (c == '>') {
            return CloseStartTag(p);
        }
        p->state = HTML_STATE_BETWEEN_ATTRIBUTES;
        return 1;
    }
    if (c == '&') {
        p->entityStart = p->token->length;
        Collect(p, c);
        p->savedState = p->state;
        p->state = HTML_STATE_VALUE_ENTITY;
        return 1;
    }
    Collect(p, c);
    return 1;
}

// One byte of a numeric reference in text.
int StepNumericEntity(HTMLParser *p, unsigned char c) {
    if (IsAlnum(c)) {
        Collect(p, c);
        return 1;
    }
    int32_t value = LeadingNumber(p->token->text, p->token->length);
    if (value >= 1 && value <= 255) Text(p, static_cast<unsigned char>(value));
    EmptyToken(p);
    p->state = HTML_STATE_TEXT;
    return 1;
}

// One byte of a quoted attribute value.
int StepQuotedValue(HTMLParser *p, unsigned char c) {
    unsigned char delimiter = p->state == HTML_STATE_QUOTED_VALUE ? '"' : '\'';
    if (c == delimiter || (c == '>' && !bStrictHTML)) {
        HTML_SetAttributeValue(p, p->token->text, static_cast<size_t>(p->token->length));
        EmptyToken(p);
        if (c == '>') {
            return CloseStartTag(p);
        }
        p->state = HTML_STATE_BETWEEN_ATTRIBUTES;
        return 1;
    }
    if (c == '&') {
        p->entityStart = p->token->length;
        p->savedState = p->state;
        p->state = HTML_STATE_VALUE_ENTITY;
    }
    Collect(p, c);
    return 1;
}

// One byte of an end tag's name.
int StepEndTagName(HTMLParser *p, unsigned char c) {
    if (IsAlnum(c)) {
        Collect(p, c);
        return 1;
    }
    const HTMLTagRow *row =
        p->token->length == 0
            ? (p->open ? p->open->tag : nullptr)
            : HTML_LookupTagN(p->dtd, p->token->text, static_cast<size_t>(p->token->length));
    EmptyToken(p);
    p->attribute = -1;
    p->state = c == '>' ? HTML_STATE_TEXT : HTML_STATE_SKIP;
    if (row) {
        p->tag = row;
        HTML_EndTag(p, row);
    }
    return 1;
}

// One byte in the current state. A byte that ends a token without being
// part of it is handled again in the state that follows (the loop).
int Step(HTMLParser *p, unsigned char c) {
    for (;;) {
        switch (p->state) {
        case HTML_STATE_TEXT:
            // Waiting for text, a tag or an entity.
            if (c == '&' && (!p->open || Model(p->open) == HTML_MODEL_CONTAINER)) {
                EmptyToken(p);
                p->state = HTML_STATE_AMPERSAND;
            } else if (c == '<') {
                EmptyToken(p);
                p->state = Model(p->open) == HTML_MODEL_LITERAL ? HTML_STATE_LITERAL_END
                                                                : HTML_STATE_TAG_NAME;
            } else {
                Text(p, c);
            }
            return 1;

        case HTML_STATE_LITERAL_END:
            // Inside a literal element only "</NAME>" of that element ends it.
            return StepLiteralEnd(p, c);

        case HTML_STATE_TAG_NAME:
            // Collecting a start tag's name.
            return StepTagName(p, c);

        case HTML_STATE_BETWEEN_ATTRIBUTES:
            // Waiting for an attribute name or the tag's end.
            return StepBetweenAttributes(p, c);

        case HTML_STATE_ATTRIBUTE_NAME:
            // Collecting an attribute name.
            return StepAttributeName(p, c);

        case HTML_STATE_AFTER_NAME:
            // Waiting for '=' or the next name.
            return StepAfterName(p, c);

        case HTML_STATE_AFTER_EQUALS:
            // Waiting for a value.
            return StepAfterEquals(p, c);

        case HTML_STATE_UNQUOTED_VALUE:
            // Collecting a value up to a blank or '>'.
            return StepUnquotedValue(p, c);

        case HTML_STATE_AMPERSAND:
            // After '&' in text: a numeric reference or a name.
            if (c == '#') {
                p->state = HTML_STATE_NUMERIC_ENTITY;
                return 1;
            }
            p->state = HTML_STATE_ENTITY_NAME;
            continue;

        case HTML_STATE_NUMERIC_ENTITY:
            // Collecting "&#digits"; the byte that ends it is consumed.
            return StepNumericEntity(p, c);

        case HTML_STATE_APOSTROPHE_VALUE:
        case HTML_STATE_QUOTED_VALUE:
            // Collecting a quoted value up to its closing delimiter.
            return StepQuotedValue(p, c);

        case HTML_STATE_VALUE_ENTITY:
            // Collecting an entity reference inside a value.
            if (IsAlnum(c) || c == '#') {
                Collect(p, c);
                return 1;
            }
            p->state = p->savedState;
            if (HTML_DecodeAttrEntity(p->token, p->dtd, p->entityStart)) return 1;
            continue;

        case HTML_STATE_END_TAG_NAME:
            // Collecting an end tag's name; an empty one ends the innermost.
            return StepEndTagName(p, c);

        case HTML_STATE_ENTITY_NAME:
            // Collecting an entity name in text.
            if (IsAlnum(c)) {
                if (p->token->length < kLongestEntityName) {
                    Collect(p, c);
                    return 1;
                }
                // Too long to be known: pass it on, and the rest as text.
                HTML_EmitEntity(p);
                EmptyToken(p);
                p->state = HTML_STATE_TEXT;
                continue;
            }
            p->state = HTML_STATE_TEXT;
            if (HTML_EmitEntity(p)) {
                EmptyToken(p);
                return 1;
            }
            EmptyToken(p);
            continue;

        case HTML_STATE_SKIP:
            // Dropping an unknown tag up to '>'.
            if (c == '>') p->state = HTML_STATE_TEXT;
            return 1;

        case HTML_STATE_BANG:
            // After "<!": a comment or a declaration to skip.
            p->state = c == '-'   ? HTML_STATE_BANG_DASH
                       : c == '>' ? HTML_STATE_TEXT
                                  : HTML_STATE_SKIP;
            return 1;

        case HTML_STATE_BANG_DASH:
            // After "<!-".
            p->state = c == '-' ? HTML_STATE_COMMENT : c == '>' ? HTML_STATE_TEXT : HTML_STATE_SKIP;
            return 1;

        case HTML_STATE_COMMENT:
            // Inside a comment, waiting for "-->".
            if (c == '-') p->state = HTML_STATE_COMMENT_DASH;
            return 1;

        case HTML_STATE_COMMENT_DASH:
            // One dash seen.
            p->state = c == '-' ? HTML_STATE_COMMENT_DASHES : HTML_STATE_COMMENT;
            return 1;

        case HTML_STATE_COMMENT_DASHES:
            // Two dashes or more seen.
            if (c == '>') p->state = HTML_STATE_TEXT;
            else if (c != '-') p->state = HTML_STATE_COMMENT;
            return 1;

        default:
            // A state no byte leads to: start over between tokens.
            EmptyToken(p);
            p->state = HTML_STATE_TEXT;
            continue;
        }
    }
}

}  // namespace

HTMLParser *HTML_NewParser(const HTML_DTD *dtd, const HTMLBuilderCallbacks *callbacks,
                           HTMLBuilder *builder) {
    HTMLParser *parser = static_cast<HTMLParser *>(MEM_Calloc(1, sizeof(HTMLParser)));
    if (!parser) return nullptr;
    parser->token = STRBUF_New(128);
    if (!parser->token) {
        MEM_Free(parser);
        return nullptr;
    }
    parser->dtd = dtd;
    parser->callbacks = callbacks;
    parser->builder = builder;
    parser->attribute = -1;
    parser->state = HTML_STATE_TEXT;
    return parser;
}

namespace {

inline int ParseOne(HTMLParser *parser, unsigned char c) {
    parser->byteCount++;
    if (parser->callbacks->Echo) {
        char echoed = c == '\r' ? '\n' : static_cast<char>(c);
        if (parser->callbacks->Echo(parser->builder, &echoed, 1) < 0) return -1;
    }
    return Step(parser, c);
}

}  // namespace

int HTML_ParseChar(HTMLParser *parser, int byte) {
    return ParseOne(parser, static_cast<unsigned char>(byte));
}

int HTML_ParseBlock(HTMLParser *parser, const char *bytes, size_t length) {
    for (size_t i = 0; i < length && !parser->stopped; i++) {
        int result = ParseOne(parser, static_cast<unsigned char>(bytes[i]));
        if (result != 1) return result;
    }
    return 1;
}

void HTML_BeginAttribute(HTMLParser *parser, const char *name, size_t length) {
    int index = parser->tag ? HTML_LookupAttributeN(parser->tag, name, length) : -1;
    if (index >= 0) {
        parser->attribute = index;
        parser->present[index] = 1;
        MEM_Free(parser->values[index]);
        parser->values[index] = nullptr;
        parser->unknownNamed = 0;
        return;
    }
    parser->attribute = -1;
    parser->unknownNamed = 0;
    if (parser->unknownCount >= HTML_MAX_UNKNOWN_ATTRIBUTES) return;
    char *copy = CopyText(name, length);
    if (!copy) return;
    parser->unknownNames[parser->unknownCount] = copy;
    parser->unknownValues[parser->unknownCount] = nullptr;
    parser->unknownCount++;
    parser->unknownNamed = 1;
}

void HTML_SetAttributeValue(HTMLParser *parser, const char *value, size_t length) {
    if (parser->attribute >= 0) {
        MEM_Free(parser->values[parser->attribute]);
        parser->values[parser->attribute] = CopyText(value, length);
    } else if (parser->unknownNamed && !parser->unknownValues[parser->unknownCount - 1]) {
        // Only the name just read takes the value: one dropped past the
        // limit must not lend it to an earlier one.
        parser->unknownValues[parser->unknownCount - 1] = CopyText(value, length);
    }
    parser->attribute = -1;
    parser->unknownNamed = 0;
}

int HTML_EmitEntity(HTMLParser *parser) {
    int entity = HTML_LookupEntityN(parser->dtd, parser->token->text,
                                    static_cast<size_t>(parser->token->length));
    if (entity >= 0) {
        if (!parser->ignoring) parser->callbacks->PutEntity(parser->builder, entity);
        return 1;
    }
    Text(parser, '&');
    TextBytes(parser, parser->token->text, parser->token->length);
    return 0;
}

int HTML_DecodeAttrEntity(STRBUF *token, const HTML_DTD *dtd, int32_t position) {
    if (position < 0 || position >= token->length || token->length - position > 254) return 0;
    char *reference = token->text + position;
    int32_t referenceLength = token->length - position;
    if (referenceLength >= 2 && reference[1] == '#') {
        int32_t value = LeadingNumber(reference + 2, referenceLength - 2);
        if (value == 0) return 0;
        // A number past one byte stands for nothing this browser can show.
        if (value > 255) {
            token->length = position;
            return 1;
        }
        reference[0] = static_cast<char>(value);
        token->length = position + 1;
        return 1;
    }
    int entity = HTML_LookupEntityN(dtd, reference + 1, static_cast<size_t>(referenceLength - 1));
    if (entity < 0) return 0;
    // An entity's value is never longer than its reference.
    const char *value = dtd->entityValues[entity];
    size_t valueLength = std::strlen(value);
    std::memcpy(reference, value, valueLength);
    token->length = position + static_cast<int32_t>(valueLength);
    return 1;
}

int HTML_StartTag(HTMLParser *parser) {
    const HTMLTagRow *row = parser->tag;
    int result = 1;
    if (row->model == HTML_MODEL_IGNORED) parser->ignoring = 1;
    if (!parser->ignoring) {
        result = parser->callbacks->StartElement(
            parser->builder, TagNumber(parser, row), parser->present, parser->values,
            parser->unknownNames, parser->unknownValues, parser->unknownCount);
    }
    if (row->model != HTML_MODEL_EMPTY && row->model != HTML_MODEL_PHRASE) PushOpen(parser, row);
    return result;
}

void HTML_EndTag(HTMLParser *parser, const HTMLTagRow *tag) {
    if (tag->model == HTML_MODEL_EMPTY) return;
    if (tag->model == HTML_MODEL_PHRASE) {
        if (!parser->ignoring &&
            parser->callbacks->EndElement(parser->builder, TagNumber(parser, tag)) == 0)
            parser->stopped = 1;
        return;
    }
    bool silent = tag->model == HTML_MODEL_IGNORED;
    if (silent) parser->ignoring = 0;
    if (parser->openCount[TagNumber(parser, tag)] == 0) return;
    // Close everything opened inside it, innermost first, then it.
    for (;;) {
        HTMLOpenElement *node = parser->open;
        const HTMLTagRow *row = node->tag;
        parser->open = node->next;
        parser->openCount[TagNumber(parser, row)]--;
        MEM_Free(node);
        if (!parser->ignoring && !silent &&
            parser->callbacks->EndElement(parser->builder, TagNumber(parser, row)) == 0)
            parser->stopped = 1;
        if (row == tag) break;
    }
}

void HTML_FreeOpenElements(HTMLParser *parser) {
    while (parser->open) {
        HTMLOpenElement *node = parser->open;
        parser->open = node->next;
        MEM_Free(node);
    }
    std::memset(parser->openCount, 0, sizeof(parser->openCount));
}

void HTML_FreeAttributes(HTMLParser *parser) {
    for (int i = 0; i < HTML_MAX_ATTRIBUTES; i++) {
        parser->present[i] = 0;
        MEM_Free(parser->values[i]);
        parser->values[i] = nullptr;
    }
    FreeUnknown(parser);
}

void HTML_FreeParser(HTMLParser *parser) {
    if (!parser) return;
    HTML_FreeOpenElements(parser);
    HTML_FreeAttributes(parser);
    STRBUF_Free(parser->token);
    MEM_Free(parser);
}
