// The plain algorithm-info types: parameter checks and copies, and the
// method object each one builds.
#include "crypto/core/tk_method_internal.h"

namespace {

// Null has two meanings here: no entry is filed under d, or the entry holds a null value, as
// SetNone leaves it. Builders that need parameters treat null as failure, while NewChooser passes
// it on.
void *Stored(TK_AlgorithmObject *object, const void *d) {
    TK_InfoEntry *e = TK_FindAlgorithmInfo(object, d);
    return e ? e->value : nullptr;
}

// Serves as GetParams for the types below. TK_GetAlgorithmInfoFor reaches it only when the object
// has no entry for the requested type, so these parameters can be read back under the type they
// were set with but are never derived from another one.
int NoForm(const void *, void **, TK_AlgorithmObject *) { return TK_AE_AI_FORM; }

// The copy goes into the object's owned memory, so its lifetime follows the object and the setters
// need no cleanup of their own when a later step fails.
int Copy(TK_AlgorithmObject *object, void **block, const void *source, unsigned len) {
    return TK_OwnedAddCopy(&object->owned, block, source, len);
}

// SetParams variants.
int SetNone(const void *d, TK_AlgorithmObject *object, const void *) {
    // Even without parameters an entry is added. It raises info_count, which is how
    // TK_SetAlgorithmInfoFor knows that the object is already bound.
    return TK_AddAlgorithmInfo(object, d, nullptr);
}

// No length comes with params, so the caller must supply at least 8 readable bytes. The stored
// value is the copied IV itself, not a record around it.
int SetIV(const void *d, TK_AlgorithmObject *object, const void *params) {
    if (!params) return TK_AE_PARAMETER;
    void *iv = nullptr;
    int status = Copy(object, &iv, params, 8);
    return status ? status : TK_AddAlgorithmInfo(object, d, iv);
}

// A parameter record whose `field` names 8 bytes (an IV or a salt): the
// record and those bytes are copied, and the copy points at its own bytes.
template <typename Params, const unsigned char *Params::*field>
int SetRecordWith8(const void *d, TK_AlgorithmObject *object, const void *params) {
    const Params *p = static_cast<const Params *>(params);
    if (!p || !(p->*field)) return TK_AE_PARAMETER;
    void *record = nullptr;
    void *bytes = nullptr;
    int status = Copy(object, &record, p, sizeof *p);
    // The first copy is shallow and its field still points at the caller's bytes. A failure here
    // returns before any info entry is added, so that half-finished record cannot be found by a
    // lookup.
    if (status == 0) status = Copy(object, &bytes, p->*field, 8);
    if (status) return status;
    // Redirects the copied record to the object's own 8 bytes. Without this the stored parameters
    // would dangle once the caller released its buffer.
    static_cast<Params *>(record)->*field = static_cast<unsigned char *>(bytes);
    return TK_AddAlgorithmInfo(object, d, record);
}

constexpr auto SetRC2 = SetRecordWith8<TK_RC2Params, &TK_RC2Params::iv>;
constexpr auto SetPBE = SetRecordWith8<TK_PBEParams, &TK_PBEParams::salt>;
// Needs its own instance because TK_PBERC2Params is a different layout from TK_PBEParams: both the
// size copied and the offset of salt change with the record type.
constexpr auto SetPBERC2 = SetRecordWith8<TK_PBERC2Params, &TK_PBERC2Params::salt>;

int SetMACLength(const void *d, TK_AlgorithmObject *object, const void *params) {
    // The null test must come first, since the second test reads the value. Lengths 0 and 1 are
    // refused and 2 is the smallest accepted; no upper limit is applied at this point.
    if (!params || *static_cast<const uint32_t *>(params) < 2) return TK_AE_PARAMETER;
    void *copy = nullptr;
    int status = Copy(object, &copy, params, sizeof(uint32_t));
    return status ? status : TK_AddAlgorithmInfo(object, d, copy);
}

int SetRC4WithMAC(const void *d, TK_AlgorithmObject *object, const void *params) {
    const TK_RC4WithMACParams *p = static_cast<const TK_RC4WithMACParams *>(params);
    // Both ends of the range are inclusive: 2 and 16 pass, 1 and 17 are refused.
    if (!p || p->mac_length < 2 || p->mac_length > 16) return TK_AE_PARAMETER;
    void *record = nullptr;
    void *salt = nullptr;
    int status = Copy(object, &record, p, sizeof *p);
    // The salt is optional. A null pointer or a zero length skips the copy and leaves the local
    // salt null, which is not an error.
    if (status == 0 && p->salt && p->salt_len) status = Copy(object, &salt, p->salt, p->salt_len);
    if (status) return status;
    TK_RC4WithMACParams *r = static_cast<TK_RC4WithMACParams *>(record);
    r->salt = static_cast<unsigned char *>(salt);
    // Keeps pointer and length in agreement. A caller's record with a null salt and salt_len 5 is
    // stored as null and 0, so later readers never see a length without bytes behind it.
    if (!salt) r->salt_len = 0;
    return TK_AddAlgorithmInfo(object, d, record);
}

int SetKeyGen(const void *d, TK_AlgorithmObject *object, const void *params) {
    if (!params) return TK_AE_PARAMETER;
    void *record = nullptr;
    int status = Copy(object, &record, params, sizeof(TK_RSAKeyGenParams));
    if (status) return status;
    TK_RSAKeyGenParams *r = static_cast<TK_RSAKeyGenParams *>(record);
    // Works on the copied record, so the caller's item is left untouched. TK_CopyInteger replaces
    // the borrowed data pointer with an owned copy and drops leading zero bytes; the remaining
    // fields stay as the flat copy made them.
    if ((status = TK_CopyInteger(&object->owned, &r->public_exponent))) return status;
    return TK_AddAlgorithmInfo(object, d, record);
}

// A flat copy of the record is enough here: no field is followed, replaced or range-checked before
// it is stored.
int SetDHParamGen(const void *d, TK_AlgorithmObject *object, const void *params) {
    if (!params) return TK_AE_PARAMETER;
    void *record = nullptr;
    int status = Copy(object, &record, params, sizeof(TK_DHParamGenParams));
    return status ? status : TK_AddAlgorithmInfo(object, d, record);
}

// Counts the significant bits of a big-endian integer, ignoring leading zero bytes. An empty or
// all-zero item gives 0.
unsigned BitLength(const TK_Item &item) {
    // The builtin counts zeros in a 32-bit word, so a byte always has 24 extra, which the + 24
    // gives back. For the bytes 00 05 FF the loop stops at i = 1: (3 - 1) * 8 - 29 + 24 = 11, the
    // bit length of 0x5FF.
    for (unsigned i = 0; i < item.len; i++)
        if (item.data[i]) return (item.len - i) * 8 - (unsigned)__builtin_clz(item.data[i]) + 24;
    return 0;
}

int SetDHKeyAgree(const void *d, TK_AlgorithmObject *object, const void *params) {
    if (!params) return TK_AE_PARAMETER;
    void *record = nullptr;
    int status = Copy(object, &record, params, sizeof(TK_DHKeyAgreeParams));
    if (status) return status;
    TK_DHKeyAgreeParams *r = static_cast<TK_DHKeyAgreeParams *>(record);
    // Both integers must be owned before the record is filed. The || chain stops at the first
    // failure and leaves its code in status.
    if ((status = TK_CopyInteger(&object->owned, &r->prime)) ||
        (status = TK_CopyInteger(&object->owned, &r->base)))
        return status;
    // The private value must be strictly shorter than the prime: with an 11-bit prime, 10 private
    // bits pass and 11 are refused. A zero prime has length 0, so any private_bits value fails.
    if (r->private_bits >= BitLength(r->prime)) return TK_AE_ENCODING;
    return TK_AddAlgorithmInfo(object, d, record);
}

// CreateMethodObject variants.
template <int kind>
TK_MethodObject *NewChooser(const void *d, TK_AlgorithmObject *o) {
    // The kind is a template argument because the CreateMethodObject signature has no room for it.
    // The descriptor is passed along so that types sharing one handler table can still be told
    // apart. The stored value may be null for types set through SetNone.
    return TK_NewChooserMethod(kind, static_cast<const TK_AIDescriptor *>(d), Stored(o, d));
}
constexpr auto NewDigest = NewChooser<TK_MK_DIGEST>;
constexpr auto NewCipher = NewChooser<TK_MK_CIPHER>;
constexpr auto NewRandom = NewChooser<TK_MK_RANDOM>;
constexpr auto NewKeyGen = NewChooser<TK_MK_KEYGEN>;
constexpr auto NewKeyAgree = NewChooser<TK_MK_KEYAGREE>;
TK_MethodObject *NewBase64(const void *, TK_AlgorithmObject *) { return TK_NewBase64Method(); }
// Receives the whole algorithm object rather than a stored value, because SetNone leaves no
// parameters for this type. The first argument separates the private (1) from the public (0)
// variant.
TK_MethodObject *NewPKCS1Private(const void *, TK_AlgorithmObject *o) {
    return TK_NewPKCS1Method(1, o);
}
TK_MethodObject *NewPKCS1Public(const void *, TK_AlgorithmObject *o) {
    return TK_NewPKCS1Method(0, o);
}
// Takes nothing from the object. The signature method is given two descriptors: the plain digest
// type and the DER AlgorithmIdentifier type for the same digest. The two must name the same
// digest, here and in the MD5 twin.
TK_MethodObject *NewMD2WithRSA(const void *, TK_AlgorithmObject *) {
    const TK_AIDescriptor *oid;
    TK_AI_MD2_BER(&oid);
    return TK_NewSignatureMethod(&TK_AID_MD2, oid);
}
TK_MethodObject *NewMD5WithRSA(const void *, TK_AlgorithmObject *) {
    const TK_AIDescriptor *oid;
    TK_AI_MD5_BER(&oid);
    return TK_NewSignatureMethod(&TK_AID_MD5, oid);
}
TK_MethodObject *NewDESPad(const void *d, TK_AlgorithmObject *o) {
    // The IV is filed under the padded type's descriptor d, not under TK_AID_DES_CBC, so the
    // lookup must use d even though the method is built over the unpadded cipher.
    void *iv = Stored(o, d);
    return iv ? TK_NewPaddingMethod(&TK_AID_DES_CBC, iv) : nullptr;
}
TK_MethodObject *NewRC2Pad(const void *d, TK_AlgorithmObject *o) {
    void *p = Stored(o, d);
    return p ? TK_NewPaddingMethod(&TK_AID_RC2_CBC, p) : nullptr;
}
// The rc2 flag also tells which record p points to: TK_PBEParams for 0, TK_PBERC2Params for 1. As
// p is a void pointer, the compiler cannot catch a mismatch.
template <const TK_AIDescriptor *digest, int rc2>
TK_MethodObject *NewPBE(const void *d, TK_AlgorithmObject *o) {
    void *p = Stored(o, d);
    return p ? TK_NewPBEMethod(digest, rc2, p) : nullptr;
}
constexpr auto NewPBEMD2DES = NewPBE<&TK_AID_MD2, 0>;
constexpr auto NewPBEMD5DES = NewPBE<&TK_AID_MD5, 0>;
constexpr auto NewPBEMD2RC2 = NewPBE<&TK_AID_MD2, 1>;
constexpr auto NewPBEMD5RC2 = NewPBE<&TK_AID_MD5, 1>;

const TK_AIHandlers kDigestNone = {SetNone, NewDigest, NoForm};
const TK_AIHandlers kDigestMAC = {SetMACLength, NewDigest, NoForm};
const TK_AIHandlers kRandomNone = {SetNone, NewRandom, NoForm};
const TK_AIHandlers kCipherNone = {SetNone, NewCipher, NoForm};
const TK_AIHandlers kCipherIV = {SetIV, NewCipher, NoForm};
const TK_AIHandlers kCipherRC2 = {SetRC2, NewCipher, NoForm};
const TK_AIHandlers kCipherRC4MAC = {SetRC4WithMAC, NewCipher, NoForm};
const TK_AIHandlers kKeyGen = {SetKeyGen, NewKeyGen, NoForm};
const TK_AIHandlers kDHParamGen = {SetDHParamGen, NewKeyGen, NoForm};
const TK_AIHandlers kDHKeyAgree = {SetDHKeyAgree, NewKeyAgree, NoForm};
const TK_AIHandlers kBase64 = {SetNone, NewBase64, NoForm};
const TK_AIHandlers kPKCS1Private = {SetNone, NewPKCS1Private, NoForm};
const TK_AIHandlers kPKCS1Public = {SetNone, NewPKCS1Public, NoForm};
const TK_AIHandlers kMD2WithRSA = {SetNone, NewMD2WithRSA, NoForm};
const TK_AIHandlers kMD5WithRSA = {SetNone, NewMD5WithRSA, NoForm};
const TK_AIHandlers kDESPad = {SetIV, NewDESPad, NoForm};
const TK_AIHandlers kRC2Pad = {SetRC2, NewRC2Pad, NoForm};
// SetParams and CreateMethodObject must agree on the stored record. SetPBE goes with the DES
// builders and SetPBERC2 with the RC2 builders; swapping them would make the method read the wrong
// layout.
const TK_AIHandlers kPBEMD2DES = {SetPBE, NewPBEMD2DES, NoForm};
const TK_AIHandlers kPBEMD5DES = {SetPBE, NewPBEMD5DES, NoForm};
const TK_AIHandlers kPBEMD2RC2 = {SetPBERC2, NewPBEMD2RC2, NoForm};
const TK_AIHandlers kPBEMD5RC2 = {SetPBERC2, NewPBEMD5RC2, NoForm};

}  // namespace

const TK_AIDescriptor TK_AID_Base64 = {&kBase64};
const TK_AIDescriptor TK_AID_MD2 = {&kDigestNone};
// Shares its handlers with TK_AID_MD2 and is still a different type, because lookups compare
// descriptor addresses and not contents.
const TK_AIDescriptor TK_AID_MD5 = {&kDigestNone};
const TK_AIDescriptor TK_AID_AltDigest = {&kDigestNone};
const TK_AIDescriptor TK_AID_KeyedMAC = {&kDigestMAC};
const TK_AIDescriptor TK_AID_MD2Random = {&kRandomNone};
const TK_AIDescriptor TK_AID_MD5Random = {&kRandomNone};
const TK_AIDescriptor TK_AID_RC4 = {&kCipherNone};
const TK_AIDescriptor TK_AID_RC4WithMAC = {&kCipherRC4MAC};
const TK_AIDescriptor TK_AID_DES_CBC = {&kCipherIV};
const TK_AIDescriptor TK_AID_DES_EDE3_CBC = {&kCipherIV};
const TK_AIDescriptor TK_AID_DESX_CBC = {&kCipherIV};
// Takes the same 8-byte IV as TK_AID_DES_CBC; the difference lies in the builder, which wraps that
// cipher in a padding method.
const TK_AIDescriptor TK_AID_DES_CBCPad = {&kDESPad};
const TK_AIDescriptor TK_AID_RC2_CBC = {&kCipherRC2};
const TK_AIDescriptor TK_AID_RC2_CBCPad = {&kRC2Pad};
const TK_AIDescriptor TK_AID_RSAPrivatePKCS1 = {&kPKCS1Private};
const TK_AIDescriptor TK_AID_RSAPublicPKCS1 = {&kPKCS1Public};
// Raw RSA uses the ordinary cipher chooser with no parameters, whereas the PKCS1 types above build
// a method object of their own.
const TK_AIDescriptor TK_AID_RSAPrivateRaw = {&kCipherNone};
const TK_AIDescriptor TK_AID_RSAPublicRaw = {&kCipherNone};
const TK_AIDescriptor TK_AID_MD2WithRSA = {&kMD2WithRSA};
const TK_AIDescriptor TK_AID_MD5WithRSA = {&kMD5WithRSA};
const TK_AIDescriptor TK_AID_RSAKeyGen = {&kKeyGen};
const TK_AIDescriptor TK_AID_DHParamGen = {&kDHParamGen};
const TK_AIDescriptor TK_AID_DHKeyAgree = {&kDHKeyAgree};
const TK_AIDescriptor TK_AID_PBE_MD2_DES = {&kPBEMD2DES};
const TK_AIDescriptor TK_AID_PBE_MD5_DES = {&kPBEMD5DES};
const TK_AIDescriptor TK_AID_PBE_MD2_RC2 = {&kPBEMD2RC2};
const TK_AIDescriptor TK_AID_PBE_MD5_RC2 = {&kPBEMD5RC2};

// The comma expression stores the descriptor first and then returns 0. That 0 matters:
// TK_SetAlgorithmInfo and TK_GetAlgorithmInfo reject a type function that answers anything else.
#define TK_AI_TYPE(name) \
    int TK_AI_##name(const TK_AIDescriptor **d) { return *d = &TK_AID_##name, 0; }
TK_AI_TYPE(Base64)
TK_AI_TYPE(MD2)
TK_AI_TYPE(MD5)
TK_AI_TYPE(AltDigest)
TK_AI_TYPE(KeyedMAC)
TK_AI_TYPE(MD2Random)
TK_AI_TYPE(MD5Random)
TK_AI_TYPE(RC4)
TK_AI_TYPE(RC4WithMAC)
TK_AI_TYPE(DES_CBC)
TK_AI_TYPE(DES_EDE3_CBC)
TK_AI_TYPE(DESX_CBC)
TK_AI_TYPE(DES_CBCPad)
TK_AI_TYPE(RC2_CBC)
TK_AI_TYPE(RC2_CBCPad)
TK_AI_TYPE(RSAPrivatePKCS1)
TK_AI_TYPE(RSAPublicPKCS1)
TK_AI_TYPE(RSAPrivateRaw)
TK_AI_TYPE(RSAPublicRaw)
TK_AI_TYPE(MD2WithRSA)
TK_AI_TYPE(MD5WithRSA)
TK_AI_TYPE(RSAKeyGen)
TK_AI_TYPE(DHParamGen)
TK_AI_TYPE(DHKeyAgree)
TK_AI_TYPE(PBE_MD2_DES)
TK_AI_TYPE(PBE_MD5_DES)
TK_AI_TYPE(PBE_MD2_RC2)
TK_AI_TYPE(PBE_MD5_RC2)
#undef TK_AI_TYPE
