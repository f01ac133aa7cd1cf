// PEM algorithm names ("DES-CBC", "RSA-MD5", ...) and DER
// AlgorithmIdentifiers as AI types: each parses its form, stores the
// parameters under the AI that builds the method object, and writes its form
// back from those parameters on request.
#include "crypto/asn1/tk_ber.h"
#include "crypto/asn1/tk_der.h"
#include "crypto/core/tk_method_internal.h"

// Indexed by the effective key length in bits, it gives the version number written in RC2
// parameters: index 40 holds 0xa0, so 40 bits travel as version 160. The encoders index it
// directly and must refuse 256 and above first; the decoders go the other way through
// BitsForVersion.
const unsigned char TK_RC2VersionTable[256] = {
    0xbd, 0x56, 0xea, 0xf2, 0xa2, 0xf1, 0xac, 0x2a, 0xb0, 0x93, 0xd1, 0x9c, 0x1b, 0x33, 0xfd, 0xd0,
    0x30, 0x04, 0xb6, 0xdc, 0x7d, 0xdf, 0x32, 0x4b, 0xf7, 0xcb, 0x45, 0x9b, 0x31, 0xbb, 0x21, 0x5a,
    0x41, 0x9f, 0xe1, 0xd9, 0x4a, 0x4d, 0x9e, 0xda, 0xa0, 0x68, 0x2c, 0xc3, 0x27, 0x5f, 0x80, 0x36,
    0x3e, 0xee, 0xfb, 0x95, 0x1a, 0xfe, 0xce, 0xa8, 0x34, 0xa9, 0x13, 0xf0, 0xa6, 0x3f, 0xd8, 0x0c,
    0x78, 0x24, 0xaf, 0x23, 0x52, 0xc1, 0x67, 0x17, 0xf5, 0x66, 0x90, 0xe7, 0xe8, 0x07, 0xb8, 0x60,
    0x48, 0xe6, 0x1e, 0x53, 0xf3, 0x92, 0xa4, 0x72, 0x8c, 0x08, 0x15, 0x6e, 0x86, 0x00, 0x84, 0xfa,
    0xf4, 0x7f, 0x8a, 0x42, 0x19, 0xf6, 0xdb, 0xcd, 0x14, 0x8d, 0x50, 0x12, 0xba, 0x3c, 0x06, 0x4e,
    0xec, 0xb3, 0x35, 0x11, 0xa1, 0x88, 0x8e, 0x2b, 0x94, 0x99, 0xb7, 0x71, 0x74, 0xd3, 0xe4, 0xbf,
    0x3a, 0xde, 0x96, 0x0e, 0xbc, 0x0a, 0xed, 0x77, 0xfc, 0x37, 0x6b, 0x03, 0x79, 0x89, 0x62, 0xc6,
    0xd7, 0xc0, 0xd2, 0x7c, 0x6a, 0x8b, 0x22, 0xa3, 0x5b, 0x05, 0x5d, 0x02, 0x75, 0xd5, 0x61, 0xe3,
    0x18, 0x8f, 0x55, 0x51, 0xad, 0x1f, 0x0b, 0x5e, 0x85, 0xe5, 0xc2, 0x57, 0x63, 0xca, 0x3d, 0x6c,
    0xb4, 0xc5, 0xcc, 0x70, 0xb2, 0x91, 0x59, 0x0d, 0x47, 0x20, 0xc8, 0x4f, 0x58, 0xe0, 0x01, 0xe2,
    0x16, 0x38, 0xc4, 0x6f, 0x3b, 0x0f, 0x65, 0x46, 0xbe, 0x7e, 0x2d, 0x7b, 0x82, 0xf9, 0x40, 0xb5,
    0x1d, 0x73, 0xf8, 0xeb, 0x26, 0xc7, 0x87, 0x97, 0x25, 0x54, 0xb1, 0x28, 0xaa, 0x98, 0x9d, 0xa5,
    0x64, 0x6d, 0x7a, 0xd4, 0x10, 0x81, 0x44, 0xef, 0x49, 0xd6, 0xae, 0x2e, 0xdd, 0x76, 0x5c, 0x2f,
    0xa7, 0x1c, 0xc9, 0x09, 0x69, 0x9a, 0x83, 0xcf, 0x29, 0x39, 0xb9, 0xe9, 0x4c, 0xff, 0x43, 0xab,
};

namespace {

// Inverts the table by a linear search and gives the index of the first match. A version over 255
// cannot equal a byte entry, so it ends in TK_AE_ENCODING with *bits left as it was.
int BitsForVersion(unsigned version, unsigned *bits) {
    for (unsigned i = 0; i < 256; i++) {
        if (TK_RC2VersionTable[i] == version) {
            *bits = i;
            return 0;
        }
    }
    return TK_AE_ENCODING;
}

// Null means either no entry for d or an entry whose value is null. Forms without parameters
// therefore call TK_FindAlgorithmInfo themselves and test the entry instead.
void *Stored(TK_AlgorithmObject *object, const TK_AIDescriptor *d) {
    TK_InfoEntry *e = TK_FindAlgorithmInfo(object, d);
    return e ? e->value : nullptr;
}

// Hands decoded parameters to the AI that does the work. The encoders later look them up under the
// same target descriptor, so both directions of a form depend on one target.
int SetTarget(const TK_AIDescriptor *target, TK_AlgorithmObject *object, const void *params) {
    return target->handlers->SetParams(target, object, params);
}

// ---- DER parameter codecs ----

struct OidAI;
// One parameter syntax in both directions, shared by several identifiers. A codec sees the
// parameters alone; OidSetParams and OidGetParams deal with the OID and the outer SEQUENCE. Encode
// answers TK_AE_AI_FORM when the object holds nothing under d->target.
struct BerCodec {
    int (*Decode)(const OidAI *d, TK_AlgorithmObject *object, const TK_Item *params);
    // *params gets the parameters' DER in a new TK_Alloc block (freed by the caller).
    int (*Encode)(const OidAI *d, TK_Item *params, TK_AlgorithmObject *object);
};

struct OidAI {
    // Must stay the first member: the handlers get the address of base as a const void * and cast
    // it back to OidAI.
    TK_AIDescriptor base;
    // Contents octets of the OBJECT IDENTIFIER, without tag and length, as they are compared with
    // the decoded item.
    const unsigned char *oid;
    unsigned int oid_len;
    const BerCodec *codec;
    const TK_AIDescriptor *target;
};

int NullDecode(const OidAI *d, TK_AlgorithmObject *object, const TK_Item *params) {
    // Absent parameters arrive with null data and are refused like a wrong type; just the two
    // bytes 05 00 pass.
    if (!params->data || params->len != 2 || params->data[0] != 0x05 || params->data[1] != 0)
        return TK_AE_ENCODING;
    return SetTarget(d->target, object, nullptr);
}
int NullEncode(const OidAI *d, TK_Item *params, TK_AlgorithmObject *object) {
    // The presence of the target's entry is what counts here, as there is no value to write.
    if (!TK_FindAlgorithmInfo(object, d->target)) return TK_AE_AI_FORM;
    return TK_BERWrap(params, nullptr, 0, 0x05);
}

int IVDecode(const OidAI *d, TK_AlgorithmObject *object, const TK_Item *params) {
    TK_Item iv;
    // The target receives a bare pointer without a length, so the length has to be settled here. A
    // 6-byte IV ends in TK_AE_ENCODING.
    if (TK_BERCheckTag(&iv, 0x04, params) || iv.len != 8) return TK_AE_ENCODING;
    return SetTarget(d->target, object, iv.data);
}
int IVEncode(const OidAI *d, TK_Item *params, TK_AlgorithmObject *object) {
    const unsigned char *iv = static_cast<const unsigned char *>(Stored(object, d->target));
    if (!iv) return TK_AE_AI_FORM;
    return TK_BERWrap(params, iv, 8, 0x04);
}

// SEQUENCE of version and IV. The last column is the slot in the targets or values array; slot 0
// belongs to the SEQUENCE itself and is passed as null.
const TK_ASN1Entry kRC2Params[] = {
    {0x30, nullptr, nullptr, 0},
    {0x02, TK_BERGetShort, TK_DERPutShort, 1},
    {0x04, TK_BERGetContents, TK_DERPutContents, 2},
    {TK_ASN1_END, nullptr, nullptr, 0},
};

// Accepts two syntaxes, told apart by the first tag byte: a bare OCTET STRING holding the IV,
// which implies 32 effective bits, or the SEQUENCE of kRC2Params, whose version is turned into
// bits. An IV of another length than 8 is refused in both.
int RC2Decode(const OidAI *d, TK_AlgorithmObject *object, const TK_Item *params) {
    TK_RC2Params p = {32, nullptr};
    TK_Item iv;
    if (params->data && params->len && params->data[0] == 0x04) {
        if (TK_BERCheckTag(&iv, 0x04, params) || iv.len != 8) return TK_AE_ENCODING;
    } else {
        uint16_t version = 0;
        void *targets[3] = {nullptr, &version, &iv};
        unsigned used;
        // The order of the tests matters: iv has no initial value, so its length may be read only
        // after the decode succeeded. Comparing used with the full length refuses bytes after the
        // SEQUENCE.
        if (!params->data || TK_BERDecode(&used, kRC2Params, targets, params->data, params->len) ||
            used != params->len || iv.len != 8 || BitsForVersion(version, &p.effective_bits))
            return TK_AE_ENCODING;
    }
    p.iv = iv.data;
    // p lives on this stack frame and p.iv points into the encoding being decoded, so p is valid
    // only during this call.
    return SetTarget(d->target, object, &p);
}

// Shared by the DER form and the PEM text, which is the base64 of the same bytes. It mirrors
// RC2Decode: 32 bits become the bare IV, and other lengths the SEQUENCE, where 40 bits and an IV
// of 1 to 8 give 30 0e 02 02 00 a0 04 08 01 ... 08.
int RC2EncodeParams(const TK_RC2Params *p, TK_Item *params) {
    if (p->effective_bits == 32) return TK_BERWrap(params, p->iv, 8, 0x04);
    // Guards the table index in the next step; 256 is already one past the end.
    if (p->effective_bits >= 256) return TK_AE_PARAMETER;
    uint16_t version = TK_RC2VersionTable[p->effective_bits];
    TK_Item iv = {const_cast<unsigned char *>(p->iv), 8};
    void *values[3] = {nullptr, &version, &iv};
    return TK_DEREncode(params, kRC2Params, values);
}

int RC2Encode(const OidAI *d, TK_Item *params, TK_AlgorithmObject *object) {
    const TK_RC2Params *p = static_cast<const TK_RC2Params *>(Stored(object, d->target));
    if (!p) return TK_AE_AI_FORM;
    return RC2EncodeParams(p, params);
}

// SEQUENCE of an optional version, the salt and the iteration count. A null in values slot 1
// leaves the version out when encoding.
const TK_ASN1Entry kPBEParams[] = {
    {0x30, nullptr, nullptr, 0},
    {0x102, TK_BERGetShort, TK_DERPutShort, 1},
    {0x04, TK_BERGetContents, TK_DERPutContents, 2},
    {0x02, TK_BERGetLong, TK_DERPutLong, 3},
    {TK_ASN1_END, nullptr, nullptr, 0},
};

// Common parser of the PBE codecs. It reports whether a version was written and leaves it to the
// caller to refuse or translate it. On success salt points into params and is 8 bytes long.
int DecodePBE(const TK_Item *params, bool *has_version, uint16_t *version, TK_Item *salt,
              uint32_t *count) {
    *version = 0xffff;
    uint16_t v = 0xffff;
    void *targets[4] = {nullptr, &v, salt, count};
    unsigned used;
    if (!params->data || TK_BERDecode(&used, kPBEParams, targets, params->data, params->len) ||
        used != params->len || salt->len != 8)
        return TK_AE_ENCODING;
    // The version INTEGER is optional: see whether one came before the salt.
    TK_Item contents;
    unsigned total, tag, extra;
    // The decode above has accepted the outer SEQUENCE, so this just opens it to look at the first
    // member's tag. 30 11 02 01 00 04 08 ... shows 02, a version; 30 0e 04 08 ... shows 04, the
    // salt. The tag decides rather than v, because 0xffff is itself a possible uint16_t value.
    TK_BERParseTagLength(&total, &tag, &extra, &contents, params->data, params->len);
    *has_version = contents.len && contents.data[0] == 0x02;
    *version = v;
    return 0;
}

int PBEDESDecode(const OidAI *d, TK_AlgorithmObject *object, const TK_Item *params) {
    bool has_version;
    uint16_t version;
    TK_Item salt;
    uint32_t count = 0;
    // DES has no variable key length, so a version makes the parameters malformed. has_version is
    // set only on success, which the short-circuit respects.
    if (DecodePBE(params, &has_version, &version, &salt, &count) || has_version)
        return TK_AE_ENCODING;
    TK_PBEParams p = {salt.data, count};
    return SetTarget(d->target, object, &p);
}
int PBEDESEncode(const OidAI *d, TK_Item *params, TK_AlgorithmObject *object) {
    const TK_PBEParams *p = static_cast<const TK_PBEParams *>(Stored(object, d->target));
    if (!p) return TK_AE_AI_FORM;
    TK_Item salt = {const_cast<unsigned char *>(p->salt), 8};
    uint32_t count = p->iterations;
    // Slot 1 stays null, so no version is written and PBEDESDecode accepts the result.
    void *values[4] = {nullptr, nullptr, &salt, &count};
    return TK_DEREncode(params, kPBEParams, values);
}

int PBERC2Decode(const OidAI *d, TK_AlgorithmObject *object, const TK_Item *params) {
    bool has_version;
    uint16_t version;
    TK_Item salt;
    uint32_t count = 0;
    if (DecodePBE(params, &has_version, &version, &salt, &count)) return TK_AE_ENCODING;
    // 32 bits stand unless a version says otherwise; BitsForVersion then overwrites the field or
    // fails the whole decode.
    TK_PBERC2Params p = {32, salt.data, count};
    if (has_version && BitsForVersion(version, &p.effective_bits)) return TK_AE_ENCODING;
    return SetTarget(d->target, object, &p);
}
int PBERC2Encode(const OidAI *d, TK_Item *params, TK_AlgorithmObject *object) {
    const TK_PBERC2Params *p = static_cast<const TK_PBERC2Params *>(Stored(object, d->target));
    if (!p) return TK_AE_AI_FORM;
    // Must come before the table lookup, which has 256 entries.
    if (p->effective_bits >= 256) return TK_AE_PARAMETER;
    uint16_t version = TK_RC2VersionTable[p->effective_bits];
    TK_Item salt = {const_cast<unsigned char *>(p->salt), 8};
    uint32_t count = p->iterations;
    // 32 bits is what PBERC2Decode assumes without a version, so the version is left out for that
    // value alone.
    void *values[4] = {nullptr, p->effective_bits == 32 ? nullptr : &version, &salt, &count};
    return TK_DEREncode(params, kPBEParams, values);
}

const BerCodec kNullCodec = {NullDecode, NullEncode};
const BerCodec kIVCodec = {IVDecode, IVEncode};
const BerCodec kRC2Codec = {RC2Decode, RC2Encode};
const BerCodec kPBEDESCodec = {PBEDESDecode, PBEDESEncode};
const BerCodec kPBERC2Codec = {PBERC2Decode, PBERC2Encode};

// The parameters entry has no handlers: its slot holds a TK_Item spanning a complete element, tag
// included, which the codec then parses or has already built.
const TK_ASN1Entry kAlgorithmID[] = {
    {0x30, nullptr, nullptr, 0},
    {0x06, TK_BERGetContents, TK_DERPutContents, 1},
    {0x11d, nullptr, nullptr, 2},
    {TK_ASN1_END, nullptr, nullptr, 0},
};

// Splits the identifier into OID and parameters, checks the OID and lets the codec decode the
// rest. The two errors differ on purpose: TK_AE_ENCODING for bytes that do not parse or do not end
// with the SEQUENCE, TK_AE_AI_FORM for a well-formed identifier of another algorithm.
int OidSetParams(const void *descriptor, TK_AlgorithmObject *object, const void *params) {
    const OidAI *d = static_cast<const OidAI *>(descriptor);
    const TK_Item *span = static_cast<const TK_Item *>(params);
    // Starting empty matters for parameters: when the identifier has none, data stays null, and
    // the codecs test for that.
    TK_Item oid = {}, parameters = {};
    void *targets[3] = {nullptr, &oid, &parameters};
    unsigned used;
    if (!span || !span->data || TK_BERDecode(&used, kAlgorithmID, targets, span->data, span->len) ||
        used != span->len)
        return TK_AE_ENCODING;
    if (oid.len != d->oid_len || TK_MemCompare(oid.data, d->oid, oid.len) != 0)
        return TK_AE_AI_FORM;
    return d->codec->Decode(d, object, &parameters);
}

TK_MethodObject *OidCreate(const void *descriptor, TK_AlgorithmObject *object) {
    const TK_AIDescriptor *target = static_cast<const OidAI *>(descriptor)->target;
    // The target's handler is given its own descriptor, since it knows nothing of OidAI.
    return target->handlers->CreateMethodObject(target, object);
}

// Rebuilds the identifier from what is stored under the target: the codec writes the parameters,
// the template wraps them with the OID, and the result is a TK_Item kept in the object's owned
// memory. The caller must not free it.
int OidGetParams(const void *descriptor, void **result, TK_AlgorithmObject *object) {
    const OidAI *d = static_cast<const OidAI *>(descriptor);
    TK_Item parameters = {};
    int status = d->codec->Encode(d, &parameters, object);
    if (status) return status;
    TK_Item oid = {const_cast<unsigned char *>(d->oid), d->oid_len};
    void *values[3] = {nullptr, &oid, &parameters};
    TK_Item der = {};
    status = TK_DEREncode(&der, kAlgorithmID, values);
    // Released before status is looked at, so the success and failure paths both drop the block;
    // der is a separate encoding by now.
    TK_Free(parameters.data);
    if (status) return status;
    void *record = nullptr;
    // The object takes over the bytes before the TK_Item is copied, as the copied record carries
    // their pointer.
    if ((status = TK_OwnedAdopt(&object->owned, reinterpret_cast<void **>(&der.data), der.len)))
        return status;
    if ((status = TK_OwnedAddCopy(&object->owned, &record, &der, sizeof der))) return status;
    *result = record;
    return 0;
}

const TK_AIHandlers kOidHandlers = {OidSetParams, OidCreate, OidGetParams};

// ---- PEM names ----

struct NamedAI;
// Counterpart of BerCodec for the text after a PEM name. Decode gets text at a comma or at the
// terminator, as NamedSetParams checked, and wants the comma included; Encode likewise writes its
// leading comma but no terminator.
struct TextCodec {
    int (*Decode)(const NamedAI *d, TK_AlgorithmObject *object, const char *text);
    // *text gets a new TK_Alloc block (null for no text), freed by the caller.
    int (*Encode)(const NamedAI *d, char **text, unsigned *len, TK_AlgorithmObject *object);
};

struct NamedAI {
    // First member for the same reason as in OidAI: the handlers cast the descriptor's address
    // back to NamedAI.
    TK_AIDescriptor base;
    const char *name;
    const TextCodec *codec;
    const TK_AIDescriptor *target;
};

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Upper case only; a lower case digit gives -1, which makes DESTextDecode refuse the text.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int DESTextDecode(const NamedAI *d, TK_AlgorithmObject *object, const char *text) {
    if (*text != ',') return TK_AE_ENCODING;
    text++;
    // One place more than a full IV needs. A 17th digit is stored and then fails the count check;
    // an 18th is refused before it could be written past the array.
    int digits[17];
    unsigned count = 0;
    for (; *text && *text != ','; text++) {
        if (Blank(*text)) continue;
        int v = HexValue(*text);
        if (v < 0 || count >= 17) return TK_AE_ENCODING;
        digits[count++] = v;
    }
    if (count != 15 && count != 16) return TK_AE_ENCODING;
    unsigned char iv[8];
    unsigned shift = 16 - count;  // an odd count reads as if a 0 came first
    for (unsigned i = 0; i < 16; i++) {
        // With 15 digits shift is 1: for 123456789ABCDEF, i = 0 yields 0 and i = 1 yields
        // digits[0] = 1, so iv[0] is 0x01 and iv[7] is 0xef. With 16 digits shift is 0 and the
        // digits map straight through.
        int v = i < shift ? 0 : digits[i - shift];
        // The even step assigns the high half, so the odd step can OR into an array that was not
        // cleared.
        if (i % 2 == 0) iv[i / 2] = (unsigned char)(v << 4);
        else iv[i / 2] |= (unsigned char)v;
    }
    return SetTarget(d->target, object, iv);
}

int DESTextEncode(const NamedAI *d, char **text, unsigned *len, TK_AlgorithmObject *object) {
    const unsigned char *iv = static_cast<const unsigned char *>(Stored(object, d->target));
    if (!iv) return TK_AE_AI_FORM;
    // A comma and two digits for each of the 8 bytes; NamedGetParams adds the terminator.
    char *t = static_cast<char *>(TK_Alloc(17));
    if (!t) return TK_AE_MEMORY;
    static const char kHex[] = "0123456789ABCDEF";
    t[0] = ',';
    for (unsigned i = 0; i < 8; i++) {
        t[1 + 2 * i] = kHex[iv[i] >> 4];
        t[2 + 2 * i] = kHex[iv[i] & 15];
    }
    *text = t;
    *len = 17;
    return 0;
}

// Runs the base64 method over data in one go into a new block.
int Base64Run(bool encode, const unsigned char *in, unsigned in_len, unsigned char **out,
              unsigned *out_len) {
    TK_AlgorithmObject *b64 = nullptr;
    int status = TK_CreateAlgorithm(&b64);
    if (status) return status;
    // Encoding turns each started group of 3 bytes into 4 characters: 16 bytes give 18 / 3 * 4 =
    // 24. Decoding never yields more bytes than characters. The 4 bytes added at the allocation
    // are extra room, and the calls below are told of them.
    unsigned cap = encode ? (in_len + 2) / 3 * 4 : in_len;
    unsigned char *buf = static_cast<unsigned char *>(TK_Alloc(cap + 4));
    unsigned n = 0, tail = 0;
    if (!buf) status = TK_AE_MEMORY;
    // From here each step runs only if the ones before it succeeded, so a failed allocation skips
    // them as well and the cleanup below is reached on one path.
    if (status == 0) status = TK_SetAlgorithmInfoFor(b64, &TK_AID_Base64, nullptr);
    if (encode) {
        if (status == 0) status = TK_EncodeInit(b64);
        if (status == 0) status = TK_EncodeUpdate(b64, buf, &n, cap + 4, in, in_len);
        // The final part goes right behind the n bytes already written, with the room reduced by
        // the same n.
        if (status == 0) status = TK_EncodeFinal(b64, buf + n, &tail, cap + 4 - n);
    } else {
        if (status == 0) status = TK_DecodeInit(b64);
        if (status == 0) status = TK_DecodeUpdate(b64, buf, &n, cap + 4, in, in_len);
        if (status == 0) status = TK_DecodeFinal(b64, buf + n, &tail, cap + 4 - n);
    }
    TK_DestroyAlgorithm(&b64);
    if (status) {
        // Partial output is wiped before the block is released; out and out_len are left alone on
        // failure.
        if (buf) TK_MemSet(buf, 0, cap + 4);
        TK_Free(buf);
        return status;
    }
    *out = buf;
    *out_len = n + tail;
    return 0;
}

// The text after the comma is base64 of the same DER that the identifier carries, so RC2Decode
// does the parsing.
int RC2TextDecode(const NamedAI *d, TK_AlgorithmObject *object, const char *text) {
    if (*text != ',') return TK_AE_ENCODING;
    text++;
    unsigned char *der = nullptr;
    unsigned len = 0;
    int status = Base64Run(false, reinterpret_cast<const unsigned char *>(text), TK_StrLength(text),
                           &der, &len);
    if (status) return status;
    // RC2Decode expects an OidAI but reads only its target, so a temporary one with no OID is
    // enough to direct the parameters to this form's target.
    OidAI shim = {{&kOidHandlers}, nullptr, 0, &kRC2Codec, d->target};
    TK_Item params = {der, len};
    status = RC2Decode(&shim, object, &params);
    // Must wait until RC2Decode has returned, because the IV it passes on points into this block.
    TK_Free(der);
    return status;
}

int RC2TextEncode(const NamedAI *d, char **text, unsigned *len, TK_AlgorithmObject *object) {
    const TK_RC2Params *p = static_cast<const TK_RC2Params *>(Stored(object, d->target));
    if (!p) return TK_AE_AI_FORM;
    TK_Item params = {};
    int status = RC2EncodeParams(p, &params);
    if (status) return status;
    unsigned char *b64 = nullptr;
    unsigned n = 0;
    status = Base64Run(true, params.data, params.len, &b64, &n);
    TK_Free(params.data);
    if (status) return status;
    // One character more than the base64, for the leading comma; the binary parameters are already
    // released.
    char *t = static_cast<char *>(TK_Alloc(n + 1));
    if (!t) {
        TK_Free(b64);
        return TK_AE_MEMORY;
    }
    t[0] = ',';
    TK_MemCopy(t + 1, b64, n);
    TK_Free(b64);
    *text = t;
    *len = n + 1;
    return 0;
}

int EmptyTextDecode(const NamedAI *d, TK_AlgorithmObject *object, const char *text) {
    // NamedSetParams also lets a comma through, so "RSA-MD5,x" gets here and ends in
    // TK_AE_ENCODING.
    if (*text) return TK_AE_ENCODING;
    return SetTarget(d->target, object, nullptr);
}
int EmptyTextEncode(const NamedAI *d, char **text, unsigned *len, TK_AlgorithmObject *object) {
    // Succeeds with null text when the target is set, which tells NamedGetParams that the name
    // alone is the whole form.
    if (!TK_FindAlgorithmInfo(object, d->target)) return TK_AE_AI_FORM;
    *text = nullptr;
    *len = 0;
    return 0;
}

const TextCodec kDESText = {DESTextDecode, DESTextEncode};
const TextCodec kRC2Text = {RC2TextDecode, RC2TextEncode};
const TextCodec kEmptyText = {EmptyTextDecode, EmptyTextEncode};

// Matches the name and passes the rest to the codec. A null or differing name gives TK_AE_AI_FORM,
// while faults behind the name are left to the codec, which reports TK_AE_ENCODING for malformed
// text.
int NamedSetParams(const void *descriptor, TK_AlgorithmObject *object, const void *params) {
    const NamedAI *d = static_cast<const NamedAI *>(descriptor);
    const char *text = static_cast<const char *>(params);
    if (!text) return TK_AE_AI_FORM;
    // The name, with blanks and tabs in the text skipped.
    for (const char *n = d->name; *n; n++) {
        while (Blank(*text)) text++;
        // Also catches a text that ends too early, since its terminator differs from the name's
        // next character.
        if (*text != *n) return TK_AE_AI_FORM;
        text++;
    }
    while (Blank(*text)) text++;
    // Keeps a name from matching a longer one: "DES-CBCX" stops at X, and "RSA-MD5" offered to the
    // form named "RSA" stops at the dash.
    if (*text && *text != ',') return TK_AE_AI_FORM;
    return d->codec->Decode(d, object, text);
}

TK_MethodObject *NamedCreate(const void *descriptor, TK_AlgorithmObject *object) {
    const TK_AIDescriptor *target = static_cast<const NamedAI *>(descriptor)->target;
    return target->handlers->CreateMethodObject(target, object);
}

// Joins the name and the codec's text in the object's owned memory. Without text the result is the
// static name itself, so the caller must neither change nor free what it gets.
int NamedGetParams(const void *descriptor, void **result, TK_AlgorithmObject *object) {
    const NamedAI *d = static_cast<const NamedAI *>(descriptor);
    char *params = nullptr;
    unsigned len = 0;
    int status = d->codec->Encode(d, &params, &len, object);
    if (status) return status;
    if (!params) {
        *result = const_cast<char *>(d->name);
        return 0;
    }
    unsigned name_len = TK_StrLength(d->name);
    void *block = nullptr;
    // Room for the name, the text and the terminator: "DES-CBC" with its IV takes 7 + 17 + 1 = 25
    // bytes.
    status = TK_OwnedAddNew(&object->owned, &block, name_len + len + 1);
    if (status == 0) {
        char *t = static_cast<char *>(block);
        TK_MemCopy(t, d->name, name_len);
        TK_MemCopy(t + name_len, params, len);
        t[name_len + len] = 0;
        *result = t;
    }
    // The codec's block was copied or the allocation failed; it is no longer needed in either
    // case.
    TK_Free(params);
    return status;
}

const TK_AIHandlers kNamedHandlers = {NamedSetParams, NamedCreate, NamedGetParams};

const unsigned char kDesCBC[] = {0x2b, 0x0e, 0x03, 0x02, 0x07};
const unsigned char kRC2CBC[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x03, 0x02};
const unsigned char kMD2[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x02};
const unsigned char kMD5[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05};
const unsigned char kMD2WithRSA[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x02};
const unsigned char kMD5WithRSA[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x04};
const unsigned char kRSAEncryption[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
const unsigned char kPBEMD2DES[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x01};
const unsigned char kPBEMD5DES[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x03};
const unsigned char kPBEMD2RC2[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x04};
const unsigned char kPBEMD5RC2[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x06};

// Fills the oid and oid_len fields together. It needs the array itself, as sizeof on a pointer
// would give the wrong length.
#define OID(bytes) bytes, sizeof bytes
const OidAI kDES_CBC_BER = {{&kOidHandlers}, OID(kDesCBC), &kIVCodec, &TK_AID_DES_CBCPad};
const OidAI kRC2_CBC_BER = {{&kOidHandlers}, OID(kRC2CBC), &kRC2Codec, &TK_AID_RC2_CBCPad};
const OidAI kMD2_BER = {{&kOidHandlers}, OID(kMD2), &kNullCodec, &TK_AID_MD2};
const OidAI kMD5_BER = {{&kOidHandlers}, OID(kMD5), &kNullCodec, &TK_AID_MD5};
const OidAI kMD2WithRSA_BER = {{&kOidHandlers}, OID(kMD2WithRSA), &kNullCodec, &TK_AID_MD2WithRSA};
const OidAI kMD5WithRSA_BER = {{&kOidHandlers}, OID(kMD5WithRSA), &kNullCodec, &TK_AID_MD5WithRSA};
// The private and the public form share one OID and differ only in target, so the bytes cannot
// tell them apart and the caller chooses by the form it asks for.
const OidAI kRSAPrivate_BER = {
    {&kOidHandlers}, OID(kRSAEncryption), &kNullCodec, &TK_AID_RSAPrivatePKCS1};
const OidAI kRSAPublic_BER = {
    {&kOidHandlers}, OID(kRSAEncryption), &kNullCodec, &TK_AID_RSAPublicPKCS1};
const OidAI kPBE_MD2_DES_BER = {
    {&kOidHandlers}, OID(kPBEMD2DES), &kPBEDESCodec, &TK_AID_PBE_MD2_DES};
const OidAI kPBE_MD5_DES_BER = {
    {&kOidHandlers}, OID(kPBEMD5DES), &kPBEDESCodec, &TK_AID_PBE_MD5_DES};
const OidAI kPBE_MD2_RC2_BER = {
    {&kOidHandlers}, OID(kPBEMD2RC2), &kPBERC2Codec, &TK_AID_PBE_MD2_RC2};
const OidAI kPBE_MD5_RC2_BER = {
    {&kOidHandlers}, OID(kPBEMD5RC2), &kPBERC2Codec, &TK_AID_PBE_MD5_RC2};
#undef OID

// The PEM forms use the same targets as the DER forms above. That is what lets an object set
// through one of them be read back through the other.
const NamedAI kDES_CBC_PEM = {{&kNamedHandlers}, "DES-CBC", &kDESText, &TK_AID_DES_CBCPad};
const NamedAI kRC2_CBC_PEM = {{&kNamedHandlers}, "RC2-CBC", &kRC2Text, &TK_AID_RC2_CBCPad};
const NamedAI kRSA_MD2_PEM = {{&kNamedHandlers}, "RSA-MD2", &kEmptyText, &TK_AID_MD2};
const NamedAI kRSA_MD5_PEM = {{&kNamedHandlers}, "RSA-MD5", &kEmptyText, &TK_AID_MD5};
// As with the shared OID, "RSA" names both key kinds and only the chosen form decides which target
// is set.
const NamedAI kRSAPrivate_PEM = {{&kNamedHandlers}, "RSA", &kEmptyText, &TK_AID_RSAPrivatePKCS1};
const NamedAI kRSAPublic_PEM = {{&kNamedHandlers}, "RSA", &kEmptyText, &TK_AID_RSAPublicPKCS1};

}  // namespace

// Defines the public function of each form, which gives out the address of base. The comma
// operator comes after the assignment, so the function stores the descriptor and returns 0.
#define TK_AI_FORM(name) \
    int TK_AI_##name(const TK_AIDescriptor **d) { return *d = &k##name.base, 0; }
TK_AI_FORM(DES_CBC_BER)
TK_AI_FORM(RC2_CBC_BER)
TK_AI_FORM(MD2_BER)
TK_AI_FORM(MD5_BER)
TK_AI_FORM(MD2WithRSA_BER)
TK_AI_FORM(MD5WithRSA_BER)
TK_AI_FORM(RSAPrivate_BER)
TK_AI_FORM(RSAPublic_BER)
TK_AI_FORM(PBE_MD2_DES_BER)
TK_AI_FORM(PBE_MD5_DES_BER)
TK_AI_FORM(PBE_MD2_RC2_BER)
TK_AI_FORM(PBE_MD5_RC2_BER)
TK_AI_FORM(DES_CBC_PEM)
TK_AI_FORM(RC2_CBC_PEM)
TK_AI_FORM(RSA_MD2_PEM)
TK_AI_FORM(RSA_MD5_PEM)
TK_AI_FORM(RSAPrivate_PEM)
TK_AI_FORM(RSAPublic_PEM)
#undef TK_AI_FORM
