// The DER encoder and the BER-to-DER recoder, driven by the same templates
// as the decoder (tk_ber.h).
//
// Encoding turns template and values into a flat list of items (primitive
// contents, begin and end marks of constructed elements, already encoded
// elements), measures every element once, writes the bytes into one buffer,
// sorting SET members on the way, and hands them to a sink. Constructed
// elements marked TK_ASN1_STREAMED go to the sink as they are produced, with
// indefinite lengths.
//
// Values are an array of pointers indexed by the entries' slots; an entry
// without an encode handler takes its value as the TK_Item of a complete
// encoding. Results: 0, 518 out of memory, 520 template misuse, 524 bad
// input to the recoder, 536 caller buffer too small, 537 an element over
// 32767 bytes or too many items.
#pragma once

#include <cstdint>

#include "crypto/asn1/tk_ber.h"
#include "crypto/core/tk_owned.h"

struct TK_DERSink {
    int (*write)(TK_DERSink *sink, const unsigned char *data, unsigned int len);
};

struct TK_DERItem {
    const unsigned char *data;
    uint32_t len;
    uint32_t kind;
    uint32_t extra;  // the tag number of a multi-byte tag
};

struct TK_DEREncoder {
    TK_OwnedMemory owned;  // copies of contents made while encoding
    uint32_t used;
    uint32_t capacity;
    TK_DERItem *items;
    unsigned char *output;
    uint32_t output_size;
    TK_DERSink *sink;
};

enum { TK_DER_MAX_ELEMENT = 32767, TK_DER_MAX_ITEMS = 8190 };

// Encodes into a new TK_Alloc block owned by the caller.
int TK_DEREncode(TK_Item *out, const TK_ASN1Entry *templ, void **values);
// Encodes into the caller's buffer of room bytes.
int TK_DEREncodeToBuffer(unsigned char *buffer, unsigned int *len, unsigned int room,
                         const TK_ASN1Entry *templ, void **values);
int TK_DEREncodeToSink(TK_DERSink *sink, const TK_ASN1Entry *templ, void **values);

// Building blocks for encode handlers.
int TK_DEREncodeItem(TK_DEREncoder *encoder, const TK_ASN1Entry *entry, void **values);
// Appends an item referencing the data (which must live until the flush).
int TK_DERAddItem(TK_DEREncoder *encoder, const unsigned char *data, unsigned int len,
                  unsigned int kind, unsigned int extra);
// Appends an item over an owned copy of the data.
int TK_DERAddCopy(TK_DEREncoder *encoder, const unsigned char *data, unsigned int len,
                  unsigned int kind, unsigned int extra);
int TK_DERBegin(TK_DEREncoder *encoder, unsigned int tag, const TK_ASN1Entry *entry);
// Appends the END of a constructed element, sorted as a SET when asked.
int TK_DEREnd(TK_DEREncoder *encoder, int sorted);
int TK_DERFlush(TK_DEREncoder *encoder);

// The DER form of one BER element, in a new TK_Alloc block. defaults (may be
// null) holds per slot the DER encoding of an OPTIONAL element's DEFAULT.
int TK_BERToDER(TK_Item *out, const TK_ASN1Entry *templ, void **defaults, const unsigned char *data,
                unsigned int len);
// Checks one element against DER rules; *is_der 1 when it follows them.
int TK_DERCheck(TK_DEREncoder *encoder, int *is_der, unsigned int *total, const TK_ASN1Entry *entry,
                void **defaults, const unsigned char *data, unsigned int len);

// YYMMDDhhmmssZ (13 characters); 520 for years from 2070.
int TK_SecondsToUTCTime(char *text, unsigned int *len, TK_Time seconds);

// Encode handlers.
int TK_DERPutContents(TK_DEREncoder *encoder, unsigned int tag, int zero,
                      const void *value);  // TK_Item
int TK_DERPutUnsigned(TK_DEREncoder *encoder, unsigned int tag, int zero,
                      const void *value);  // TK_Item
int TK_DERPutShort(TK_DEREncoder *encoder, unsigned int tag, int zero,
                   const void *value);  // uint16_t
int TK_DERPutLong(TK_DEREncoder *encoder, unsigned int tag, int zero,
                  const void *value);  // uint32_t
int TK_DERPutBitString(TK_DEREncoder *encoder, unsigned int tag, int zero,
                       const void *value);  // TK_BitString
int TK_DERPutUTCTime(TK_DEREncoder *encoder, unsigned int tag, int zero,
                     const void *value);  // TK_Time
int TK_DERPutVerbatim(TK_DEREncoder *encoder, unsigned int tag, int zero,
                      const void *value);  // TK_Item
