// Adobe Font Metrics reader. The text is read from memory: a file is
// slurped first, the built-in metrics are parsed where they lie.
#include "print/afm.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/mem.h"
#include "runtime/str.h"

const char *const AFM_KeywordTable[AFM_NOT_KEYWORD] = {
    "Ascender",
    "B",
    "C",
    "CC",
    "CapHeight",
    "Comment",
    "Descender",
    "EncodingScheme",
    "EndCharMetrics",
    "EndComposites",
    "EndFontMetrics",
    "EndKernData",
    "EndKernPairs",
    "EndTrackKern",
    "FamilyName",
    "FontBBox",
    "FontName",
    "FullName",
    "IsFixedPitch",
    "ItalicAngle",
    "KP",
    "KPX",
    "L",
    "N",
    "Notice",
    "PCC",
    "StartCharMetrics",
    "StartComposites",
    "StartFontMetrics",
    "StartKernData",
    "StartKernPairs",
    "StartTrackKern",
    "TrackKern",
    "UnderlinePosition",
    "UnderlineThickness",
    "Version",
    "W",
    "WX",
    "Weight",
    "XHeight",
};

// Width and kerning lookups answer in constant or logarithmic time; they
// give the same answers as walking the tables in file order.
struct AFM_KernKey {
    uint32_t key;  // canonical first name << 16 | canonical second name
    int32_t order;
    int32_t amount;
};

struct AFM_Lookup {
    int16_t firstByCode[256];  // first character entry with each code, -1 none
    int16_t latin1[96];        // first entry named as each Latin-1 letter from 0xA0, -1 none
    int32_t *nameId;           // per character: first entry of the same name
    AFM_KernKey *kerns;        // sorted by key, one per key (the first pair)
    int32_t kernCount;
};

namespace {

enum { TOKEN_SIZE = 4096 };

// The glyph names of ISO Latin-1 from 0xA0 on, as the prolog's encoding
// puts them.
const char *const kLatin1Names[96] = {
    "space",
    "exclamdown",
    "cent",
    "sterling",
    "currency",
    "yen",
    "brokenbar",
    "section",
    "dieresis",
    "copyright",
    "ordfeminine",
    "guillemotleft",
    "logicalnot",
    "hyphen",
    "registered",
    "macron",
    "degree",
    "plusminus",
    "twosuperior",
    "threesuperior",
    "acute",
    "mu",
    "paragraph",
    "periodcentered",
    "cedilla",
    "onesuperior",
    "ordmasculine",
    "guillemotright",
    "onequarter",
    "onehalf",
    "threequarters",
    "questiondown",
    "Agrave",
    "Aacute",
    "Acircumflex",
    "Atilde",
    "Adieresis",
    "Aring",
    "AE",
    "Ccedilla",
    "Egrave",
    "Eacute",
    "Ecircumflex",
    "Edieresis",
    "Igrave",
    "Iacute",
    "Icircumflex",
    "Idieresis",
    "Eth",
    "Ntilde",
    "Ograve",
    "Oacute",
    "Ocircumflex",
    "Otilde",
    "Odieresis",
    "multiply",
    "Oslash",
    "Ugrave",
    "Uacute",
    "Ucircumflex",
    "Udieresis",
    "Yacute",
    "Thorn",
    "germandbls",
    "agrave",
    "aacute",
    "acircumflex",
    "atilde",
    "adieresis",
    "aring",
    "ae",
    "ccedilla",
    "egrave",
    "eacute",
    "ecircumflex",
    "edieresis",
    "igrave",
    "iacute",
    "icircumflex",
    "idieresis",
    "eth",
    "ntilde",
    "ograve",
    "oacute",
    "ocircumflex",
    "otilde",
    "odieresis",
    "divide",
    "oslash",
    "ugrave",
    "uacute",
    "ucircumflex",
    "udieresis",
    "yacute",
    "thorn",
    "ydieresis",
};

struct Reader {
    const unsigned char *p;
    const unsigned char *end;
    char *buf;  // TOKEN_SIZE bytes
    int error;  // first parse error or early end
    bool noMemory;
};

int readChar(Reader *r) { return r->p < r->end ? *r->p++ : EOF; }
void unreadChar(Reader *r) { r->p--; }

// Line ends may be LF, CR or both.
bool isNewline(int c) { return c == '\n' || c == '\r'; }

// The next token, or NULL at the end of the text. A lone colon is a token.
const char *nextToken(Reader *r) {
    int c;
    do {
        c = readChar(r);
    } while (c == ' ' || c == '\t' || isNewline(c) || c == ',' || c == ';');
    if (c == EOF) return nullptr;
    size_t n = 0;
    while (c != EOF && c != ' ' && c != '\t' && !isNewline(c) && c != ':' && c != ';') {
        if (n < TOKEN_SIZE - 1) r->buf[n++] = (char)c;
        c = readChar(r);
    }
    if (n == 0) {
        // The terminator alone (only a colon gets here).
        r->buf[n++] = (char)c;
    } else if (c != EOF && c != ':') {
        unreadChar(r);
    }
    r->buf[n] = '\0';
    return r->buf;
}

// The rest of the line after spaces and tabs; the newline stays unread.
const char *lineToken(Reader *r) {
    int c;
    do {
        c = readChar(r);
    } while (c == ' ' || c == '\t');
    size_t n = 0;
    while (c != EOF && !isNewline(c)) {
        if (n < TOKEN_SIZE - 1) r->buf[n++] = (char)c;
        c = readChar(r);
    }
    if (c != EOF) unreadChar(r);
    r->buf[n] = '\0';
    return r->buf;
}

void skipLine(Reader *r) {
    int c;
    do {
        c = readChar(r);
    } while (c != EOF && !isNewline(c));
}

// Room for the entries a section announces. Every entry takes at least two
// bytes of text, so a count beyond what is left cannot all be there: the
// table is sized by the text, not by an announced number alone.
size_t tableSize(const Reader *r, int announced) {
    size_t possible = (size_t)(r->end - r->p) / 2 + 1;
    return (size_t)announced < possible ? (size_t)announced : possible;
}

void noteError(Reader *r, int error) {
    if (r->error == AFM_OK) r->error = error;
}

// Next token that must be there; records an early end otherwise.
const char *needToken(Reader *r) {
    const char *t = nextToken(r);
    if (!t) noteError(r, AFM_EARLY_EOF);
    return t;
}

int needInt(Reader *r) {
    const char *t = needToken(r);
    return t ? atoi(t) : 0;
}

float needFloat(Reader *r) {
    const char *t = needToken(r);
    return t ? (float)atof(t) : 0.0f;
}

// A fresh copy of the current token (or line); NULL and the memory flag
// set when out of memory. A missing token copies as NULL.
char *copyText(Reader *r, const char *text) {
    if (!text) return nullptr;
    char *s = STR_Dup(text);
    if (!s) r->noMemory = true;
    return s;
}

// Replaces an owned text field (a repeated keyword keeps the last value).
void setText(Reader *r, char **field, const char *text) {
    char *s = copyText(r, text);
    if (r->noMemory) return;
    MEM_Free(*field);
    *field = s;
}

// Skips tokens up to (and including) the keyword that ends a section.
// Returns false at the end of the text.
bool skipSection(Reader *r, int endKeyword, int altEndKeyword) {
    for (;;) {
        const char *t = nextToken(r);
        if (!t) {
            noteError(r, AFM_EARLY_EOF);
            return false;
        }
        int k = AFM_Keyword(t);
        if (k == endKeyword || k == altEndKeyword) return true;
        if (k == AFM_COMMENT) skipLine(r);
    }
}

enum { END_OF_TEXT = -1 };

// The keyword number of the next token (AFM_NOT_KEYWORD for another word),
// or END_OF_TEXT with the early end recorded.
int nextKeyword(Reader *r) {
    const char *t = nextToken(r);
    if (!t) {
        noteError(r, AFM_EARLY_EOF);
        return END_OF_TEXT;
    }
    return AFM_Keyword(t);
}

// The entry count after a Start keyword; a negative count announces none.
int needCount(Reader *r) {
    int announced = needInt(r);
    return announced < 0 ? 0 : announced;
}

// Makes the table for a section's entries, sized as tableSize says, into
// *table (left alone when none are announced). False when out of memory.
template <typename T>
bool makeTable(Reader *r, T **table, int announced, int *capacity) {
    *capacity = (int)tableSize(r, announced);
    if (announced <= 0) return true;
    *table = (T *)MEM_Calloc((size_t)*capacity, sizeof(T));
    if (*table) return true;
    r->noMemory = true;
    return false;
}

// True when a section has no room left for another entry: the error is
// recorded and the rest of the section skipped.
bool sectionFull(Reader *r, int filled, int announced, int capacity, int endKeyword,
                 int altEndKeyword) {
    if (filled < announced && filled < capacity) return false;
    noteError(r, AFM_PARSE_ERROR);
    skipSection(r, endKeyword, altEndKeyword);
    return true;
}

// At a section's end: fewer entries than announced is an error.
void endSection(Reader *r, int filled, int announced) {
    if (filled < announced) noteError(r, AFM_PARSE_ERROR);
}

// The keywords of a section of one kind of entry: an entry line starts
// with `entry` or `altEntry`, the section ends at `end` or `altEnd`.
struct SectionKeys {
    int entry, altEntry, end, altEnd;
};

// Reads a section's entry lines into table[0], table[1], ... through
// `read` (keyword, entry); comments are passed over and other keywords are
// errors. *count follows the entries read.
template <typename T, typename Read>
void readEntries(Reader *r, const SectionKeys &keys, T *table, int announced, int capacity,
                 int *count, Read read) {
    int filled = 0;
    while (!r->noMemory) {
        int k = nextKeyword(r);
        if (k == END_OF_TEXT) return;
        if (k == keys.end || k == keys.altEnd) {
            endSection(r, filled, announced);
            return;
        }
        if (k == AFM_COMMENT) {
            skipLine(r);
            continue;
        }
        if (k != keys.entry && k != keys.altEntry) {
            noteError(r, AFM_PARSE_ERROR);
            continue;
        }
        if (sectionFull(r, filled, announced, capacity, keys.end, keys.altEnd)) return;
        read(k, &table[filled]);
        *count = ++filled;
    }
}

AFM_BBox needBBox(Reader *r) {
    AFM_BBox b;
    b.llx = needInt(r);
    b.lly = needInt(r);
    b.urx = needInt(r);
    b.ury = needInt(r);
    return b;
}

void freeGlobalTexts(AFM_GlobalInfo *g) {
    MEM_Free(g->afmVersion);
    MEM_Free(g->fontName);
    MEM_Free(g->fullName);
    MEM_Free(g->familyName);
    MEM_Free(g->weight);
    MEM_Free(g->version);
    MEM_Free(g->notice);
    MEM_Free(g->encodingScheme);
}

// Global section. Returns the keyword that ended it (StartCharMetrics,
// EndFontMetrics) or AFM_NOT_KEYWORD at the end of the text.
int parseGlobals(Reader *r, AFM_GlobalInfo *g) {
    AFM_GlobalInfo scratch{};
    if (!g) g = &scratch;
    int ended = AFM_NOT_KEYWORD;
    while (!r->noMemory) {
        int k = nextKeyword(r);
        if (k == END_OF_TEXT) break;
        if (k == AFM_STARTCHARMETRICS || k == AFM_ENDFONTMETRICS) {
            ended = k;
            break;
        }
        switch (k) {
        case AFM_STARTFONTMETRICS:
            setText(r, &g->afmVersion, needToken(r));
            break;
        case AFM_COMMENT:
            skipLine(r);
            break;
        case AFM_FONTNAME:
            setText(r, &g->fontName, needToken(r));
            break;
        case AFM_ENCODINGSCHEME:
            setText(r, &g->encodingScheme, needToken(r));
            break;
        case AFM_WEIGHT:
            setText(r, &g->weight, needToken(r));
            break;
        case AFM_VERSION:
            setText(r, &g->version, needToken(r));
            break;
        case AFM_FULLNAME:
            setText(r, &g->fullName, lineToken(r));
            break;
        case AFM_FAMILYNAME:
            setText(r, &g->familyName, lineToken(r));
            break;
        case AFM_NOTICE:
            setText(r, &g->notice, lineToken(r));
            break;
        case AFM_ISFIXEDPITCH: {
            const char *v = needToken(r);
            g->isFixedPitch = v && strcmp(v, "false") != 0;
            break;
        }
        case AFM_ITALICANGLE: {
            const char *v = needToken(r);
            if (!v) break;
            errno = 0;
            double a = strtod(v, nullptr);
            if (errno == ERANGE) noteError(r, AFM_PARSE_ERROR);
            g->italicAngle = (float)a;
            break;
        }
        case AFM_FONTBBOX:
            g->fontBBox = needBBox(r);
            break;
        case AFM_UNDERLINEPOSITION:
            g->underlinePosition = needInt(r);
            break;
        case AFM_UNDERLINETHICKNESS:
            g->underlineThickness = needInt(r);
            break;
        case AFM_CAPHEIGHT:
            g->capHeight = needInt(r);
            break;
        case AFM_XHEIGHT:
            g->xHeight = needInt(r);
            break;
        case AFM_ASCENDER:
            g->ascender = needInt(r);
            break;
        case AFM_DESCENDER:
            g->descender = needInt(r);
            break;
        default:
            // Not a global keyword: an error; its values are passed over.
            noteError(r, AFM_PARSE_ERROR);
            skipLine(r);
            break;
        }
    }
    if (g == &scratch) freeGlobalTexts(&scratch);
    return ended;
}

// Character metrics, after StartCharMetrics.
void parseCharMetrics(Reader *r, AFM_FontInfo *fi, int flags) {
    int announced = needCount(r);
    bool wantMetrics = flags & AFM_WANT_CHARMETRICS;
    bool wantWidths = flags & AFM_WANT_WIDTHS;
    if (!wantMetrics && !wantWidths) {
        skipSection(r, AFM_ENDCHARMETRICS, AFM_ENDCHARMETRICS);
        return;
    }
    AFM_CharMetric scratch{};
    int capacity = announced;
    if (wantMetrics && !makeTable(r, &fi->cmi, announced, &capacity)) return;
    if (wantWidths) {
        fi->cwi = (int *)MEM_Calloc(256, sizeof(int));
        if (!fi->cwi) {
            r->noMemory = true;
            return;
        }
    }
    int filled = 0;
    AFM_CharMetric *cur = nullptr;
    while (!r->noMemory) {
        int k = nextKeyword(r);
        if (k == END_OF_TEXT) break;
        if (k == AFM_ENDCHARMETRICS) {
            endSection(r, filled, announced);
            break;
        }
        switch (k) {
        case AFM_COMMENT:
            skipLine(r);
            break;
        case AFM_CODE: {
            int code = needInt(r);
            if (sectionFull(r, filled, announced, capacity, AFM_ENDCHARMETRICS,
                            AFM_ENDCHARMETRICS)) {
                fi->numOfChars = wantMetrics ? filled : 0;
                return;
            }
            cur = wantMetrics ? &fi->cmi[filled] : &scratch;
            if (cur == &scratch) {
                MEM_Free(scratch.name);
                scratch = AFM_CharMetric{};
            }
            cur->code = code;
            filled++;
            if (wantMetrics) fi->numOfChars = filled;
            break;
        }
        case AFM_XWIDTH:
        case AFM_XYWIDTH: {
            int wx = needInt(r);
            int wy = k == AFM_XYWIDTH ? needInt(r) : 0;
            if (!cur) {
                noteError(r, AFM_PARSE_ERROR);
                break;
            }
            cur->wx = wx;
            if (k == AFM_XYWIDTH) cur->wy = wy;
            if (wantWidths && cur->code >= 0 && cur->code < 256) fi->cwi[cur->code] = wx;
            break;
        }
        case AFM_CHARNAME: {
            const char *name = needToken(r);
            if (!cur) {
                noteError(r, AFM_PARSE_ERROR);
                break;
            }
            if (cur != &scratch) setText(r, &cur->name, name);
            break;
        }
        case AFM_CHARBBOX: {
            AFM_BBox b = needBBox(r);
            if (!cur) {
                noteError(r, AFM_PARSE_ERROR);
                break;
            }
            cur->charBBox = b;
            break;
        }
        case AFM_LIGATURE: {
            const char *succ = needToken(r);
            char *s = copyText(r, succ);
            const char *lig = needToken(r);
            char *l = copyText(r, lig);
            if (!cur || cur == &scratch || r->noMemory || !s || !l) {
                if (!cur) noteError(r, AFM_PARSE_ERROR);
                MEM_Free(s);
                MEM_Free(l);
                break;
            }
            AFM_Ligature *node = (AFM_Ligature *)MEM_Calloc(1, sizeof(AFM_Ligature));
            if (!node) {
                MEM_Free(s);
                MEM_Free(l);
                r->noMemory = true;
                break;
            }
            node->successor = s;
            node->ligature = l;
            AFM_Ligature **tail = &cur->ligs;
            while (*tail) tail = &(*tail)->next;
            *tail = node;
            break;
        }
        default:
            noteError(r, AFM_PARSE_ERROR);
            break;
        }
    }
    MEM_Free(scratch.name);
}

void parseKernPairs(Reader *r, AFM_FontInfo *fi, int flags) {
    int announced = needCount(r);
    if (!(flags & AFM_WANT_KERNPAIRS)) {
        skipSection(r, AFM_ENDKERNPAIRS, AFM_ENDKERNDATA);
        return;
    }
    if (fi->pkd) {
        // A second pair section: only the first is kept.
        skipSection(r, AFM_ENDKERNPAIRS, AFM_ENDKERNDATA);
        return;
    }
    int capacity;
    if (!makeTable(r, &fi->pkd, announced, &capacity)) return;
    const SectionKeys keys{AFM_KERNPAIR, AFM_KERNPAIRXAMT, AFM_ENDKERNPAIRS, AFM_ENDKERNDATA};
    readEntries(r, keys, fi->pkd, announced, capacity, &fi->numOfPairs,
                [r](int k, AFM_KernPair *kp) {
                    kp->name1 = copyText(r, needToken(r));
                    kp->name2 = copyText(r, needToken(r));
                    kp->xamt = needInt(r);
                    if (k == AFM_KERNPAIR) kp->yamt = needInt(r);
                });
}

void parseTrackKern(Reader *r, AFM_FontInfo *fi, int flags) {
    int announced = needCount(r);
    if (!(flags & AFM_WANT_TRACKKERN) || fi->tkd) {
        skipSection(r, AFM_ENDTRACKKERN, AFM_ENDTRACKKERN);
        return;
    }
    int capacity;
    if (!makeTable(r, &fi->tkd, announced, &capacity)) return;
    const SectionKeys keys{AFM_TRACKKERN, AFM_TRACKKERN, AFM_ENDTRACKKERN, AFM_ENDTRACKKERN};
    readEntries(r, keys, fi->tkd, announced, capacity, &fi->numOfTracks,
                [r](int, AFM_TrackKern *tk) {
                    tk->degree = needInt(r);
                    tk->minPtSize = needFloat(r);
                    tk->minKernAmt = needFloat(r);
                    tk->maxPtSize = needFloat(r);
                    tk->maxKernAmt = needFloat(r);
                });
}

void parseComposites(Reader *r, AFM_FontInfo *fi, int flags) {
    int announced = needCount(r);
    if (!(flags & AFM_WANT_COMPOSITES) || fi->ccd) {
        skipSection(r, AFM_ENDCOMPOSITES, AFM_ENDCOMPOSITES);
        return;
    }
    int capacity;
    if (!makeTable(r, &fi->ccd, announced, &capacity)) return;
    int filled = 0;
    AFM_Composite *cur = nullptr;
    int piecesFilled = 0;
    while (!r->noMemory) {
        int k = nextKeyword(r);
        if (k == END_OF_TEXT) return;
        if (k == AFM_ENDCOMPOSITES) {
            endSection(r, filled, announced);
            return;
        }
        switch (k) {
        case AFM_COMMENT:
            skipLine(r);
            break;
        case AFM_COMPCHAR: {
            if (sectionFull(r, filled, announced, capacity, AFM_ENDCOMPOSITES, AFM_ENDCOMPOSITES))
                return;
            cur = &fi->ccd[filled];
            cur->ccName = copyText(r, needToken(r));
            int pieces = needCount(r);
            if (pieces > 0 && !makeTable(r, &cur->pieces, pieces, &pieces)) return;
            cur->numOfPieces = pieces;
            piecesFilled = 0;
            fi->numOfComps = ++filled;
            break;
        }
        case AFM_COMPCHARPIECE: {
            const char *name = needToken(r);
            char *copy = copyText(r, name);
            int dx = needInt(r);
            int dy = needInt(r);
            if (!cur || piecesFilled >= cur->numOfPieces) {
                noteError(r, AFM_PARSE_ERROR);
                MEM_Free(copy);
                break;
            }
            AFM_Piece *p = &cur->pieces[piecesFilled++];
            p->pccName = copy;
            p->deltax = dx;
            p->deltay = dy;
            break;
        }
        default:
            noteError(r, AFM_PARSE_ERROR);
            break;
        }
    }
}

// Sections after the character metrics, up to EndFontMetrics.
void parseRemaining(Reader *r, AFM_FontInfo *fi, int flags) {
    while (!r->noMemory) {
        switch (nextKeyword(r)) {
        case END_OF_TEXT:
        case AFM_ENDFONTMETRICS:
            return;
        case AFM_STARTKERNDATA:
        case AFM_ENDKERNDATA:
            break;
        case AFM_COMMENT:
            skipLine(r);
            break;
        case AFM_STARTKERNPAIRS:
            parseKernPairs(r, fi, flags);
            break;
        case AFM_STARTTRACKKERN:
            parseTrackKern(r, fi, flags);
            break;
        case AFM_STARTCOMPOSITES:
            parseComposites(r, fi, flags);
            break;
        default:
            noteError(r, AFM_PARSE_ERROR);
            skipLine(r);
            break;
        }
    }
}

int compareNames(const char *a, const char *b) {
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    return strcmp(a, b);
}

// Builds the lookup index; false when out of memory.
bool buildLookup(AFM_FontInfo *fi) {
    int n = fi->cmi ? fi->numOfChars : 0;
    if (n > 32767) return true;  // beyond any real font: lookups scan the tables
    AFM_Lookup *lk = (AFM_Lookup *)MEM_Calloc(1, sizeof(AFM_Lookup));
    if (!lk) return false;
    fi->lookup = lk;
    for (int i = 0; i < 256; i++) lk->firstByCode[i] = -1;
    for (int i = 0; i < 96; i++) lk->latin1[i] = -1;
    for (int i = n - 1; i >= 0; i--) {
        int code = fi->cmi[i].code;
        if (code >= 0 && code < 256) lk->firstByCode[code] = (int16_t)i;
        for (int l = 0; l < 96 && fi->cmi[i].name; l++)
            if (strcmp(fi->cmi[i].name, kLatin1Names[l]) == 0) lk->latin1[l] = (int16_t)i;
    }
    if (n == 0 || fi->numOfPairs == 0 || !fi->pkd) return true;

    // Characters sorted by name; a name's id is its first entry in file order.
    int32_t *byName = (int32_t *)MEM_Calloc((size_t)n, sizeof(int32_t));
    lk->nameId = (int32_t *)MEM_Calloc((size_t)n, sizeof(int32_t));
    lk->kerns = (AFM_KernKey *)MEM_Calloc((size_t)fi->numOfPairs, sizeof(AFM_KernKey));
    if (!byName || !lk->nameId || !lk->kerns) {
        MEM_Free(byName);
        return false;
    }
    for (int i = 0; i < n; i++) byName[i] = i;
    const AFM_CharMetric *cmi = fi->cmi;
    std::sort(byName, byName + n, [cmi](int32_t a, int32_t b) {
        int c = compareNames(cmi[a].name, cmi[b].name);
        return c != 0 ? c < 0 : a < b;
    });
    for (int i = 0; i < n; i++) {
        bool same = i > 0 && compareNames(cmi[byName[i]].name, cmi[byName[i - 1]].name) == 0;
        lk->nameId[byName[i]] = same ? lk->nameId[byName[i - 1]] : byName[i];
    }
    auto findName = [&](const char *name) -> int32_t {
        if (!name) return -1;
        int32_t lo = 0, hi = n;
        while (lo < hi) {
            int32_t mid = (lo + hi) / 2;
            if (compareNames(cmi[byName[mid]].name, name) < 0) lo = mid + 1;
            else hi = mid;
        }
        if (lo < n && compareNames(cmi[byName[lo]].name, name) == 0) return lk->nameId[byName[lo]];
        return -1;
    };
    int32_t count = 0;
    for (int i = 0; i < fi->numOfPairs; i++) {
        int32_t a = findName(fi->pkd[i].name1);
        int32_t b = findName(fi->pkd[i].name2);
        if (a < 0 || b < 0) continue;
        lk->kerns[count++] = AFM_KernKey{(uint32_t)a << 16 | (uint32_t)b, i, fi->pkd[i].xamt};
    }
    MEM_Free(byName);
    std::sort(lk->kerns, lk->kerns + count, [](const AFM_KernKey &x, const AFM_KernKey &y) {
        return x.key != y.key ? x.key < y.key : x.order < y.order;
    });
    int32_t unique = 0;
    for (int32_t i = 0; i < count; i++) {
        if (unique > 0 && lk->kerns[unique - 1].key == lk->kerns[i].key) continue;
        lk->kerns[unique++] = lk->kerns[i];
    }
    lk->kernCount = unique;
    return true;
}

const AFM_CharMetric *findChar(const AFM_FontInfo *info, unsigned char code, int *index) {
    if (!info || !info->cmi) return nullptr;
    int i = -1;
    // Files list the encoded characters in code order from the space.
    if (code >= 32 && code - 32 < info->numOfChars && info->cmi[code - 32].code == code) {
        i = code - 32;
    } else if (info->lookup) {
        i = info->lookup->firstByCode[code];
    } else {
        for (int j = 0; j < info->numOfChars; j++) {
            if (info->cmi[j].code == code) {
                i = j;
                break;
            }
        }
    }
    if (i < 0) return nullptr;
    if (index) *index = i;
    return &info->cmi[i];
}

// The character a printed page shows for a byte: the font's own below 0xA0,
// the Latin-1 letter from there on.
const AFM_CharMetric *findPrinted(const AFM_FontInfo *info, unsigned char code) {
    if (code < 0xA0) return findChar(info, code, nullptr);
    if (!info || !info->cmi) return nullptr;
    const char *name = kLatin1Names[code - 0xA0];
    int i = -1;
    if (info->lookup) {
        i = info->lookup->latin1[code - 0xA0];
    } else {
        for (int j = 0; j < info->numOfChars && i < 0; j++)
            if (info->cmi[j].name && strcmp(info->cmi[j].name, name) == 0) i = j;
    }
    return i < 0 ? nullptr : &info->cmi[i];
}

int kernBetween(const AFM_FontInfo *info, const AFM_CharMetric *a, int i1, const AFM_CharMetric *b,
                int i2) {
    if (!a || !b) return 0;
    const AFM_Lookup *lk = info->lookup;
    if (lk && lk->nameId) {
        uint32_t key = (uint32_t)lk->nameId[i1] << 16 | (uint32_t)lk->nameId[i2];
        const AFM_KernKey *begin = lk->kerns;
        const AFM_KernKey *end = begin + lk->kernCount;
        const AFM_KernKey *it = std::lower_bound(
            begin, end, key, [](const AFM_KernKey &k, uint32_t v) { return k.key < v; });
        return it != end && it->key == key ? it->amount : 0;
    }
    for (int i = 0; i < info->numOfPairs; i++) {
        const AFM_KernPair &kp = info->pkd[i];
        if (compareNames(kp.name1, a->name) == 0 && compareNames(kp.name2, b->name) == 0 &&
            a->name && b->name)
            return kp.xamt;
    }
    return 0;
}

}  // namespace

int AFM_Keyword(const char *token) {
    if (!token) return AFM_NOT_KEYWORD;
    int lo = 0, hi = AFM_NOT_KEYWORD - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = strcmp(token, AFM_KeywordTable[mid]);
        if (c == 0) return mid;
        if (c < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return AFM_NOT_KEYWORD;
}

int AFM_ParseText(const char *text, size_t length, AFM_FontInfo **info, int flags) {
    if (!info) return AFM_PARSE_ERROR;
    *info = nullptr;
    if (!text) length = 0;
    AFM_FontInfo *fi = (AFM_FontInfo *)MEM_Calloc(1, sizeof(AFM_FontInfo));
    char *buf = (char *)MEM_Alloc(TOKEN_SIZE);
    if (!fi || !buf) {
        MEM_Free(fi);
        MEM_Free(buf);
        return AFM_NO_MEMORY;
    }
    *info = fi;
    if (flags & AFM_WANT_GLOBAL) {
        fi->gfi = (AFM_GlobalInfo *)MEM_Calloc(1, sizeof(AFM_GlobalInfo));
        if (!fi->gfi) {
            MEM_Free(buf);
            return AFM_NO_MEMORY;
        }
    }
    Reader r{(const unsigned char *)text, (const unsigned char *)text + length, buf, AFM_OK, false};
    int ended = parseGlobals(&r, fi->gfi);
    if (!r.noMemory && ended == AFM_STARTCHARMETRICS) {
        parseCharMetrics(&r, fi, flags);
        if (!r.noMemory && r.error != AFM_EARLY_EOF) parseRemaining(&r, fi, flags);
    }
    MEM_Free(buf);
    if (r.noMemory) return AFM_NO_MEMORY;
    if (!buildLookup(fi)) return AFM_NO_MEMORY;
    return r.error;
}

int AFM_ParseFile(FILE *stream, AFM_FontInfo **info, int flags) {
    if (!stream || !info) return AFM_PARSE_ERROR;
    *info = nullptr;
    size_t size = 0, capacity = 65536;
    char *text = (char *)MEM_Alloc(capacity);
    if (!text) return AFM_NO_MEMORY;
    for (;;) {
        size_t got = fread(text + size, 1, capacity - size, stream);
        size += got;
        if (size < capacity) break;
        char *grown = (char *)MEM_Realloc(text, capacity * 2);
        if (!grown) {
            MEM_Free(text);
            return AFM_NO_MEMORY;
        }
        text = grown;
        capacity *= 2;
    }
    int result = AFM_ParseText(text, size, info, flags);
    MEM_Free(text);
    return result;
}

void AFM_FreeFontInfo(AFM_FontInfo *fi) {
    if (!fi) return;
    if (fi->gfi) {
        freeGlobalTexts(fi->gfi);
        MEM_Free(fi->gfi);
    }
    MEM_Free(fi->cwi);
    for (int i = 0; fi->cmi && i < fi->numOfChars; i++) {
        MEM_Free(fi->cmi[i].name);
        for (AFM_Ligature *l = fi->cmi[i].ligs; l;) {
            AFM_Ligature *next = l->next;
            MEM_Free(l->successor);
            MEM_Free(l->ligature);
            MEM_Free(l);
            l = next;
        }
    }
    MEM_Free(fi->cmi);
    MEM_Free(fi->tkd);
    for (int i = 0; fi->pkd && i < fi->numOfPairs; i++) {
        MEM_Free(fi->pkd[i].name1);
        MEM_Free(fi->pkd[i].name2);
    }
    MEM_Free(fi->pkd);
    for (int i = 0; fi->ccd && i < fi->numOfComps; i++) {
        MEM_Free(fi->ccd[i].ccName);
        for (int j = 0; j < fi->ccd[i].numOfPieces; j++) MEM_Free(fi->ccd[i].pieces[j].pccName);
        MEM_Free(fi->ccd[i].pieces);
    }
    MEM_Free(fi->ccd);
    if (fi->lookup) {
        MEM_Free(fi->lookup->nameId);
        MEM_Free(fi->lookup->kerns);
        MEM_Free(fi->lookup);
    }
    MEM_Free(fi);
}

int AFM_CharWidth(const AFM_FontInfo *info, unsigned char code) {
    const AFM_CharMetric *cm = findChar(info, code, nullptr);
    return cm ? cm->wx : 0;
}

int AFM_KernAmount(const AFM_FontInfo *info, unsigned char first, unsigned char second) {
    if (!info || !info->pkd || info->numOfPairs == 0) return 0;
    int i1 = -1, i2 = -1;
    const AFM_CharMetric *a = findChar(info, first, &i1);
    const AFM_CharMetric *b = findChar(info, second, &i2);
    return kernBetween(info, a, i1, b, i2);
}

int AFM_PrintedWidth(const AFM_FontInfo *info, unsigned char code) {
    const AFM_CharMetric *cm = findPrinted(info, code);
    // A byte that names no letter of the font prints as a space (the
    // prolog's encoding).
    if (!cm) cm = findPrinted(info, ' ');
    return cm ? cm->wx : 0;
}
