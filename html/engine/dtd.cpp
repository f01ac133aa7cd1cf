// The tag and entity tables and their binary searches.
#include "html/engine/dtd.h"

#include <cstring>

namespace {

const char *const kAttributesA[] = {"EFFECT", "HREF", "ID",    "METHODS", "NAME",  "PRINT",
                                    "REL",    "REV",  "SHAPE", "TARGET",  "TITLE", "VISIBLE"};
const char *const kAttributesADDED[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesAREA[] = {"COORDS", "HREF", "NOHREF", "SHAPE", "TARGET"};
const char *const kAttributesARG[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesBASE[] = {"HREF", "TARGET"};
const char *const kAttributesBASEFONT[] = {"COLOR", "FACE", "SIZE"};
const char *const kAttributesBODY[] = {"ALINK", "BACKGROUND", "BGCOLOR",   "LEFTMARGIN",
                                       "LINK",  "TEXT",       "TOPMARGIN", "VLINK"};
const char *const kAttributesBR[] = {"CLEAR"};
const char *const kAttributesCAPTION[] = {"ALIGN"};
const char *const kAttributesCITE[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesCMD[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesCODE[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesDD[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesDFN[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesDIR[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesDL[] = {"COMPACT", "ID", "INDEX"};
const char *const kAttributesDT[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesEM[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesEMBED[] = {"HEIGHT", "PALETTE", "SRC", "WIDTH"};
const char *const kAttributesFONT[] = {"COLOR", "FACE", "SIZE"};
const char *const kAttributesFORM[] = {"ACTION", "ID", "INDEX", "LANG", "METHOD", "TARGET"};
const char *const kAttributesFRAME[] = {"FRAMEBORDER", "FRAMESPACING", "HEIGHT",   "MARGINHEIGHT",
                                        "MARGINWIDTH", "NAME",         "NORESIZE", "SCROLLING",
                                        "SRC",         "WIDTH"};
const char *const kAttributesFRAMESET[] = {"COLS", "ROWS"};
const char *const kAttributesH1[] = {"ALIGN", "VISIBLE"};
const char *const kAttributesH2[] = {"ALIGN", "VISIBLE"};
const char *const kAttributesH3[] = {"ALIGN", "VISIBLE"};
const char *const kAttributesH4[] = {"ALIGN", "VISIBLE"};
const char *const kAttributesH5[] = {"ALIGN", "VISIBLE"};
const char *const kAttributesH6[] = {"ALIGN", "VISIBLE"};
const char *const kAttributesHR[] = {"ALIGN", "NOSHADE", "SIZE", "WIDTH"};
const char *const kAttributesI[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesIFRAME[] = {"ALIGN",        "FRAMEBORDER", "HEIGHT", "HSPACE",
                                         "MARGINHEIGHT", "MARGINWIDTH", "NAME",   "SCROLLING",
                                         "SRC",          "VSPACE",      "WIDTH"};
const char *const kAttributesIMAGE[] = {"ALIGN", "ALT", "BORDER", "DOCK",   "HEIGHT", "HSPACE",
                                        "ISMAP", "SRC", "USEMAP", "VSPACE", "WIDTH"};
const char *const kAttributesIMG[] = {"ALIGN", "ALT", "BORDER", "DOCK",   "HEIGHT", "HSPACE",
                                      "ISMAP", "SRC", "USEMAP", "VSPACE", "WIDTH"};
const char *const kAttributesINPUT[] = {"ALIGN", "CHECKED",   "DISABLED", "ERROR",
                                        "MAX",   "MAXLENGTH", "MIN",      "NAME",
                                        "SIZE",  "SRC",       "TYPE",     "VALUE"};
const char *const kAttributesISINDEX[] = {"ACTION"};
const char *const kAttributesKBD[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesL[] = {"ALIGN", "ID", "INDEX", "LANG"};
const char *const kAttributesLI[] = {"ID", "INDEX", "LANG", "SRC"};
const char *const kAttributesLINK[] = {"HREF", "IDREF", "METHODS", "REL", "REV"};
const char *const kAttributesLIT[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesMAP[] = {"NAME"};
const char *const kAttributesMENU[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesMETA[] = {"CONTENT", "HTTP-EQUIV", "NAME"};
const char *const kAttributesNEXTID[] = {"N"};
const char *const kAttributesOBJECT[] = {
    "ALIGN",   "BORDER", "CLASS",  "CLASSID", "CODEBASE", "CODETYPE", "DATA", "DECLARE",
    "DIR",     "HEIGHT", "HSPACE", "ID",      "ISMAP",    "LANG",     "NAME", "SHAPES",
    "STANDBY", "STYLE",  "TYPE",   "USEMAP",  "VSPACE",   "WIDTH"};
const char *const kAttributesOL[] = {"COMPACT", "ID", "INDEX", "LANG"};
const char *const kAttributesOPTION[] = {"DISABLED", "LANG", "SELECTED", "VALUE"};
const char *const kAttributesP[] = {"ALIGN"};
const char *const kAttributesPARAM[] = {"NAME", "TYPE", "VALUE", "VALUETYPE"};
const char *const kAttributesPRE[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesQ[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesS[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesSAMP[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesSELECT[] = {"ERROR", "LANG", "MULTIPLE", "NAME", "SIZE"};
const char *const kAttributesSTRIKE[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesSTRONG[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesTABLE[] = {"ALIGN",       "BGCOLOR",     "BORDER", "BORDERSTYLE",
                                        "CELLPADDING", "CELLSPACING", "NOWRAP", "WIDTH"};
const char *const kAttributesTD[] = {"ALIGN",   "BGCOLOR", "COLSPAN", "NOWRAP",
                                     "ROWSPAN", "VALIGN",  "WIDTH"};
const char *const kAttributesTEXTAREA[] = {"COLS",      "DISABLED",  "ERROR", "LANG", "NAME",
                                           "NOHSCROLL", "NOVSCROLL", "ROWS",  "WRAP"};
const char *const kAttributesTH[] = {"ALIGN",   "BGCOLOR", "COLSPAN", "NOWRAP",
                                     "ROWSPAN", "VALIGN",  "WIDTH"};
const char *const kAttributesTITLE[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesTR[] = {"ALIGN", "NOWRAP", "VALIGN"};
const char *const kAttributesTT[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesU[] = {"ID", "INDEX", "LANG"};
const char *const kAttributesUL[] = {"COMPACT", "ID", "INDEX", "LANG", "PLAIN", "WRAP"};
const char *const kAttributesVAR[] = {"ID", "INDEX", "LANG"};

const HTMLTagRow kTags[HTML_TAG_COUNT] = {
    {"A", kAttributesA, 12, HTML_MODEL_CONTAINER},
    {"ADDED", kAttributesADDED, 3, HTML_MODEL_CONTAINER},
    {"ADDRESS", nullptr, 0, HTML_MODEL_CONTAINER},
    {"ANNOY", nullptr, 0, HTML_MODEL_PHRASE},
    {"AREA", kAttributesAREA, 5, HTML_MODEL_EMPTY},
    {"ARG", kAttributesARG, 3, HTML_MODEL_CONTAINER},
    {"B", nullptr, 0, HTML_MODEL_PHRASE},
    {"BASE", kAttributesBASE, 2, HTML_MODEL_CONTAINER},
    {"BASEFONT", kAttributesBASEFONT, 3, HTML_MODEL_EMPTY},
    {"BIG", nullptr, 0, HTML_MODEL_PHRASE},
    {"BLINK", nullptr, 0, HTML_MODEL_PHRASE},
    {"BLOCKQUOTE", nullptr, 0, HTML_MODEL_CONTAINER},
    {"BODY", kAttributesBODY, 8, HTML_MODEL_CONTAINER},
    {"BR", kAttributesBR, 1, HTML_MODEL_EMPTY},
    {"CAPTION", kAttributesCAPTION, 1, HTML_MODEL_CONTAINER},
    {"CENTER", nullptr, 0, HTML_MODEL_PHRASE},
    {"CITE", kAttributesCITE, 3, HTML_MODEL_CONTAINER},
    {"CMD", kAttributesCMD, 3, HTML_MODEL_CONTAINER},
    {"CODE", kAttributesCODE, 3, HTML_MODEL_CONTAINER},
    {"COMMENT", nullptr, 0, HTML_MODEL_CONTAINER},
    {"DD", kAttributesDD, 3, HTML_MODEL_EMPTY},
    {"DFN", kAttributesDFN, 3, HTML_MODEL_CONTAINER},
    {"DIR", kAttributesDIR, 3, HTML_MODEL_CONTAINER},
    {"DL", kAttributesDL, 3, HTML_MODEL_CONTAINER},
    {"DT", kAttributesDT, 3, HTML_MODEL_EMPTY},
    {"EM", kAttributesEM, 3, HTML_MODEL_PHRASE},
    {"EMBED", kAttributesEMBED, 4, HTML_MODEL_EMPTY},
    {"FONT", kAttributesFONT, 3, HTML_MODEL_PHRASE},
    {"FORM", kAttributesFORM, 6, HTML_MODEL_CONTAINER},
    {"FRAME", kAttributesFRAME, 10, HTML_MODEL_EMPTY},
    {"FRAMESET", kAttributesFRAMESET, 2, HTML_MODEL_CONTAINER},
    {"H1", kAttributesH1, 2, HTML_MODEL_CONTAINER},
    {"H2", kAttributesH2, 2, HTML_MODEL_CONTAINER},
    {"H3", kAttributesH3, 2, HTML_MODEL_CONTAINER},
    {"H4", kAttributesH4, 2, HTML_MODEL_CONTAINER},
    {"H5", kAttributesH5, 2, HTML_MODEL_CONTAINER},
    {"H6", kAttributesH6, 2, HTML_MODEL_CONTAINER},
    {"HEAD", nullptr, 0, HTML_MODEL_CONTAINER},
    {"HL", nullptr, 0, HTML_MODEL_CONTAINER},
    {"HR", kAttributesHR, 4, HTML_MODEL_EMPTY},
    {"HTML", nullptr, 0, HTML_MODEL_CONTAINER},
    {"I", kAttributesI, 3, HTML_MODEL_PHRASE},
    {"IFRAME", kAttributesIFRAME, 11, HTML_MODEL_CONTAINER},
    {"IMAGE", kAttributesIMAGE, 11, HTML_MODEL_EMPTY},
    {"IMG", kAttributesIMG, 11, HTML_MODEL_EMPTY},
    {"INPUT", kAttributesINPUT, 12, HTML_MODEL_EMPTY},
    {"ISINDEX", kAttributesISINDEX, 1, HTML_MODEL_EMPTY},
    {"KBD", kAttributesKBD, 3, HTML_MODEL_CONTAINER},
    {"L", kAttributesL, 4, HTML_MODEL_CONTAINER},
    {"LI", kAttributesLI, 4, HTML_MODEL_EMPTY},
    {"LINK", kAttributesLINK, 5, HTML_MODEL_EMPTY},
    {"LISTING", nullptr, 0, HTML_MODEL_LITERAL},
    {"LIT", kAttributesLIT, 3, HTML_MODEL_CONTAINER},
    {"MAP", kAttributesMAP, 1, HTML_MODEL_CONTAINER},
    {"MENU", kAttributesMENU, 3, HTML_MODEL_CONTAINER},
    {"META", kAttributesMETA, 3, HTML_MODEL_EMPTY},
    {"NEXTID", kAttributesNEXTID, 1, HTML_MODEL_EMPTY},
    {"NO", nullptr, 0, HTML_MODEL_IGNORED},
    {"NOEMBED", nullptr, 0, HTML_MODEL_IGNORED},
    {"NOFRAME", nullptr, 0, HTML_MODEL_IGNORED},
    {"NOFRAMES", nullptr, 0, HTML_MODEL_IGNORED},
    {"OBJECT", kAttributesOBJECT, 22, HTML_MODEL_CONTAINER},
    {"OL", kAttributesOL, 4, HTML_MODEL_CONTAINER},
    {"OPTION", kAttributesOPTION, 4, HTML_MODEL_EMPTY},
    {"P", kAttributesP, 1, HTML_MODEL_PHRASE},
    {"PARAM", kAttributesPARAM, 4, HTML_MODEL_EMPTY},
    {"PLAINTEXT", nullptr, 0, HTML_MODEL_LITERAL},
    {"PRE", kAttributesPRE, 3, HTML_MODEL_CONTAINER},
    {"Q", kAttributesQ, 3, HTML_MODEL_CONTAINER},
    {"S", kAttributesS, 3, HTML_MODEL_PHRASE},
    {"SAMP", kAttributesSAMP, 3, HTML_MODEL_CONTAINER},
    {"SCRIPT", nullptr, 0, HTML_MODEL_IGNORED},
    {"SELECT", kAttributesSELECT, 5, HTML_MODEL_CONTAINER},
    {"SMALL", nullptr, 0, HTML_MODEL_PHRASE},
    {"STRIKE", kAttributesSTRIKE, 3, HTML_MODEL_PHRASE},
    {"STRONG", kAttributesSTRONG, 3, HTML_MODEL_PHRASE},
    {"STYLE", nullptr, 0, HTML_MODEL_IGNORED},
    {"SUB", nullptr, 0, HTML_MODEL_PHRASE},
    {"SUP", nullptr, 0, HTML_MODEL_PHRASE},
    {"TABLE", kAttributesTABLE, 8, HTML_MODEL_CONTAINER},
    {"TBODY", nullptr, 0, HTML_MODEL_CONTAINER},
    {"TD", kAttributesTD, 7, HTML_MODEL_EMPTY},
    {"TEXTAREA", kAttributesTEXTAREA, 9, HTML_MODEL_LITERAL},
    {"TFOOT", nullptr, 0, HTML_MODEL_CONTAINER},
    {"TH", kAttributesTH, 7, HTML_MODEL_EMPTY},
    {"THEAD", nullptr, 0, HTML_MODEL_CONTAINER},
    {"TITLE", kAttributesTITLE, 3, HTML_MODEL_CONTAINER},
    {"TR", kAttributesTR, 3, HTML_MODEL_PHRASE},
    {"TT", kAttributesTT, 3, HTML_MODEL_PHRASE},
    {"U", kAttributesU, 3, HTML_MODEL_PHRASE},
    {"UL", kAttributesUL, 6, HTML_MODEL_CONTAINER},
    {"VAR", kAttributesVAR, 3, HTML_MODEL_CONTAINER},
    {"XMP", nullptr, 0, HTML_MODEL_LITERAL},
};

const char *const kEntityNames[HTML_ENTITY_COUNT] = {
    "AElig",  "Aacute", "Acirc",  "Agrave", "Aring",  "Atilde", "Auml",   "Ccedil", "ETH",
    "Eacute", "Ecirc",  "Egrave", "Euml",   "Iacute", "Icirc",  "Igrave", "Iuml",   "Ntilde",
    "Oacute", "Ocirc",  "Ograve", "Oslash", "Otilde", "Ouml",   "THORN",  "Uacute", "Ucirc",
    "Ugrave", "Uuml",   "Yacute", "aacute", "acirc",  "aelig",  "agrave", "amp",    "aring",
    "atilde", "auml",   "ccedil", "copy",   "eacute", "ecirc",  "egrave", "eth",    "euml",
    "gt",     "iacute", "icirc",  "igrave", "iuml",   "lt",     "nbsp",   "ntilde", "oacute",
    "ocirc",  "ograve", "oslash", "otilde", "ouml",   "quot",   "reg",    "shy",    "szlig",
    "thorn",  "trade",  "uacute", "ucirc",  "ugrave", "uuml",   "yacute", "yuml",
};

const char *const kEntityValues[HTML_ENTITY_COUNT] = {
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
