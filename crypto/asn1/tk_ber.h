// ASN.1 templates and the BER decoder.
//
// A template is a flat array of entries, one per element, in the order the
// elements appear; constructed elements end with a TK_ASN1_END entry. The
// decoder walks template and input together and fills the caller's targets,
// an array of pointers indexed by the entries' slots: an entry without a
// decode handler receives the whole encoding of its element as a TK_Item, an
// entry with one receives whatever the handler writes. Decoding never copies:
// targets point into the caller's data.
//
// Results are algorithm-layer codes: 0, 518 out of memory, 520 template or
// handler misuse, 524 malformed or non-matching input.
#pragma once

#include <cstdint>

#include "crypto/core/tk_core.h"

struct TK_BERElement;
struct TK_DEREncoder;

typedef int (*TK_BERDecodeHandler)(const TK_BERElement *element, void *target);
// Called as handler(encoder, tag byte of the entry, 0, value).
typedef int (*TK_DEREncodeHandler)(TK_DEREncoder *encoder, unsigned int tag, int zero,
                                   const void *value);

struct TK_ASN1Entry {
    uint32_t kind;  // tag byte in bits 0-7, flags in bits 8-15
    TK_BERDecodeHandler decode;
    TK_DEREncodeHandler encode;
    uint32_t slot;  // index into the targets (decoding) or values (encoding)
};

// Special tag bytes.
enum {
    TK_ASN1_END = 0x1e,       // ends the entries of a constructed element
    TK_ASN1_ANY = 0x1d,       // matches an element of any tag
    TK_ASN1_VERBATIM = 0x1b,  // an already encoded element in the encoder's items
};

// Kind flags.
enum {
    TK_ASN1_OPTIONAL = 0x100,
    TK_ASN1_OF = 0x200,
    TK_ASN1_PIECES = 0x400,
    TK_ASN1_IMPLICIT = 0x800,
    TK_ASN1_SORTED = 0x1000,
    TK_ASN1_STREAMED = 0x2000,
};

// What a decode handler is given about its element.
struct TK_BERElement {
    uint32_t tag;  // the first tag byte; TK_ASN1_PIECES while more pieces follow
    const unsigned char *after_tag;
    const unsigned char *contents;
    uint32_t contents_len;
    const unsigned char *element;
    uint32_t element_len;
};

// A BIT STRING's value: the data after the unused-bits byte.
struct TK_BitString {
    unsigned char *data;
    unsigned int len;
    unsigned int unused_bits;
};

// The target value that declares an element absent without reading input.
extern char TK_ASN1AbsentMark;
#define TK_ASN1Absent (static_cast<void *>(&TK_ASN1AbsentMark))

// Elements may nest at most this deep; deeper input is refused as malformed
// so that hostile data cannot exhaust the stack.
enum { TK_BER_MAX_DEPTH = 32 };

// A reader the stream decoders pull from: read(stream, destination, &count,
// maximum). End of stream is the first read that leaves count below maximum.
struct TK_BERStream {
    int (*read)(TK_BERStream *stream, unsigned char *dst, unsigned int *count, unsigned int max);
};

// Decodes one element from memory; *consumed (may be null) gets its length.
int TK_BERDecode(unsigned int *consumed, const TK_ASN1Entry *templ, void **targets,
                 const unsigned char *data, unsigned int len);
// Decodes one element read through a stream: the whole element is read into a
// buffer of 2048 bytes grown once to 32000 (or a fixed 32767 for the large
// variant), and decoded from there.
int TK_BERDecodeStream(const TK_ASN1Entry *templ, void **targets, TK_BERStream *stream);
int TK_BERDecodeLargeStream(const TK_ASN1Entry *templ, void **targets, TK_BERStream *stream);

// Parses a header: *total is the element length (0 for an indefinite
// length), *tag the first tag byte, *extra the number of further tag bytes,
// contents the contents span (up to the end of the data for an indefinite
// length). Answers 0, 5 (bad length form) or 6 (runs past the data).
int TK_BERParseTagLength(unsigned int *total, unsigned int *tag, unsigned int *extra,
                         TK_Item *contents, const unsigned char *data, unsigned int len);
// The header of tag and contents length in the shortest form (lengths up to
// 65535). tag_number is the tag number of a multi-byte tag (first byte with
// low bits 31), written base 128; ignored otherwise. *len gets the header
// length, plus clen when contents are given. With a buffer the header (and
// the contents) are written; 10 when room is too small.
int TK_BERBuildTagLength(unsigned char *buffer, unsigned int *len, unsigned int room,
                         unsigned int tag, unsigned int tag_number, const unsigned char *contents,
                         unsigned int clen);
// The total length of the element at data, walking nested elements when its
// length is indefinite. 0 or 524.
int TK_BERIndefiniteLength(unsigned int *total, const unsigned char *data, unsigned int len);
// The number of template entries that make up the element at entry.
int TK_ASN1EntryCount(unsigned int *count, const TK_ASN1Entry *entry);
// 0 when span holds exactly one element with this tag and a definite length.
int TK_BERCheckTag(TK_Item *contents, unsigned int tag, const TK_Item *span);
// A new TK_Alloc block holding tag, length and contents.
int TK_BERWrap(TK_Item *out, const unsigned char *contents, unsigned int len, unsigned int tag);
// The first entry of the top element with that slot, or null.
int TK_FindTemplateEntry(const TK_ASN1Entry **found, const TK_ASN1Entry *templ, unsigned int slot);
int TK_IsPrintableString(const unsigned char *bytes, unsigned int len);

// Decode handlers.
int TK_BERGetContents(const TK_BERElement *element, void *target);   // TK_Item
int TK_BERGetUnsigned(const TK_BERElement *element, void *target);   // TK_Item, magnitude
int TK_BERGetShort(const TK_BERElement *element, void *target);      // uint16_t
int TK_BERCheckShort(const TK_BERElement *element, void *target);    // uint16_t expected
int TK_BERGetLong(const TK_BERElement *element, void *target);       // uint32_t
int TK_BERGetBitString(const TK_BERElement *element, void *target);  // TK_BitString
int TK_BERGetUTCTime(const TK_BERElement *element, void *target);    // TK_Time

// UTCTime text to seconds since 1970; 0 or 524.
int TK_UTCTimeToSeconds(TK_Time *seconds, const unsigned char *text, unsigned int len);
