// The key-info types: the forms a key can be given in and asked for, the
// RSA component cache and the conversions between RSA forms and their DER
// encodings (SubjectPublicKeyInfo, PKCS #8 PrivateKeyInfo).
#include "crypto/asn1/tk_ber.h"
#include "crypto/asn1/tk_der.h"
#include "crypto/core/tk_method_internal.h"

namespace {

// This identifier is accepted on reading and is the one written in both DER forms. The one below
// it is accepted only when reading a public key.
const unsigned char kRSAEncryptionOID[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
const unsigned char kX500RSAOID[] = {0x55, 0x08, 0x01, 0x01};
const unsigned char kNull[] = {0x05, 0x00};

// Blocks made here belong to the key's owned list, so the functions below return early on errors
// without freeing what they have already added.
int Owned(TK_KeyObject *key, void **block, const void *source, unsigned len) {
    return TK_OwnedAddCopy(&key->owned, block, source, len);
}

// The record copy and its integers, leading zeros dropped, all owned by the key.
template <typename Record>
int CopyRecord(TK_KeyObject *key, Record **out, const Record *source) {
    void *block = nullptr;
    int status = Owned(key, &block, source, sizeof(Record));
    if (status) return status;
    Record *r = static_cast<Record *>(block);
    // Treats the record as a plain array of TK_Item. This holds only while Record consists of
    // TK_Item fields and nothing else; a field of another type would be taken for a pointer and
    // length.
    TK_Item *items = reinterpret_cast<TK_Item *>(r);
    // Until its turn in this loop, an item in the copy still points to the caller's bytes.
    for (unsigned i = 0; i < sizeof(Record) / sizeof(TK_Item); i++)
        if ((status = TK_CopyInteger(&key->owned, &items[i]))) return status;
    *out = r;
    return 0;
}

// RSA component cache: filled as a side effect of the full forms only.
int CacheAdd(TK_KeyObject *, const void *) { return TK_AE_METHOD_KIND; }
// The cache is neither added through its descriptor nor derived from other forms; FillCache stores
// it and Cache looks it up.
int CacheGet(void **, TK_KeyObject *) { return TK_AE_KI_FORM; }
// The address of this descriptor is what identifies the cache entry within a key.
const TK_KIDescriptor kRSACache = {CacheAdd, CacheGet};

// Null when no full form has been added to the key, so every caller checks for it.
TK_RSAComponents *Cache(TK_KeyObject *key) {
    TK_InfoEntry *e = TK_FindKeyInfo(key, &kRSACache);
    return e ? static_cast<TK_RSAComponents *>(e->value) : nullptr;
}

// A null data pointer marks a component that the added form did not supply.
bool Present(const TK_Item &item) { return item.data != nullptr; }

// Copies the record but not the integers it points to. The values must therefore already point to
// bytes owned by the key, which is why both callers pass the result of CopyRecord and not the
// caller's data.
int FillCache(TK_KeyObject *key, const TK_RSAComponents &values) {
    void *block = nullptr;
    int status = Owned(key, &block, &values, sizeof values);
    if (status) return status;
    return TK_AddKeyInfo(key, &kRSACache, block);
}

// Byte strings.
int ItemAdd(TK_KeyObject *key, const void *data) {
    const TK_Item *src = static_cast<const TK_Item *>(data);
    void *record = nullptr;
    void *bytes = nullptr;
    int status = Owned(key, &record, src, sizeof(TK_Item));
    if (status == 0) status = Owned(key, &bytes, src->data, src->len);
    if (status) return status;
    // The copied record still holds the caller's pointer; from here on it refers to the key's own
    // copy of the bytes.
    static_cast<TK_Item *>(record)->data = static_cast<unsigned char *>(bytes);
    const TK_KIDescriptor *d;
    TK_KI_Item(&d);
    return TK_AddKeyInfo(key, d, record);
}
// A byte string is not rebuilt from other forms. The fixed-length DES forms store one themselves
// when they are added.
int ItemGet(void **, TK_KeyObject *) { return TK_AE_KI_FORM; }

// A fixed-length DES key copied, and also kept as a byte string.
int AddFixed(TK_KeyObject *key, const TK_KIDescriptor *self, const unsigned char *src, unsigned len,
             bool parity) {
    void *block = nullptr;
    int status = Owned(key, &block, src, len);
    if (status) return status;
    unsigned char *k = static_cast<unsigned char *>(block);
    if (parity) {
        for (unsigned i = 0; i < len; i++) {
            // Counts the ones in the upper seven bits and sets the low bit so that the byte's
            // total is odd: 0x00 becomes 0x01, 0x03 becomes 0x02, and 0x02 stays as it is.
            unsigned ones = __builtin_popcount(k[i] & 0xfe);
            k[i] = (unsigned char)((k[i] & 0xfe) | (ones % 2 == 0 ? 1 : 0));
        }
    }
    if ((status = TK_AddKeyInfo(key, self, k))) return status;
    // Built from the key's copy after the parity step, so the byte string and the DES form hold
    // the same bytes.
    TK_Item item = {k, len};
    return ItemAdd(key, &item);
}

// Reads a fixed-length key out of the byte-string form. The result points into the key's own
// storage and is not a copy.
int GetFixed(void **data, TK_KeyObject *key, unsigned len) {
    const TK_KIDescriptor *d;
    TK_KI_Item(&d);
    void *value;
    int status = TK_GetKeyInfoFor(&value, key, d);
    // A key without a byte string simply cannot give this form, so that one status is changed;
    // other failures pass unchanged.
    if (status) return status == TK_AE_NO_KEY_INFO ? TK_AE_KI_FORM : status;
    TK_Item *item = static_cast<TK_Item *>(value);
    // The length must match exactly: 24 bytes are not offered as a DES key, nor 8 as a triple one.
    if (item->len != len) return TK_AE_KI_FORM;
    *data = item->data;
    return 0;
}

// The data carries no length, so the caller must supply at least 8 readable bytes.
int DESKeyAdd(TK_KeyObject *key, const void *data) {
    const TK_KIDescriptor *d;
    TK_KI_DESKey(&d);
    return AddFixed(key, d, static_cast<const unsigned char *>(data), 8, false);
}
int DESKeyGet(void **data, TK_KeyObject *key) { return GetFixed(data, key, 8); }

int DESParityAdd(TK_KeyObject *key, const void *data) {
    const TK_KIDescriptor *d;
    TK_KI_DESKeyParity(&d);
    return AddFixed(key, d, static_cast<const unsigned char *>(data), 8, true);
}
// Takes the key from the plain DES form and only checks its parity. A byte with an even number of
// ones, such as 0x03, makes the form unavailable; the bytes are not corrected, since that would
// alter a key already stored.
int DESParityGet(void **data, TK_KeyObject *key) {
    const TK_KIDescriptor *d;
    TK_KI_DESKey(&d);
    void *value;
    int status = TK_GetKeyInfoFor(&value, key, d);
    if (status) return status;
    const unsigned char *k = static_cast<const unsigned char *>(value);
    for (unsigned i = 0; i < 8; i++)
        if (__builtin_popcount(k[i]) % 2 == 0) return TK_AE_KI_FORM;
    *data = value;
    return 0;
}

// Takes 24 bytes, again without a length, and stores them without adjusting parity.
int EDE3Add(TK_KeyObject *key, const void *data) {
    const TK_KIDescriptor *d;
    TK_KI_DES_EDE3Key(&d);
    return AddFixed(key, d, static_cast<const unsigned char *>(data), 24, false);
}
int EDE3Get(void **data, TK_KeyObject *key) { return GetFixed(data, key, 24); }

// RSA forms.
int RSAPublicAdd(TK_KeyObject *key, const void *data) {
    // Adds nothing to the cache, which is reserved for the forms that carry the primes.
    TK_RSAPublicKey *r;
    int status = CopyRecord(key, &r, static_cast<const TK_RSAPublicKey *>(data));
    if (status) return status;
    const TK_KIDescriptor *d;
    TK_KI_RSAPublic(&d);
    return TK_AddKeyInfo(key, d, r);
}

// Builds a record by laying the chosen items side by side, so members must be listed in the field
// order of the record the caller will read. Only pointers and lengths are copied; the integers
// stay shared with the cache. The callers check that the components are present first.
int RecordFromCache(TK_KeyObject *key, void **data, const TK_Item *const *members, unsigned count) {
    void *block = nullptr;
    int status = TK_OwnedAddNew(&key->owned, &block, count * (unsigned)sizeof(TK_Item));
    if (status) return status;
    TK_Item *out = static_cast<TK_Item *>(block);
    for (unsigned i = 0; i < count; i++) out[i] = *members[i];
    *data = out;
    return 0;
}

int RSAPublicGet(void **data, TK_KeyObject *key) {
    TK_RSAComponents *c = Cache(key);
    // A cache filled by CRTAdd has no public exponent, so a key given only in that form cannot
    // yield its public half here.
    if (!c || !Present(c->modulus) || !Present(c->public_exponent)) return TK_AE_KI_FORM;
    const TK_Item *m[] = {&c->modulus, &c->public_exponent};
    return RecordFromCache(key, data, m, 2);
}

// Keeps just the modulus and private exponent; like the public form it leaves the cache alone, as
// the remaining components are not known.
int RSAPrivateAdd(TK_KeyObject *key, const void *data) {
    TK_RSAPrivateExponentKey *r;
    int status = CopyRecord(key, &r, static_cast<const TK_RSAPrivateExponentKey *>(data));
    if (status) return status;
    const TK_KIDescriptor *d;
    TK_KI_RSAPrivate(&d);
    return TK_AddKeyInfo(key, d, r);
}

int RSAPrivateGet(void **data, TK_KeyObject *key) {
    TK_RSAComponents *c = Cache(key);
    // Needs the private exponent itself, which CRTAdd does not supply and which is not computed
    // from the primes.
    if (!c || !Present(c->modulus) || !Present(c->private_exponent)) return TK_AE_KI_FORM;
    const TK_Item *m[] = {&c->modulus, &c->private_exponent};
    return RecordFromCache(key, data, m, 2);
}

int ComponentsAdd(TK_KeyObject *key, const void *data) {
    // A key whose parts do not belong together would sign and decrypt
    // wrongly without a word: it is refused as the private Init refuses it.
    int status = TK_RSACheckKeyPair(static_cast<const TK_RSAComponents *>(data));
    // The check answers in implementation codes, while the other statuses here are already
    // algorithm codes. It comes before any copy, so a refused key leaves nothing stored.
    if (status) return TK_MapImplementationError(status);
    TK_RSAComponents *r;
    status = CopyRecord(key, &r, static_cast<const TK_RSAComponents *>(data));
    if (status) return status;
    const TK_KIDescriptor *d;
    TK_KI_RSAPrivateComponents(&d);
    if ((status = TK_AddKeyInfo(key, d, r))) return status;
    // Passes the key's copy, because the cache shares its integer bytes and must not point to the
    // caller's data.
    return FillCache(key, *r);
}

int ComponentsGet(void **data, TK_KeyObject *key) {
    TK_RSAComponents *c = Cache(key);
    if (!c) return TK_AE_KI_FORM;
    // The order is that of the fields in TK_RSAComponents, since PrivateBERGet reads the result
    // back as that type. All eight must be present, so a cache from CRTAdd, which lacks both
    // exponents, is refused.
    const TK_Item *m[] = {&c->modulus,           &c->public_exponent, &c->private_exponent,
                          &c->prime[0],          &c->prime[1],        &c->prime_exponent[0],
                          &c->prime_exponent[1], &c->coefficient};
    for (const TK_Item *i : m)
        if (!Present(*i)) return TK_AE_KI_FORM;
    return RecordFromCache(key, data, m, 8);
}

int CRTAdd(TK_KeyObject *key, const void *data) {
    TK_RSAPrivateKey *r;
    int status = CopyRecord(key, &r, static_cast<const TK_RSAPrivateKey *>(data));
    if (status) return status;
    const TK_KIDescriptor *d;
    TK_KI_RSAPrivateCRT(&d);
    if ((status = TK_AddKeyInfo(key, d, r))) return status;
    // Starting from zeros leaves the public and private exponents marked absent, and the getters
    // that need them then refuse instead of returning empty numbers.
    TK_RSAComponents c = {};
    c.modulus = r->modulus;
    c.prime[0] = r->prime[0];
    c.prime[1] = r->prime[1];
    c.prime_exponent[0] = r->prime_exponent[0];
    c.prime_exponent[1] = r->prime_exponent[1];
    c.coefficient = r->coefficient;
    return FillCache(key, c);
}

// Works from either full form, as both put the modulus, primes, prime exponents and coefficient
// into the cache.
int CRTGet(void **data, TK_KeyObject *key) {
    TK_RSAComponents *c = Cache(key);
    if (!c) return TK_AE_KI_FORM;
    const TK_Item *m[] = {&c->modulus,           &c->prime[0],          &c->prime[1],
                          &c->prime_exponent[0], &c->prime_exponent[1], &c->coefficient};
    for (const TK_Item *i : m)
        if (!Present(*i)) return TK_AE_KI_FORM;
    return RecordFromCache(key, data, m, 6);
}

// DER templates.
enum { kTop, kAlg, kOid, kParams, kKey, kVersion, kSlots = 12 };

// The last column is the index into the array of kSlots pointers passed with the template, and the
// get and put functions of a row serve decoding and encoding. The key in the bit string is itself
// DER and goes through kRSAPublicKey separately.
const TK_ASN1Entry kSPKI[] = {
    {0x30, nullptr, nullptr, kTop},
    {0x30, nullptr, nullptr, kAlg},
    {0x06, TK_BERGetContents, TK_DERPutContents, kOid},
    {0x11d, nullptr, nullptr, kParams},
    {TK_ASN1_END, nullptr, nullptr, 0},
    {0x03, TK_BERGetBitString, TK_DERPutBitString, kKey},
    {TK_ASN1_END, nullptr, nullptr, 0},
};

// The optional attributes use the last slot, 11, which lies clear of the named ones and is left
// null by the functions below.
const TK_ASN1Entry kPrivateKeyInfo[] = {
    {0x30, nullptr, nullptr, kTop},
    {0x02, TK_BERGetShort, TK_DERPutShort, kVersion},
    {0x30, nullptr, nullptr, kAlg},
    {0x06, TK_BERGetContents, TK_DERPutContents, kOid},
    {0x11d, nullptr, nullptr, kParams},
    {TK_ASN1_END, nullptr, nullptr, 0},
    {0x04, TK_BERGetContents, TK_DERPutContents, kKey},
    {0x1a0 | TK_ASN1_IMPLICIT, nullptr, nullptr, kSlots - 1},  // attributes, not kept
    {TK_ASN1_END, nullptr, nullptr, 0},
    {TK_ASN1_END, nullptr, nullptr, 0},
};

// RSAPublicKey and RSAPrivateKey of PKCS #1: integers in slots 1 onwards.
const TK_ASN1Entry kRSAPublicKey[] = {
    {0x30, nullptr, nullptr, 0},
    {0x02, TK_BERGetUnsigned, TK_DERPutUnsigned, 1},
    {0x02, TK_BERGetUnsigned, TK_DERPutUnsigned, 2},
    {TK_ASN1_END, nullptr, nullptr, 0},
};

// The version comes first in the encoding but uses slot 9, so that slots 1 to 8 can follow the
// order of the components, from modulus to coefficient.
const TK_ASN1Entry kRSAPrivateKey[] = {
    {0x30, nullptr, nullptr, 0},
    {0x02, TK_BERGetShort, TK_DERPutShort, 9},
    {0x02, TK_BERGetUnsigned, TK_DERPutUnsigned, 1},
    {0x02, TK_BERGetUnsigned, TK_DERPutUnsigned, 2},
    {0x02, TK_BERGetUnsigned, TK_DERPutUnsigned, 3},
    {0x02, TK_BERGetUnsigned, TK_DERPutUnsigned, 4},
    {0x02, TK_BERGetUnsigned, TK_DERPutUnsigned, 5},
    {0x02, TK_BERGetUnsigned, TK_DERPutUnsigned, 6},
    {0x02, TK_BERGetUnsigned, TK_DERPutUnsigned, 7},
    {0x02, TK_BERGetUnsigned, TK_DERPutUnsigned, 8},
    {TK_ASN1_END, nullptr, nullptr, 0},
};

// The length is compared first, so the byte comparison never runs past a shorter identifier.
bool IsOID(const TK_Item &oid, const unsigned char *want, unsigned len) {
    return oid.len == len && TK_MemCompare(oid.data, want, len) == 0;
}

// Decodes in two stages: the outer structure gives the algorithm and a bit string, then the bit
// string is decoded as an RSA public key. Storage is left to RSAPublicAdd, so the key ends up in
// the same form as one added directly.
int PublicBERAdd(TK_KeyObject *key, const void *data) {
    const TK_Item *der = static_cast<const TK_Item *>(data);
    TK_Item oid = {}, params = {}, alg = {};
    TK_BitString bits = {};
    void *targets[kSlots] = {};
    targets[kAlg] = &alg;
    targets[kOid] = &oid;
    targets[kParams] = &params;
    targets[kKey] = &bits;
    if (!der || TK_BERDecode(nullptr, kSPKI, targets, der->data, der->len)) return TK_AE_ENCODING;
    // Another algorithm's key may be perfectly well formed, so it is reported as an unavailable
    // form and not as bad encoding.
    if (!IsOID(oid, kRSAEncryptionOID, sizeof kRSAEncryptionOID) &&
        !IsOID(oid, kX500RSAOID, sizeof kX500RSAOID))
        return TK_AE_KI_FORM;
    // The content is a DER structure and so must be a whole number of bytes.
    if (bits.unused_bits) return TK_AE_ENCODING;
    TK_RSAPublicKey pub = {};
    // Slot 0 is the enclosing sequence, which stores nothing; the integers go to slots 1 and 2.
    void *inner[3] = {nullptr, &pub.modulus, &pub.exponent};
    unsigned used;
    // Decoding must use up the whole bit string, so extra bytes after the key are refused.
    if (TK_BERDecode(&used, kRSAPublicKey, inner, bits.data, bits.len) || used != bits.len)
        return TK_AE_ENCODING;
    return RSAPublicAdd(key, &pub);
}

// Hands a freshly encoded buffer over to the key instead of copying it, then stores a TK_Item
// describing it as the form's value. The caller must not free the buffer afterwards.
int Keep(TK_KeyObject *key, void **data, TK_Item *der) {
    void *record = nullptr;
    int status = TK_OwnedAdopt(&key->owned, reinterpret_cast<void **>(&der->data), der->len);
    if (status == 0) status = Owned(key, &record, der, sizeof *der);
    if (status) return status;
    *data = record;
    return 0;
}

int PublicBERGet(void **data, TK_KeyObject *key) {
    const TK_KIDescriptor *d;
    TK_KI_RSAPublic(&d);
    void *value;
    // Asks for the public form instead of reading the cache, so both a key added as public and one
    // derived from the components can be encoded.
    int status = TK_GetKeyInfoFor(&value, key, d);
    if (status) return status;
    TK_RSAPublicKey *pub = static_cast<TK_RSAPublicKey *>(value);
    void *inner[3] = {nullptr, &pub->modulus, &pub->exponent};
    TK_Item encoded;
    if ((status = TK_DEREncode(&encoded, kRSAPublicKey, inner))) return status;
    // The encoded key fills whole bytes, hence zero unused bits.
    TK_BitString bits = {encoded.data, encoded.len, 0};
    TK_Item oid = {const_cast<unsigned char *>(kRSAEncryptionOID), sizeof kRSAEncryptionOID};
    TK_Item params = {const_cast<unsigned char *>(kNull), sizeof kNull};
    void *values[kSlots] = {};
    values[kOid] = &oid;
    values[kParams] = &params;
    values[kKey] = &bits;
    TK_Item der;
    status = TK_DEREncode(&der, kSPKI, values);
    // The inner encoding has been written into der by now. Freeing it ahead of the status check
    // covers success and failure alike.
    TK_Free(encoded.data);
    if (status) return status;
    return Keep(key, data, &der);
}

int PrivateBERAdd(TK_KeyObject *key, const void *data) {
    const TK_Item *der = static_cast<const TK_Item *>(data);
    TK_Item oid = {}, params = {}, octets = {};
    uint16_t version = 0;
    void *targets[kSlots] = {};
    targets[kVersion] = &version;
    targets[kOid] = &oid;
    targets[kParams] = &params;
    targets[kKey] = &octets;
    if (!der || TK_BERDecode(nullptr, kPrivateKeyInfo, targets, der->data, der->len))
        return TK_AE_ENCODING;
    // Only the first identifier is accepted for private keys, unlike in PublicBERAdd.
    if (!IsOID(oid, kRSAEncryptionOID, sizeof kRSAEncryptionOID)) return TK_AE_KI_FORM;
    TK_RSAComponents c = {};
    uint16_t rsa_version = 0;
    // The positions must agree with the slot numbers in kRSAPrivateKey: components in 1 to 8,
    // version in 9.
    void *inner[10] = {nullptr,        &c.modulus,  &c.public_exponent,   &c.private_exponent,
                       &c.prime[0],    &c.prime[1], &c.prime_exponent[0], &c.prime_exponent[1],
                       &c.coefficient, &rsa_version};
    unsigned used;
    if (TK_BERDecode(&used, kRSAPrivateKey, inner, octets.data, octets.len) || used != octets.len)
        return TK_AE_ENCODING;
    // Going through ComponentsAdd gives the decoded key the same consistency check and fills the
    // cache, from which the other RSA forms can then be derived.
    return ComponentsAdd(key, &c);
}

int PrivateBERGet(void **data, TK_KeyObject *key) {
    const TK_KIDescriptor *d;
    TK_KI_RSAPrivateComponents(&d);
    void *value;
    // Needs the complete set of components; a key added only as modulus and private exponent, or
    // only in CRT form, cannot be encoded.
    int status = TK_GetKeyInfoFor(&value, key, d);
    if (status) return status;
    TK_RSAComponents *c = static_cast<TK_RSAComponents *>(value);
    uint16_t zero = 0;
    // The single zero serves as the version of the RSA structure here and of the outer structure
    // below.
    void *inner[10] = {nullptr,         &c->modulus,  &c->public_exponent,   &c->private_exponent,
                       &c->prime[0],    &c->prime[1], &c->prime_exponent[0], &c->prime_exponent[1],
                       &c->coefficient, &zero};
    TK_Item encoded;
    if ((status = TK_DEREncode(&encoded, kRSAPrivateKey, inner))) return status;
    TK_Item oid = {const_cast<unsigned char *>(kRSAEncryptionOID), sizeof kRSAEncryptionOID};
    TK_Item params = {const_cast<unsigned char *>(kNull), sizeof kNull};
    void *values[kSlots] = {};
    values[kVersion] = &zero;
    values[kOid] = &oid;
    values[kParams] = &params;
    values[kKey] = &encoded;
    TK_Item der;
    status = TK_DEREncode(&der, kPrivateKeyInfo, values);
    // This intermediate buffer holds the whole private key in the clear and TK_Free does not wipe,
    // so it is zeroed first. Both steps precede the status check so that a failed outer encoding
    // leaves no copy behind either.
    TK_MemSet(encoded.data, 0, encoded.len);
    TK_Free(encoded.data);
    if (status) return status;
    return Keep(key, data, &der);
}

}  // namespace

// In each descriptor the first function stores a form in a key and the second produces it from
// what the key already holds.
const TK_KIDescriptor TK_KID_Item = {ItemAdd, ItemGet};
const TK_KIDescriptor TK_KID_DESKey = {DESKeyAdd, DESKeyGet};
const TK_KIDescriptor TK_KID_DESKeyParity = {DESParityAdd, DESParityGet};
const TK_KIDescriptor TK_KID_DES_EDE3Key = {EDE3Add, EDE3Get};
const TK_KIDescriptor TK_KID_RSAPublic = {RSAPublicAdd, RSAPublicGet};
const TK_KIDescriptor TK_KID_RSAPrivate = {RSAPrivateAdd, RSAPrivateGet};
const TK_KIDescriptor TK_KID_RSAPrivateComponents = {ComponentsAdd, ComponentsGet};
const TK_KIDescriptor TK_KID_RSAPrivateCRT = {CRTAdd, CRTGet};
const TK_KIDescriptor TK_KID_RSAPublicBER = {PublicBERAdd, PublicBERGet};
const TK_KIDescriptor TK_KID_RSAPrivateBER = {PrivateBERAdd, PrivateBERGet};

// The comma expression stores the descriptor and then yields 1. That 1 is not a status, although 0
// means success elsewhere, and the callers above ignore it.
int TK_KI_Item(const TK_KIDescriptor **d) { return *d = &TK_KID_Item, 1; }
int TK_KI_DESKey(const TK_KIDescriptor **d) { return *d = &TK_KID_DESKey, 1; }
int TK_KI_DESKeyParity(const TK_KIDescriptor **d) { return *d = &TK_KID_DESKeyParity, 1; }
int TK_KI_DES_EDE3Key(const TK_KIDescriptor **d) { return *d = &TK_KID_DES_EDE3Key, 1; }
int TK_KI_RSAPublic(const TK_KIDescriptor **d) { return *d = &TK_KID_RSAPublic, 1; }
int TK_KI_RSAPrivate(const TK_KIDescriptor **d) { return *d = &TK_KID_RSAPrivate, 1; }
int TK_KI_RSAPrivateComponents(const TK_KIDescriptor **d) {
    return *d = &TK_KID_RSAPrivateComponents, 1;
}
int TK_KI_RSAPrivateCRT(const TK_KIDescriptor **d) { return *d = &TK_KID_RSAPrivateCRT, 1; }
// For the two DER forms, the data given and returned is a TK_Item that describes the encoded
// bytes.
int TK_KI_RSAPublicBER(const TK_KIDescriptor **d) { return *d = &TK_KID_RSAPublicBER, 1; }
int TK_KI_RSAPrivateBER(const TK_KIDescriptor **d) { return *d = &TK_KID_RSAPrivateBER, 1; }
