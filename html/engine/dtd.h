// The HTML tag and entity tables the tokenizer knows HTML by: the tags of
// HTML_TAG_LIST sorted by name (ignoring case), each with its sorted
// attribute names and content model, and the character entities sorted by
// name (case-sensitive).
//
// A tag's number is its row in the table and an attribute's number its place
// in its tag's list; the builder dispatches on both (the enums below).
#pragma once

#include <cstddef>
#include <cstdint>

// How the tokenizer treats a tag's content and its end tag.
enum HTMLContentModel : int32_t {
    HTML_MODEL_EMPTY = 0,      // not stacked, no content; its end tag is dropped
    HTML_MODEL_LITERAL = 1,    // stacked; content is text up to its own end tag
    HTML_MODEL_CONTAINER = 4,  // stacked; its end tag closes everything opened inside
    HTML_MODEL_PHRASE = 6,     // not stacked; its end tag reaches the builder at once
    HTML_MODEL_IGNORED = 7,    // stacked; content dropped, tags included
};

struct HTMLTagRow {
    const char *name;               // upper case
    const char *const *attributes;  // sorted with HTML_StrCaseCmp; NULL when none
    int32_t attributeCount;
    int32_t model;  // HTMLContentModel
};

struct HTML_DTD {
    const HTMLTagRow *tags;
    int32_t tagCount;                 // HTML_TAG_COUNT
    const char *const *entityNames;   // sorted by plain byte comparison
    const char *const *entityValues;  // ISO 8859-1 text of each entity
    int32_t entityCount;              // HTML_ENTITY_COUNT
};

// The length of the entity lists, checked against them when built.
enum { HTML_ENTITY_COUNT = 71 };

// The tables of HTML as this browser reads it.
extern const HTML_DTD HTML_Dtd;

// The tags, sorted by name with HTML_StrCaseCmp as the lookup needs:
// TAG(name, content model, attribute list). A tag's number is its place in
// this list, so a tag added anywhere renumbers the ones after it by itself.
#define HTML_TAG_LIST(TAG)                \
    TAG(A, CONTAINER, A)                  \
    TAG(ADDED, CONTAINER, ID_INDEX_LANG)  \
    TAG(ADDRESS, CONTAINER, NONE)         \
    TAG(ANNOY, PHRASE, NONE)              \
    TAG(AREA, EMPTY, AREA)                \
    TAG(ARG, CONTAINER, ID_INDEX_LANG)    \
    TAG(B, PHRASE, NONE)                  \
    TAG(BASE, CONTAINER, BASE)            \
    TAG(BASEFONT, EMPTY, COLOR_FACE_SIZE) \
    TAG(BIG, PHRASE, NONE)                \
    TAG(BLINK, PHRASE, NONE)              \
    TAG(BLOCKQUOTE, CONTAINER, NONE)      \
    TAG(BODY, CONTAINER, BODY)            \
    TAG(BR, EMPTY, BR)                    \
    TAG(CAPTION, CONTAINER, ALIGN)        \
    TAG(CENTER, PHRASE, NONE)             \
    TAG(CITE, CONTAINER, ID_INDEX_LANG)   \
    TAG(CMD, CONTAINER, ID_INDEX_LANG)    \
    TAG(CODE, CONTAINER, ID_INDEX_LANG)   \
    TAG(COMMENT, CONTAINER, NONE)         \
    TAG(DD, EMPTY, ID_INDEX_LANG)         \
    TAG(DFN, CONTAINER, ID_INDEX_LANG)    \
    TAG(DIR, CONTAINER, ID_INDEX_LANG)    \
    TAG(DL, CONTAINER, DL)                \
    TAG(DT, EMPTY, ID_INDEX_LANG)         \
    TAG(EM, PHRASE, ID_INDEX_LANG)        \
    TAG(EMBED, EMPTY, EMBED)              \
    TAG(FONT, PHRASE, COLOR_FACE_SIZE)    \
    TAG(FORM, CONTAINER, FORM)            \
    TAG(FRAME, EMPTY, FRAME)              \
    TAG(FRAMESET, CONTAINER, FRAMESET)    \
    TAG(H1, CONTAINER, ALIGN_VISIBLE)     \
    TAG(H2, CONTAINER, ALIGN_VISIBLE)     \
    TAG(H3, CONTAINER, ALIGN_VISIBLE)     \
    TAG(H4, CONTAINER, ALIGN_VISIBLE)     \
    TAG(H5, CONTAINER, ALIGN_VISIBLE)     \
    TAG(H6, CONTAINER, ALIGN_VISIBLE)     \
    TAG(HEAD, CONTAINER, NONE)            \
    TAG(HL, CONTAINER, NONE)              \
    TAG(HR, EMPTY, HR)                    \
    TAG(HTML, CONTAINER, NONE)            \
    TAG(I, PHRASE, ID_INDEX_LANG)         \
    TAG(IFRAME, CONTAINER, IFRAME)        \
    TAG(IMAGE, EMPTY, IMAGE)              \
    TAG(IMG, EMPTY, IMAGE)                \
    TAG(INPUT, EMPTY, INPUT)              \
    TAG(ISINDEX, EMPTY, ISINDEX)          \
    TAG(KBD, CONTAINER, ID_INDEX_LANG)    \
    TAG(L, CONTAINER, L)                  \
    TAG(LI, EMPTY, LI)                    \
    TAG(LINK, EMPTY, LINK)                \
    TAG(LISTING, LITERAL, NONE)           \
    TAG(LIT, CONTAINER, ID_INDEX_LANG)    \
    TAG(MAP, CONTAINER, MAP)              \
    TAG(MENU, CONTAINER, ID_INDEX_LANG)   \
    TAG(META, EMPTY, META)                \
    TAG(NEXTID, EMPTY, NEXTID)            \
    TAG(NO, IGNORED, NONE)                \
    TAG(NOEMBED, IGNORED, NONE)           \
    TAG(NOFRAME, IGNORED, NONE)           \
    TAG(NOFRAMES, IGNORED, NONE)          \
    TAG(OBJECT, CONTAINER, OBJECT)        \
    TAG(OL, CONTAINER, OL)                \
    TAG(OPTION, EMPTY, OPTION)            \
    TAG(P, PHRASE, ALIGN)                 \
    TAG(PARAM, EMPTY, PARAM)              \
    TAG(PLAINTEXT, LITERAL, NONE)         \
    TAG(PRE, CONTAINER, ID_INDEX_LANG)    \
    TAG(Q, CONTAINER, ID_INDEX_LANG)      \
    TAG(S, PHRASE, ID_INDEX_LANG)         \
    TAG(SAMP, CONTAINER, ID_INDEX_LANG)   \
    TAG(SCRIPT, IGNORED, NONE)            \
    TAG(SELECT, CONTAINER, SELECT)        \
    TAG(SMALL, PHRASE, NONE)              \
    TAG(STRIKE, PHRASE, ID_INDEX_LANG)    \
    TAG(STRONG, PHRASE, ID_INDEX_LANG)    \
    TAG(STYLE, IGNORED, NONE)             \
    TAG(SUB, PHRASE, NONE)                \
    TAG(SUP, PHRASE, NONE)                \
    TAG(TABLE, CONTAINER, TABLE)          \
    TAG(TBODY, CONTAINER, NONE)           \
    TAG(TD, EMPTY, CELL)                  \
    TAG(TEXTAREA, LITERAL, TEXTAREA)      \
    TAG(TFOOT, CONTAINER, NONE)           \
    TAG(TH, EMPTY, CELL)                  \
    TAG(THEAD, CONTAINER, NONE)           \
    TAG(TITLE, CONTAINER, ID_INDEX_LANG)  \
    TAG(TR, PHRASE, TR)                   \
    TAG(TT, PHRASE, ID_INDEX_LANG)        \
    TAG(U, PHRASE, ID_INDEX_LANG)         \
    TAG(UL, CONTAINER, UL)                \
    TAG(VAR, CONTAINER, ID_INDEX_LANG)    \
    TAG(XMP, LITERAL, NONE)

// The attribute lists the tags name, each sorted like the tags:
// ATTR(tag, identifier, name). An attribute's number is its place in its list.
#define HTML_ATTRIBUTES_NONE(ATTR, tag)
#define HTML_ATTRIBUTES_A(ATTR, tag) \
    ATTR(tag, EFFECT, "EFFECT")      \
    ATTR(tag, HREF, "HREF")          \
    ATTR(tag, ID, "ID")              \
    ATTR(tag, METHODS, "METHODS")    \
    ATTR(tag, NAME, "NAME")          \
    ATTR(tag, PRINT, "PRINT")        \
    ATTR(tag, REL, "REL")            \
    ATTR(tag, REV, "REV")            \
    ATTR(tag, SHAPE, "SHAPE")        \
    ATTR(tag, TARGET, "TARGET")      \
    ATTR(tag, TITLE, "TITLE")        \
    ATTR(tag, VISIBLE, "VISIBLE")
#define HTML_ATTRIBUTES_ID_INDEX_LANG(ATTR, tag) \
    ATTR(tag, ID, "ID")                          \
    ATTR(tag, INDEX, "INDEX")                    \
    ATTR(tag, LANG, "LANG")
#define HTML_ATTRIBUTES_AREA(ATTR, tag) \
    ATTR(tag, COORDS, "COORDS")         \
    ATTR(tag, HREF, "HREF")             \
    ATTR(tag, NOHREF, "NOHREF")         \
    ATTR(tag, SHAPE, "SHAPE")           \
    ATTR(tag, TARGET, "TARGET")
#define HTML_ATTRIBUTES_BASE(ATTR, tag) \
    ATTR(tag, HREF, "HREF")             \
    ATTR(tag, TARGET, "TARGET")
#define HTML_ATTRIBUTES_COLOR_FACE_SIZE(ATTR, tag) \
    ATTR(tag, COLOR, "COLOR")                      \
    ATTR(tag, FACE, "FACE")                        \
    ATTR(tag, SIZE, "SIZE")
#define HTML_ATTRIBUTES_BODY(ATTR, tag) \
    ATTR(tag, ALINK, "ALINK")           \
    ATTR(tag, BACKGROUND, "BACKGROUND") \
    ATTR(tag, BGCOLOR, "BGCOLOR")       \
    ATTR(tag, LEFTMARGIN, "LEFTMARGIN") \
    ATTR(tag, LINK, "LINK")             \
    ATTR(tag, TEXT, "TEXT")             \
    ATTR(tag, TOPMARGIN, "TOPMARGIN")   \
    ATTR(tag, VLINK, "VLINK")
#define HTML_ATTRIBUTES_BR(ATTR, tag) ATTR(tag, CLEAR, "CLEAR")
#define HTML_ATTRIBUTES_ALIGN(ATTR, tag) ATTR(tag, ALIGN, "ALIGN")
#define HTML_ATTRIBUTES_DL(ATTR, tag) \
    ATTR(tag, COMPACT, "COMPACT")     \
    ATTR(tag, ID, "ID")               \
    ATTR(tag, INDEX, "INDEX")
#define HTML_ATTRIBUTES_EMBED(ATTR, tag) \
    ATTR(tag, HEIGHT, "HEIGHT")          \
    ATTR(tag, PALETTE, "PALETTE")        \
    ATTR(tag, SRC, "SRC")                \
    ATTR(tag, WIDTH, "WIDTH")
#define HTML_ATTRIBUTES_FORM(ATTR, tag) \
    ATTR(tag, ACTION, "ACTION")         \
    ATTR(tag, ID, "ID")                 \
    ATTR(tag, INDEX, "INDEX")           \
    ATTR(tag, LANG, "LANG")             \
    ATTR(tag, METHOD, "METHOD")         \
    ATTR(tag, TARGET, "TARGET")
#define HTML_ATTRIBUTES_FRAME(ATTR, tag)    \
    ATTR(tag, FRAMEBORDER, "FRAMEBORDER")   \
    ATTR(tag, FRAMESPACING, "FRAMESPACING") \
    ATTR(tag, HEIGHT, "HEIGHT")             \
    ATTR(tag, MARGINHEIGHT, "MARGINHEIGHT") \
    ATTR(tag, MARGINWIDTH, "MARGINWIDTH")   \
    ATTR(tag, NAME, "NAME")                 \
    ATTR(tag, NORESIZE, "NORESIZE")         \
    ATTR(tag, SCROLLING, "SCROLLING")       \
    ATTR(tag, SRC, "SRC")                   \
    ATTR(tag, WIDTH, "WIDTH")
#define HTML_ATTRIBUTES_FRAMESET(ATTR, tag) \
    ATTR(tag, COLS, "COLS")                 \
    ATTR(tag, ROWS, "ROWS")
#define HTML_ATTRIBUTES_ALIGN_VISIBLE(ATTR, tag) \
    ATTR(tag, ALIGN, "ALIGN")                    \
    ATTR(tag, VISIBLE, "VISIBLE")
#define HTML_ATTRIBUTES_HR(ATTR, tag) \
    ATTR(tag, ALIGN, "ALIGN")         \
    ATTR(tag, NOSHADE, "NOSHADE")     \
    ATTR(tag, SIZE, "SIZE")           \
    ATTR(tag, WIDTH, "WIDTH")
#define HTML_ATTRIBUTES_IFRAME(ATTR, tag)   \
    ATTR(tag, ALIGN, "ALIGN")               \
    ATTR(tag, FRAMEBORDER, "FRAMEBORDER")   \
    ATTR(tag, HEIGHT, "HEIGHT")             \
    ATTR(tag, HSPACE, "HSPACE")             \
    ATTR(tag, MARGINHEIGHT, "MARGINHEIGHT") \
    ATTR(tag, MARGINWIDTH, "MARGINWIDTH")   \
    ATTR(tag, NAME, "NAME")                 \
    ATTR(tag, SCROLLING, "SCROLLING")       \
    ATTR(tag, SRC, "SRC")                   \
    ATTR(tag, VSPACE, "VSPACE")             \
    ATTR(tag, WIDTH, "WIDTH")
#define HTML_ATTRIBUTES_IMAGE(ATTR, tag) \
    ATTR(tag, ALIGN, "ALIGN")            \
    ATTR(tag, ALT, "ALT")                \
    ATTR(tag, BORDER, "BORDER")          \
    ATTR(tag, DOCK, "DOCK")              \
    ATTR(tag, HEIGHT, "HEIGHT")          \
    ATTR(tag, HSPACE, "HSPACE")          \
    ATTR(tag, ISMAP, "ISMAP")            \
    ATTR(tag, SRC, "SRC")                \
    ATTR(tag, USEMAP, "USEMAP")          \
    ATTR(tag, VSPACE, "VSPACE")          \
    ATTR(tag, WIDTH, "WIDTH")
#define HTML_ATTRIBUTES_INPUT(ATTR, tag) \
    ATTR(tag, ALIGN, "ALIGN")            \
    ATTR(tag, CHECKED, "CHECKED")        \
    ATTR(tag, DISABLED, "DISABLED")      \
    ATTR(tag, ERROR, "ERROR")            \
    ATTR(tag, MAX, "MAX")                \
    ATTR(tag, MAXLENGTH, "MAXLENGTH")    \
    ATTR(tag, MIN, "MIN")                \
    ATTR(tag, NAME, "NAME")              \
    ATTR(tag, SIZE, "SIZE")              \
    ATTR(tag, SRC, "SRC")                \
    ATTR(tag, TYPE, "TYPE")              \
    ATTR(tag, VALUE, "VALUE")
#define HTML_ATTRIBUTES_ISINDEX(ATTR, tag) ATTR(tag, ACTION, "ACTION")
#define HTML_ATTRIBUTES_L(ATTR, tag) \
    ATTR(tag, ALIGN, "ALIGN")        \
    ATTR(tag, ID, "ID")              \
    ATTR(tag, INDEX, "INDEX")        \
    ATTR(tag, LANG, "LANG")
#define HTML_ATTRIBUTES_LI(ATTR, tag) \
    ATTR(tag, ID, "ID")               \
    ATTR(tag, INDEX, "INDEX")         \
    ATTR(tag, LANG, "LANG")           \
    ATTR(tag, SRC, "SRC")
#define HTML_ATTRIBUTES_LINK(ATTR, tag) \
    ATTR(tag, HREF, "HREF")             \
    ATTR(tag, IDREF, "IDREF")           \
    ATTR(tag, METHODS, "METHODS")       \
    ATTR(tag, REL, "REL")               \
    ATTR(tag, REV, "REV")
#define HTML_ATTRIBUTES_MAP(ATTR, tag) ATTR(tag, NAME, "NAME")
#define HTML_ATTRIBUTES_META(ATTR, tag) \
    ATTR(tag, CONTENT, "CONTENT")       \
    ATTR(tag, HTTP_EQUIV, "HTTP-EQUIV") \
    ATTR(tag, NAME, "NAME")
#define HTML_ATTRIBUTES_NEXTID(ATTR, tag) ATTR(tag, N, "N")
#define HTML_ATTRIBUTES_OBJECT(ATTR, tag) \
    ATTR(tag, ALIGN, "ALIGN")             \
    ATTR(tag, BORDER, "BORDER")           \
    ATTR(tag, CLASS, "CLASS")             \
    ATTR(tag, CLASSID, "CLASSID")         \
    ATTR(tag, CODEBASE, "CODEBASE")       \
    ATTR(tag, CODETYPE, "CODETYPE")       \
    ATTR(tag, DATA, "DATA")               \
    ATTR(tag, DECLARE, "DECLARE")         \
    ATTR(tag, DIR, "DIR")                 \
    ATTR(tag, HEIGHT, "HEIGHT")           \
    ATTR(tag, HSPACE, "HSPACE")           \
    ATTR(tag, ID, "ID")                   \
    ATTR(tag, ISMAP, "ISMAP")             \
    ATTR(tag, LANG, "LANG")               \
    ATTR(tag, NAME, "NAME")               \
    ATTR(tag, SHAPES, "SHAPES")           \
    ATTR(tag, STANDBY, "STANDBY")         \
    ATTR(tag, STYLE, "STYLE")             \
    ATTR(tag, TYPE, "TYPE")               \
    ATTR(tag, USEMAP, "USEMAP")           \
    ATTR(tag, VSPACE, "VSPACE")           \
    ATTR(tag, WIDTH, "WIDTH")
#define HTML_ATTRIBUTES_OL(ATTR, tag) \
    ATTR(tag, COMPACT, "COMPACT")     \
    ATTR(tag, ID, "ID")               \
    ATTR(tag, INDEX, "INDEX")         \
    ATTR(tag, LANG, "LANG")
#define HTML_ATTRIBUTES_OPTION(ATTR, tag) \
    ATTR(tag, DISABLED, "DISABLED")       \
    ATTR(tag, LANG, "LANG")               \
    ATTR(tag, SELECTED, "SELECTED")       \
    ATTR(tag, VALUE, "VALUE")
#define HTML_ATTRIBUTES_PARAM(ATTR, tag) \
    ATTR(tag, NAME, "NAME")              \
    ATTR(tag, TYPE, "TYPE")              \
    ATTR(tag, VALUE, "VALUE")            \
    ATTR(tag, VALUETYPE, "VALUETYPE")
#define HTML_ATTRIBUTES_SELECT(ATTR, tag) \
    ATTR(tag, ERROR, "ERROR")             \
    ATTR(tag, LANG, "LANG")               \
    ATTR(tag, MULTIPLE, "MULTIPLE")       \
    ATTR(tag, NAME, "NAME")               \
    ATTR(tag, SIZE, "SIZE")
#define HTML_ATTRIBUTES_TABLE(ATTR, tag)  \
    ATTR(tag, ALIGN, "ALIGN")             \
    ATTR(tag, BGCOLOR, "BGCOLOR")         \
    ATTR(tag, BORDER, "BORDER")           \
    ATTR(tag, BORDERSTYLE, "BORDERSTYLE") \
    ATTR(tag, CELLPADDING, "CELLPADDING") \
    ATTR(tag, CELLSPACING, "CELLSPACING") \
    ATTR(tag, NOWRAP, "NOWRAP")           \
    ATTR(tag, WIDTH, "WIDTH")
#define HTML_ATTRIBUTES_CELL(ATTR, tag) \
    ATTR(tag, ALIGN, "ALIGN")           \
    ATTR(tag, BGCOLOR, "BGCOLOR")       \
    ATTR(tag, COLSPAN, "COLSPAN")       \
    ATTR(tag, NOWRAP, "NOWRAP")         \
    ATTR(tag, ROWSPAN, "ROWSPAN")       \
    ATTR(tag, VALIGN, "VALIGN")         \
    ATTR(tag, WIDTH, "WIDTH")
#define HTML_ATTRIBUTES_TEXTAREA(ATTR, tag) \
    ATTR(tag, COLS, "COLS")                 \
    ATTR(tag, DISABLED, "DISABLED")         \
    ATTR(tag, ERROR, "ERROR")               \
    ATTR(tag, LANG, "LANG")                 \
    ATTR(tag, NAME, "NAME")                 \
    ATTR(tag, NOHSCROLL, "NOHSCROLL")       \
    ATTR(tag, NOVSCROLL, "NOVSCROLL")       \
    ATTR(tag, ROWS, "ROWS")                 \
    ATTR(tag, WRAP, "WRAP")
#define HTML_ATTRIBUTES_TR(ATTR, tag) \
    ATTR(tag, ALIGN, "ALIGN")         \
    ATTR(tag, NOWRAP, "NOWRAP")       \
    ATTR(tag, VALIGN, "VALIGN")
#define HTML_ATTRIBUTES_UL(ATTR, tag) \
    ATTR(tag, COMPACT, "COMPACT")     \
    ATTR(tag, ID, "ID")               \
    ATTR(tag, INDEX, "INDEX")         \
    ATTR(tag, LANG, "LANG")           \
    ATTR(tag, PLAIN, "PLAIN")         \
    ATTR(tag, WRAP, "WRAP")

// Tag numbers: HTML_TAG_<name>, the row of each tag in the table.
#define HTML_TAG_ENUMERATOR(tag, model, attributes) HTML_TAG_##tag,
enum HTMLTag { HTML_TAG_LIST(HTML_TAG_ENUMERATOR) HTML_TAG_COUNT };
#undef HTML_TAG_ENUMERATOR

// Attribute numbers: HTML_ATTR_<tag>_<attribute>, counted from 0 in each
// tag's list, and HTML_ATTR_<tag>_COUNT, the length of the list.
#define HTML_ATTR_ENUMERATOR(tag, attribute, name) HTML_ATTR_##tag##_##attribute,
#define HTML_ATTR_ENUM(tag, model, attributes) \
    enum { HTML_ATTRIBUTES_##attributes(HTML_ATTR_ENUMERATOR, tag) HTML_ATTR_##tag##_COUNT };
HTML_TAG_LIST(HTML_ATTR_ENUM)
#undef HTML_ATTR_ENUM
#undef HTML_ATTR_ENUMERATOR

// Compares two NUL-terminated names ignoring the case of ASCII letters
// (upper case folded to lower). The difference of the first differing folded
// bytes; when one is a prefix of the other the shorter sorts first (-1 or 1);
// 0 when equal.
int HTML_StrCaseCmp(const char *a, const char *b);

// The row of the tag with that name (any case), or NULL. The N form takes a
// name of `length` bytes that need not be terminated.
const HTMLTagRow *HTML_LookupTag(const HTML_DTD *dtd, const char *name);
const HTMLTagRow *HTML_LookupTagN(const HTML_DTD *dtd, const char *name, size_t length);

// The number of a row of the dtd's tag table.
inline int HTML_TagNumber(const HTML_DTD *dtd, const HTMLTagRow *row) {
    return static_cast<int>(row - dtd->tags);
}

// The number of the attribute with that name (any case) in the tag's list,
// or -1.
int HTML_LookupAttribute(const HTMLTagRow *row, const char *name);
int HTML_LookupAttributeN(const HTMLTagRow *row, const char *name, size_t length);

// The number of the entity with exactly that name, or -1.
int HTML_LookupEntity(const HTML_DTD *dtd, const char *name);
int HTML_LookupEntityN(const HTML_DTD *dtd, const char *name, size_t length);
