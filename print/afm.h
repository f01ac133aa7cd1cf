// Adobe Font Metrics reader: the metrics the printer uses for text widths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// What to read (AFM_ParseFile flags). Printing asks for AFM_PRINT_FLAGS.
enum AFM_Flags : int {
    AFM_WANT_GLOBAL = 1,       // global font information
    AFM_WANT_WIDTHS = 2,       // a 256-entry width table only
    AFM_WANT_CHARMETRICS = 4,  // every character metric
    AFM_WANT_KERNPAIRS = 8,
    AFM_WANT_TRACKKERN = 16,
    AFM_WANT_COMPOSITES = 32,
    AFM_PRINT_FLAGS = AFM_WANT_GLOBAL | AFM_WANT_WIDTHS | AFM_WANT_CHARMETRICS | AFM_WANT_KERNPAIRS,
};

// Results of AFM_ParseFile.
enum AFM_Result : int {
    AFM_OK = 0,
    AFM_PARSE_ERROR = -1,
    AFM_EARLY_EOF = -2,
    AFM_NO_MEMORY = -3,
};

// The keywords, sorted; a keyword's number is its index. AFM_NOT_KEYWORD
// stands for any other token.
enum AFM_Keyword : int {
    AFM_ASCENDER,
    AFM_CHARBBOX,
    AFM_CODE,
    AFM_COMPCHAR,
    AFM_CAPHEIGHT,
    AFM_COMMENT,
    AFM_DESCENDER,
    AFM_ENCODINGSCHEME,
    AFM_ENDCHARMETRICS,
    AFM_ENDCOMPOSITES,
    AFM_ENDFONTMETRICS,
    AFM_ENDKERNDATA,
    AFM_ENDKERNPAIRS,
    AFM_ENDTRACKKERN,
    AFM_FAMILYNAME,
    AFM_FONTBBOX,
    AFM_FONTNAME,
    AFM_FULLNAME,
    AFM_ISFIXEDPITCH,
    AFM_ITALICANGLE,
    AFM_KERNPAIR,
    AFM_KERNPAIRXAMT,
    AFM_LIGATURE,
    AFM_CHARNAME,
    AFM_NOTICE,
    AFM_COMPCHARPIECE,
    AFM_STARTCHARMETRICS,
    AFM_STARTCOMPOSITES,
    AFM_STARTFONTMETRICS,
    AFM_STARTKERNDATA,
    AFM_STARTKERNPAIRS,
    AFM_STARTTRACKKERN,
    AFM_TRACKKERN,
    AFM_UNDERLINEPOSITION,
    AFM_UNDERLINETHICKNESS,
    AFM_VERSION,
    AFM_XYWIDTH,
    AFM_XWIDTH,
    AFM_WEIGHT,
    AFM_XHEIGHT,
    AFM_NOT_KEYWORD
};

extern const char *const AFM_KeywordTable[AFM_NOT_KEYWORD];

struct AFM_BBox {
    int llx, lly, urx, ury;
};

struct AFM_GlobalInfo {
    char *afmVersion;  // the text after StartFontMetrics
    char *fontName;
    char *fullName;
    char *familyName;
    char *weight;
    float italicAngle;
    int isFixedPitch;
    AFM_BBox fontBBox;
    int underlinePosition;
    int underlineThickness;
    char *version;
    char *notice;
    char *encodingScheme;
    int capHeight;
    int xHeight;
    int ascender;
    int descender;
};

struct AFM_Ligature {
    char *successor;
    char *ligature;
    AFM_Ligature *next;
};

struct AFM_CharMetric {
    int code;  // -1 for a character outside the encoding
    int wx;
    int wy;
    char *name;
    AFM_BBox charBBox;
    AFM_Ligature *ligs;
};

struct AFM_TrackKern {
    int degree;
    float minPtSize;
    float minKernAmt;
    float maxPtSize;
    float maxKernAmt;
};

struct AFM_KernPair {
    char *name1;
    char *name2;
    int xamt;
    int yamt;
};

struct AFM_Piece {
    char *pccName;
    int deltax;
    int deltay;
};

struct AFM_Composite {
    char *ccName;
    int numOfPieces;
    AFM_Piece *pieces;
};

struct AFM_Lookup;

struct AFM_FontInfo {
    AFM_GlobalInfo *gfi;  // NULL unless AFM_WANT_GLOBAL was asked
    int *cwi;             // 256 widths, only with AFM_WANT_WIDTHS
    int numOfChars;
    AFM_CharMetric *cmi;
    int numOfTracks;
    AFM_TrackKern *tkd;
    int numOfPairs;
    AFM_KernPair *pkd;
    int numOfComps;
    AFM_Composite *ccd;
    AFM_Lookup *lookup;  // width and kerning index built after parsing
};

// Reads a metrics file from stream. *info gets the record (also after a
// parse error, partly filled; the caller frees it with AFM_FreeFontInfo).
// AFM_OK, or the first error met.
int AFM_ParseFile(FILE *stream, AFM_FontInfo **info, int flags);
// The same over length bytes of metrics text in memory.
int AFM_ParseText(const char *text, size_t length, AFM_FontInfo **info, int flags);
// Frees a record of AFM_ParseFile and everything it holds; NULL is allowed.
void AFM_FreeFontInfo(AFM_FontInfo *info);

// The keyword number of a token, AFM_NOT_KEYWORD when it is none.
int AFM_Keyword(const char *token);

// The width of the character with this code (0-255), 0 when absent.
int AFM_CharWidth(const AFM_FontInfo *info, unsigned char code);
// The x kerning between two characters by code, 0 when no pair names them.
int AFM_KernAmount(const AFM_FontInfo *info, unsigned char first, unsigned char second);
// Width of the character a printed page shows for a byte:
// the font's own encoding below 0xA0, the Latin-1 letters (by name) from
// 0xA0 on, as the prolog re-encodes every font. A byte that names no
// letter of the font prints as a space and measures so.
int AFM_PrintedWidth(const AFM_FontInfo *info, unsigned char code);
