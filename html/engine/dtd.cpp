// The tag and entity tables and their binary searches.
#include "html/engine/dtd.h"

#include <cstring>

namespace {

// Each tag's attribute names, ended by a null pointer so that a tag without
// attributes has an array too.
#define HTML_ATTR_NAME(tag, attribute, name) name,
#define HTML_ATTR_ARRAY(tag, model, attributes) \
    const char *const kAttributes##tag[] = {    \
        HTML_ATTRIBUTES_##attributes(HTML_ATTR_NAME, tag) nullptr};
HTML_TAG_LIST(HTML_ATTR_ARRAY)
#undef HTML_ATTR_ARRAY
#undef HTML_ATTR_NAME

// One row a tag, in the list's order: its place is the tag's number.
#define HTML_TAG_ROW(tag, model, attributes)                                                  \
    {#tag, HTML_ATTR_##tag##_COUNT > 0 ? kAttributes##tag : nullptr, HTML_ATTR_##tag##_COUNT, \
     HTML_MODEL_##model},
const HTMLTagRow kTags[HTML_TAG_COUNT] = {HTML_TAG_LIST(HTML_TAG_ROW)};
#undef HTML_TAG_ROW

const char *const kEntityNames[] = {
    "AElig",  "Aacute", "Acirc",  "Agrave", "Aring",  "Atilde", "Auml",   "Ccedil", "ETH",
    "Eacute", "Ecirc",  "Egrave", "Euml",   "Iacute", "Icirc",  "Igrave", "Iuml",   "Ntilde",
    "Oacute", "Ocirc",  "Ograve", "Oslash", "Otilde", "Ouml",   "THORN",  "Uacute", "Ucirc",
    "Ugrave", "Uuml",   "Yacute", "aacute", "acirc",  "aelig",  "agrave", "amp",    "aring",
    "atilde", "auml",   "ccedil", "copy",   "eacute", "ecirc",  "egrave", "eth",    "euml",
    "gt",     "iacute", "icirc",  "igrave", "iuml",   "lt",     "nbsp",   "ntilde", "oacute",
    "ocirc",  "ograve", "oslash", "otilde", "ouml",   "quot",   "reg",    "shy",    "szlig",
    "thorn",  "trade",  "uacute", "ucirc",  "ugrave", "uuml",   "yacute", "yuml",
};

const char *const kEntityValues[] = {
    "\xC6",  // AElig
    "\xC1",  // Aacute
    "\xC2",  // Acirc
    "\xC0",  // Agrave
    "\xC5",  // Aring
    "\xC3",  // Atilde
    "\xC4",  // Auml
    "\xC7",  // Ccedil
    "\xD0",  // ETH
    "\xC9",  // Eacute
    "\xCA",  // Ecirc
    "\xC8",  // Egrave
    "\xCB",  // Euml
    "\xCD",  // Iacute
    "\xCE",  // Icirc
    "\xCC",  // Igrave
    "\xCF",  // Iuml
    "\xD1",  // Ntilde
    "\xD3",  // Oacute
    "\xD4",  // Ocirc
    "\xD2",  // Ograve
    "\xD8",  // Oslash
    "\xD5",  // Otilde
    "\xD6",  // Ouml
    "\xDE",  // THORN
    "\xDA",  // Uacute
    "\xDB",  // Ucirc
    "\xD9",  // Ugrave
    "\xDC",  // Uuml
    "\xDD",  // Yacute
    "\xE1",  // aacute
    "\xE2",  // acirc
    "\xE6",  // aelig
    "\xE0",  // agrave
    "&",     // amp
    "\xE5",  // aring
    "\xE3",  // atilde
    "\xE4",  // auml
    "\xE7",  // ccedil
    "\xA9",  // copy
    "\xE9",  // eacute
    "\xEA",  // ecirc
    "\xE8",  // egrave
    "\xF0",  // eth
    "\xEB",  // euml
    ">",     // gt
    "\xED",  // iacute
    "\xEE",  // icirc
    "\xEC",  // igrave
    "\xEF",  // iuml
    "<",     // lt
    "\xA0",  // nbsp
    "\xF1",  // ntilde
    "\xF3",  // oacute
    "\xF4",  // ocirc
    "\xF2",  // ograve
    "\xF8",  // oslash
    "\xF5",  // otilde
    "\xF6",  // ouml
    "\"",    // quot
    "\xAE",  // reg
    "",      // shy
    "\xDF",  // szlig
    "\xFE",  // thorn
    "\x99",  // trade
    "\xFA",  // uacute
    "\xFB",  // ucirc
    "\xF9",  // ugrave
    "\xFC",  // uuml
    "\xFD",  // yacute
    "\xFF",  // yuml
};
// A list longer or shorter than the count would leave names without values
// or empty rows the searches stop at.
static_assert(sizeof kEntityNames / sizeof *kEntityNames == HTML_ENTITY_COUNT,
              "HTML_ENTITY_COUNT counts the entity names");
static_assert(sizeof kEntityValues / sizeof *kEntityValues == HTML_ENTITY_COUNT,
              "every entity has a value");

inline int FoldCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// HTML_StrCaseCmp of a counted name against a terminated one.
int CaseCompareCounted(const char *a, size_t length, const char *b) {
    for (size_t i = 0;; i++) {
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (i == length) return cb ? -1 : 0;
        if (!cb) return 1;
        int diff = FoldCase(static_cast<unsigned char>(a[i])) - FoldCase(cb);
        if (diff) return diff;
    }
}

// Plain byte comparison of a counted name against a terminated one.
int ByteCompareCounted(const char *a, size_t length, const char *b) {
    for (size_t i = 0;; i++) {
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (i == length) return cb ? -1 : 0;
        if (!cb) return 1;
        int diff = static_cast<unsigned char>(a[i]) - cb;
        if (diff) return diff;
    }
}

template <class Compare>
int BinarySearch(const char *const *names, int count, const char *name, size_t length,
                 Compare compare) {
    int low = 0, high = count - 1;
    while (low <= high) {
        int mid = (low + high) / 2;
        int c = compare(name, length, names[mid]);
        if (c == 0) return mid;
        if (c < 0) high = mid - 1;
        else low = mid + 1;
    }
    return -1;
}

}  // namespace

const HTML_DTD HTML_Dtd = {kTags, HTML_TAG_COUNT, kEntityNames, kEntityValues, HTML_ENTITY_COUNT};

int HTML_StrCaseCmp(const char *a, const char *b) {
    for (;; a++, b++) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (!ca) return cb ? -1 : 0;
        if (!cb) return 1;
        int diff = FoldCase(ca) - FoldCase(cb);
        if (diff) return diff;
    }
}

const HTMLTagRow *HTML_LookupTagN(const HTML_DTD *dtd, const char *name, size_t length) {
    int low = 0, high = dtd->tagCount - 1;
    while (low <= high) {
        int mid = (low + high) / 2;
        int c = CaseCompareCounted(name, length, dtd->tags[mid].name);
        if (c == 0) return &dtd->tags[mid];
        if (c < 0) high = mid - 1;
        else low = mid + 1;
    }
    return nullptr;
}

const HTMLTagRow *HTML_LookupTag(const HTML_DTD *dtd, const char *name) {
    return HTML_LookupTagN(dtd, name, std::strlen(name));
}

int HTML_LookupAttributeN(const HTMLTagRow *row, const char *name, size_t length) {
    return BinarySearch(row->attributes, row->attributeCount, name, length, CaseCompareCounted);
}

int HTML_LookupAttribute(const HTMLTagRow *row, const char *name) {
    return HTML_LookupAttributeN(row, name, std::strlen(name));
}

int HTML_LookupEntityN(const HTML_DTD *dtd, const char *name, size_t length) {
    return BinarySearch(dtd->entityNames, dtd->entityCount, name, length, ByteCompareCounted);
}

int HTML_LookupEntity(const HTML_DTD *dtd, const char *name) {
    return HTML_LookupEntityN(dtd, name, std::strlen(name));
}
