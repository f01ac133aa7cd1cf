// BER from certificates and keys: decoded against templates of the shapes
// certificates use, from memory and through the stream decoders, and
// recoded to DER, which recodes to itself.
#include <cstdint>
#include <cstring>
#include <string>

#include "crypto/asn1/tk_ber.h"
#include "crypto/asn1/tk_der.h"
#include "crypto/core/tk_core.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

const TK_ASN1Entry kEnd = {TK_ASN1_END, nullptr, nullptr, 0};

// SEQUENCE { [0] EXPLICIT INTEGER OPTIONAL, INTEGER, SET OF OCTET STRING,
// BIT STRING, UTCTime, [1] EXPLICIT OCTET STRING OPTIONAL }
const TK_ASN1Entry kRecord[] = {
    {0x30, nullptr, nullptr, 0},
    {0x1a0, nullptr, nullptr, 1},
    {0x02, TK_BERGetShort, TK_DERPutShort, 2},
    {0x02, TK_BERGetUnsigned, TK_DERPutUnsigned, 3},
    {0x31, nullptr, nullptr, 4},
    {0x04, TK_BERGetContents, TK_DERPutContents, 5},
    {0x04, TK_BERGetContents, TK_DERPutContents, 6},
    kEnd,
    {0x03, TK_BERGetBitString, TK_DERPutBitString, 7},
    {0x17, TK_BERGetUTCTime, TK_DERPutUTCTime, 8},
    {0x1a1, nullptr, nullptr, 9},
    {0x04, TK_BERGetContents, TK_DERPutContents, 10},
    kEnd,
};

// SEQUENCE OF SEQUENCE OF ..., any depth.
const TK_ASN1Entry kNested[] = {{0x230, nullptr, nullptr, 0}, {0x30, nullptr, nullptr, 1}, kEnd};

// SEQUENCE { SET OF OCTET STRING, BIT STRING, BOOLEAN OPTIONAL }, for recoding.
const TK_ASN1Entry kRecode[] = {
    {0x30, nullptr, nullptr, 0}, {0x231, nullptr, nullptr, 1}, {0x04, nullptr, nullptr, 2},
    {0x03, nullptr, nullptr, 3}, {0x11d, nullptr, nullptr, 4}, kEnd,
};

// SEQUENCE { INTEGER, [0] { OCTET STRING (constructed) { pieces } } }, streamed.
int Collect(const TK_BERElement *element, void *target) {
    TK_Item item = {};
    int rc = TK_BERGetContents(element, &item);
    if (rc == 0 && item.len) {
        volatile unsigned char last = item.data[item.len - 1];
        (void)last;
    }
    (void)target;
    return rc;
}
const TK_ASN1Entry kStreamed[] = {
    {0x2030, nullptr, nullptr, 0}, {0x02, TK_BERGetShort, nullptr, 1},
    {0x21a0, nullptr, nullptr, 2}, {0x2224, nullptr, nullptr, 3},
    {0x41d, Collect, nullptr, 4},  kEnd,
};

// A stream over the input; a short read means its end.
struct InputStream {
    TK_BERStream base;
    const uint8_t *data;
    size_t left;
};

int Read(TK_BERStream *s, unsigned char *out, unsigned int *len, unsigned int room) {
    auto *in = reinterpret_cast<InputStream *>(s);
    size_t n = in->left < room ? in->left : room;
    std::memcpy(out, in->data, n);
    in->data += n;
    in->left -= n;
    *len = static_cast<unsigned>(n);
    return 0;
}

void Recode(const TK_ASN1Entry *templ, const unsigned char *data, unsigned len) {
    TK_Item der = {};
    if (TK_BERToDER(&der, templ, nullptr, data, len) != 0) return;
    TK_Item again = {};
    Check(TK_BERToDER(&again, templ, nullptr, der.data, der.len) == 0);
    Check(again.len == der.len && std::memcmp(again.data, der.data, der.len) == 0);
    TK_Free(again.data);
    TK_Free(der.data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    unsigned len = static_cast<unsigned>(size);
    uint16_t version = 0;
    TK_Item serial = {}, a = {}, b = {}, any = {};
    TK_BitString bits = {};
    TK_Time when = 0;
    void *targets[11] = {nullptr, nullptr, &version, &serial, nullptr, &a,
                         &b,      &bits,   &when,    nullptr, &any};
    unsigned used = 0;
    if (TK_BERDecode(&used, kRecord, targets, data, len) == 0) Check(used <= len);
    TK_Item span = {};
    void *nested[2] = {nullptr, &span};
    TK_BERDecode(nullptr, kNested, nested, data, len);
    unsigned total = 0;
    if (TK_BERIndefiniteLength(&total, data, len) == 0) Check(total <= len);
    unsigned tag = 0, extra = 0;
    TK_Item contents = {};
    TK_BERParseTagLength(&total, &tag, &extra, &contents, data, len);

    Recode(kRecode, data, len);
    Recode(kRecord, data, len);

    InputStream stream = {{Read}, data, size};
    void *streamed[5] = {nullptr, &version, nullptr, nullptr, nullptr};
    TK_BERDecodeLargeStream(kStreamed, streamed, &stream.base);
    stream = {{Read}, data, size};
    TK_BERDecodeStream(kRecord, targets, &stream.base);
    return 0;
}
