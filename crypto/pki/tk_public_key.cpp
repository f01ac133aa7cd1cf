// Algorithm tables, AlgorithmIdentifiers, DEK and PBE set-up, public keys
// and the digest object.
#include "crypto/pki/tk_public_key.h"

#include "crypto/messages/tk_random.h"

namespace {

// ---- DEK set-up ----

int DEKDraw(unsigned char iv[8], unsigned char key[8], TK_AlgorithmObject *random,
            const TK_Surrender *s) {
    // The IV is drawn before the key, 16 bytes in all from one generator. If the first draw fails
    // the second is skipped, so the buffers may be left unset and callers must test the status
    // before using either one.
    int status = TK_RandomGenerate(random, iv, 8, s);
    return status ? status : TK_RandomGenerate(random, key, 8, s);
}

// Draws a fresh IV and key, stores the key in the key object, then binds the algorithm object to
// DES-CBC with that IV. Each step runs only while status is 0. If the last step fails, the key
// object has already been given its new key, so a caller should discard both objects on error. The
// code word is unnamed because DES has no strength to read from it.
int DESSetup(TK_AlgorithmObject *algorithm, TK_KeyObject *key, int, TK_AlgorithmObject *random,
             const TK_LogHandler *log, const TK_Surrender *s) {
    unsigned char iv[8], k[8];
    int status = DEKDraw(iv, k, random, s);
    if (status == 0) status = TK_SetKeyInfo(key, TK_KI_DESKeyParity, k);
    if (status == 0) status = TK_SetAlgorithmInfo(algorithm, TK_AI_DES_CBCPad, iv);
    // Both buffers are cleared on success and failure alike, which is why errors are carried in
    // status instead of returned early.
    TK_MemSet(iv, 0, 8);
    TK_MemSet(k, 0, 8);
    return status ? TK_ReportMapped("setting DES-CBC algorithm", status, TK_E_DATA, log) : 0;
}

// Undoes the packing in RC2Code: bits 4-11 hold the strength minus 32, modulo 256. For code 0x602
// the field is 0x60 = 96, and 96 + 32 gives 128 bits. The modulo lets strengths under 32 survive
// the trip: 16 bits is stored as 240, and 240 + 32 = 272 wraps back to 16.
unsigned RC2Bits(int code) { return (((unsigned)code >> 4 & 0xff) + 32) % 256; }

// Follows the same order as DESSetup, but the algorithm parameters also carry the effective bits
// unpacked from the code word. The key itself is 8 random bytes whatever strength the code asks
// for.
int RC2Setup(TK_AlgorithmObject *algorithm, TK_KeyObject *key, int code, TK_AlgorithmObject *random,
             const TK_LogHandler *log, const TK_Surrender *s) {
    unsigned char iv[8], k[8];
    int status = DEKDraw(iv, k, random, s);
    if (status == 0) status = TK_SetKeyInfo(key, TK_KI_DESKey, k);
    // params points at the local iv rather than holding a copy, so it has to be used before the
    // buffer is cleared below.
    TK_RC2Params params = {RC2Bits(code), iv};
    if (status == 0) status = TK_SetAlgorithmInfo(algorithm, TK_AI_RC2_CBCPad, &params);
    TK_MemSet(iv, 0, 8);
    TK_MemSet(k, 0, 8);
    return status ? TK_ReportMapped("setting RC2-CBC algorithm", status, TK_E_DATA, log) : 0;
}

// The comma expression stores the bare algorithm number and then yields 0 for success; the
// parameters are not needed.
int DESCode(int *code, const void *) { return *code = TK_ALG_DES_CBC, 0; }
int RC2Code(int *code, const void *params) {
    // The subtraction is unsigned, so fewer than 32 bits wraps and the modulo brings the result
    // back into 0-255. For 128 bits: 96 << 4 = 0x600, and adding algorithm number 2 gives 0x602.
    // For 40 bits the result is 0x82.
    unsigned bits = static_cast<const TK_RC2Params *>(params)->effective_bits;
    *code = (int)((((bits - 32) % 256) << 4) | TK_ALG_RC2_CBC);
    return 0;
}

// ---- PBE set-up: iteration count 1 ----

int PBEDESSetup(TK_AlgorithmObject *algorithm, TK_AIType native, int, const unsigned char *salt) {
    TK_PBEParams params = {salt, 1};
    return TK_SetAlgorithmInfo(algorithm, native, &params);
}

// Needs the whole number, not just its low four bits, because the RC2 strength sits above them.
// 0x60A, for example, is algorithm 10 at 128 bits.
int PBERC2Setup(TK_AlgorithmObject *algorithm, TK_AIType native, int number,
                const unsigned char *salt) {
    TK_PBERC2Params params = {RC2Bits(number), salt, 1};
    return TK_SetAlgorithmInfo(algorithm, native, &params);
}

// ---- The RSA public-key type ----

int RSAKeySize(void **block, TK_KeyObject *public_key, const TK_LogHandler *log) {
    void *value = nullptr;
    int status = TK_GetKeyInfo(&value, public_key, TK_KI_RSAPublic);
    if (status) return TK_ReportMapped("getting public key info", status, TK_E_DATA, log);
    const TK_Item &modulus = static_cast<TK_RSAPublicKey *>(value)->modulus;
    // Ownership of this block passes to the caller through *block, which is left untouched on
    // every error path.
    uint32_t *bits = static_cast<uint32_t *>(TK_Alloc(4));
    if (!bits) return TK_E_MEMORY;
    // Leading zero bytes, such as the sign byte DER puts before a high bit, do not count towards
    // the size. The first non-zero byte then gives the exact length: __builtin_clz works on 32
    // bits, so 24 is taken off to get the zeros within the byte. A 65-byte modulus starting 00 80
    // gives 8 * 64 - 0 = 512; had the second byte been 01, it would be 512 - 7 = 505. An empty or
    // all-zero modulus gives 0 and never reaches __builtin_clz, which is undefined for 0.
    unsigned i = 0;
    while (i < modulus.len && modulus.data[i] == 0) i++;
    *bits = i < modulus.len
                ? 8 * (modulus.len - i) - (unsigned)(__builtin_clz(modulus.data[i]) - 24)
                : 0;
    *block = bits;
    return 0;
}

// Compares exact bytes, lengths first, so the same integer with and without a leading zero byte
// counts as different.
bool SameItem(const TK_Item &a, const TK_Item &b) {
    return a.len == b.len && TK_MemCompare(a.data, b.data, a.len) == 0;
}

// Returns 0 when the modulus and public exponent held in the private key equal those of the public
// key, and TK_E_PRIVATE_KEY when either differs. No trial signature or encryption is made.
// Failures to read a key are reported separately from a mismatch.
int RSACheckPair(TK_KeyObject *private_key, TK_KeyObject *public_key, const TK_LogHandler *log) {
    void *priv = nullptr;
    void *pub = nullptr;
    int status = TK_GetKeyInfo(&priv, private_key, TK_KI_RSAPrivateComponents);
    if (status) return TK_ReportMapped("getting private key info", status, TK_E_DATA, log);
    if ((status = TK_GetKeyInfo(&pub, public_key, TK_KI_RSAPublic)))
        return TK_ReportMapped("getting public key info", status, TK_E_DATA, log);
    const TK_RSAComponents *c = static_cast<const TK_RSAComponents *>(priv);
    const TK_RSAPublicKey *p = static_cast<const TK_RSAPublicKey *>(pub);
    return SameItem(c->modulus, p->modulus) && SameItem(c->public_exponent, p->exponent)
               ? 0
               : TK_E_PRIVATE_KEY;
}

const TK_SignatureAlgorithmRow kMD2WithRSA = {
    {TK_ALG_MD2_WITH_RSA, TK_AI_MD2WithRSA, TK_AI_MD2WithRSA_BER}, TK_AI_MD2};
const TK_SignatureAlgorithmRow kMD5WithRSA = {
    {TK_ALG_MD5_WITH_RSA, TK_AI_MD5WithRSA, TK_AI_MD5WithRSA_BER}, TK_AI_MD5};
const TK_AlgorithmRow kMD2 = {TK_ALG_MD2, TK_AI_MD2, TK_AI_MD2_BER};
const TK_AlgorithmRow kMD5 = {TK_ALG_MD5, TK_AI_MD5, TK_AI_MD5_BER};
// DEK rows have no ber type, so they suit lookups by number or native type, but not
// TK_DecodeAlgorithmID or TK_EncodeAlgorithmID.
const TK_DEKAlgorithmRow kDESDEK = {{TK_ALG_DES_CBC, TK_AI_DES_CBCPad, nullptr}, DESSetup, DESCode};
const TK_DEKAlgorithmRow kRC2DEK = {{TK_ALG_RC2_CBC, TK_AI_RC2_CBCPad, nullptr}, RC2Setup, RC2Code};
const TK_PBEAlgorithmRow kPBEMD2DES = {
    {TK_ALG_PBE_MD2_DES, TK_AI_PBE_MD2_DES, TK_AI_PBE_MD2_DES_BER}, PBEDESSetup, TK_AI_MD2};
const TK_PBEAlgorithmRow kPBEMD5DES = {
    {TK_ALG_PBE_MD5_DES, TK_AI_PBE_MD5_DES, TK_AI_PBE_MD5_DES_BER}, PBEDESSetup, TK_AI_MD5};
const TK_PBEAlgorithmRow kPBEMD2RC2 = {
    {TK_ALG_PBE_MD2_RC2, TK_AI_PBE_MD2_RC2, TK_AI_PBE_MD2_RC2_BER}, PBERC2Setup, TK_AI_MD2};
const TK_PBEAlgorithmRow kPBEMD5RC2 = {
    {TK_ALG_PBE_MD5_RC2, TK_AI_PBE_MD5_RC2, TK_AI_PBE_MD5_RC2_BER}, PBERC2Setup, TK_AI_MD5};
const TK_PublicKeyType kRSAType = {TK_ALG_RSA,           TK_KI_RSAPublicBER,    TK_KI_RSAPrivateBER,
                                   TK_AI_RSAPublicPKCS1, TK_AI_RSAPrivatePKCS1, RSAKeySize,
                                   RSACheckPair};

// Drops the strength bits before the lookup: 0x602 & 15 = 2 finds the RC2 row. This only works
// while the numbers in these tables stay below 16.
int FindMasked(unsigned *index, int number, TK_AlgorithmTable table) {
    return TK_FindAlgorithmByNumber(index, number & 15, table);
}

}  // namespace

// Each entry points at the head of a larger row. Code that needs the other fields casts the
// pointer back, which is valid only while head is the first member of the row type and each table
// holds a single row type. The closing null ends every search loop, so new rows go before it.
const TK_AlgorithmRow *const TK_SignatureAlgorithmTable[] = {&kMD2WithRSA.head, &kMD5WithRSA.head,
                                                             nullptr};
const TK_AlgorithmRow *const TK_DigestAlgorithmTable[] = {&kMD2, &kMD5, nullptr};
const TK_AlgorithmRow *const TK_DEKAlgorithmTable[] = {&kDESDEK.head, &kRC2DEK.head, nullptr};
const TK_AlgorithmRow *const TK_PBEAlgorithmTable[] = {&kPBEMD2DES.head, &kPBEMD5DES.head,
                                                       &kPBEMD2RC2.head, &kPBEMD5RC2.head, nullptr};
const TK_PublicKeyType *const TK_PublicKeyTypeTable[] = {&kRSAType, nullptr};

// The match is exact, so numbers carrying strength bits must go through FindMasked. A null table
// counts as empty, and *index is written only on a match.
int TK_FindAlgorithmByNumber(unsigned int *index, int number, TK_AlgorithmTable table) {
    for (unsigned i = 0; table && table[i]; i++) {
        if (table[i]->number == number) {
            *index = i;
            return 0;
        }
    }
    return TK_E_NOT_FOUND;
}

// Identifies the object by asking for its information in each row's native form until one
// succeeds. The parameters fetched along the way are dropped; callers that want them ask again.
int TK_FindAlgorithmByObject(unsigned int *index, TK_AlgorithmObject *algorithm,
                             TK_AlgorithmTable table, const TK_LogHandler *log) {
    // Set on every path: the callers read it only on success, but the error
    // codes come from another file where the compiler cannot see they are
    // never 0.
    *index = 0;
    for (unsigned i = 0; table && table[i]; i++) {
        void *params;
        int status = TK_GetAlgorithmInfo(&params, algorithm, table[i]->native);
        if (status == 0) {
            *index = i;
            return 0;
        }
        // TK_AE_AI_FORM is taken to mean that the object is not of this row's kind, so the search
        // moves on. Any other error stops it, so that a real failure is not mistaken for an
        // unknown algorithm.
        if (status != TK_AE_AI_FORM)
            return TK_ReportMapped("getting algorithm info by object", status, TK_E_MEMORY_OBJ,
                                   log);
    }
    return TK_E_NOT_FOUND;
}

// Offers the DER to each row's ber type in turn, and the first one accepted leaves the algorithm
// object set. Only a form mismatch moves on to the next row; other errors end the loop as a bad
// encoding. TK_E_NOT_SUPPORTED means no row matched, and the wrappers below turn it into their own
// code.
int TK_DecodeAlgorithmID(TK_AlgorithmObject *algorithm, const TK_Item *der, TK_AlgorithmTable table,
                         const TK_LogHandler *log) {
    for (unsigned i = 0; table && table[i]; i++) {
        int status = TK_SetAlgorithmInfo(algorithm, table[i]->ber, der);
        if (status == 0) return 0;
        if (status != TK_AE_AI_FORM)
            return TK_ReportMapped("decoding algorithm ID", status, TK_E_BER_ENCODING, log);
    }
    return TK_E_NOT_SUPPORTED;
}

// Finds the row by the object's native form, then reads the object back in the same row's ber
// form. Only the item is copied, not the bytes it points at. TK_E_NOT_FOUND comes back unchanged
// when no row fits.
int TK_EncodeAlgorithmID(TK_Item *der, TK_AlgorithmObject *algorithm, TK_AlgorithmTable table,
                         const TK_LogHandler *log) {
    unsigned index;
    int status = TK_FindAlgorithmByObject(&index, algorithm, table, log);
    if (status) return status;
    void *value = nullptr;
    if ((status = TK_GetAlgorithmInfo(&value, algorithm, table[index]->ber)))
        return TK_ReportMapped("encoding BER algorithm ID", status, TK_E_MEMORY_OBJ, log);
    *der = *static_cast<TK_Item *>(value);
    return 0;
}

// Splits a combined signature algorithm into its two parts: number 7 yields the MD5-with-RSA type
// and the plain MD5 type. Neither output is written for an unknown number.
int TK_GetSignatureAlgorithmInfo(TK_AIType *native, TK_AIType *digest, int number) {
    unsigned index;
    if (TK_FindAlgorithmByNumber(&index, number, TK_SignatureAlgorithmTable))
        return TK_E_SIGNATURE_ALG_UNKNOWN;
    const TK_SignatureAlgorithmRow *row =
        reinterpret_cast<const TK_SignatureAlgorithmRow *>(TK_SignatureAlgorithmTable[index]);
    *native = row->head.native;
    *digest = row->digest;
    return 0;
}

int TK_DecodeSignatureAlgorithmID(TK_AlgorithmObject *algorithm, const TK_Item *der,
                                  const TK_LogHandler *log) {
    int status = TK_DecodeAlgorithmID(algorithm, der, TK_SignatureAlgorithmTable, log);
    return status == TK_E_NOT_SUPPORTED ? TK_E_SIGNATURE_ALG_UNKNOWN : status;
}

int TK_GetSignatureAlgorithmNumber(int *number, TK_AlgorithmObject *algorithm,
                                   const TK_LogHandler *log) {
    unsigned index;
    int status = TK_FindAlgorithmByObject(&index, algorithm, TK_SignatureAlgorithmTable, log);
    if (status) return status == TK_E_NOT_FOUND ? TK_E_SIGNATURE_ALG_UNKNOWN : status;
    *number = TK_SignatureAlgorithmTable[index]->number;
    return 0;
}

int TK_EncodeSignatureAlgorithmID(TK_Item *der, TK_AlgorithmObject *algorithm,
                                  const TK_LogHandler *log) {
    return TK_EncodeAlgorithmID(der, algorithm, TK_SignatureAlgorithmTable, log);
}

int TK_SetDigestAlgorithm(TK_AlgorithmObject *algorithm, int number) {
    unsigned index;
    // An unknown number is rejected before the object is touched; any failure to set it afterwards
    // is returned as TK_E_MEMORY.
    if (TK_FindAlgorithmByNumber(&index, number, TK_DigestAlgorithmTable))
        return TK_E_DIGEST_ALG_UNKNOWN;
    return TK_SetAlgorithmInfo(algorithm, TK_DigestAlgorithmTable[index]->native, nullptr)
               ? TK_E_MEMORY
               : 0;
}

int TK_GetDigestAlgorithmIDType(TK_AIType *ber, TK_AlgorithmObject *algorithm,
                                const TK_LogHandler *log) {
    unsigned index;
    int status = TK_FindAlgorithmByObject(&index, algorithm, TK_DigestAlgorithmTable, log);
    if (status) return status == TK_E_NOT_FOUND ? TK_E_DIGEST_ALG_UNKNOWN : status;
    *ber = TK_DigestAlgorithmTable[index]->ber;
    return 0;
}

int TK_GetDigestAlgorithmNumber(int *number, TK_AlgorithmObject *algorithm,
                                const TK_LogHandler *log) {
    unsigned index;
    int status = TK_FindAlgorithmByObject(&index, algorithm, TK_DigestAlgorithmTable, log);
    if (status) return status == TK_E_NOT_FOUND ? TK_E_DIGEST_ALG_UNKNOWN : status;
    *number = TK_DigestAlgorithmTable[index]->number;
    return 0;
}

int TK_EncodeDigestAlgorithmID(TK_Item *der, TK_AlgorithmObject *algorithm,
                               const TK_LogHandler *log) {
    int status = TK_EncodeAlgorithmID(der, algorithm, TK_DigestAlgorithmTable, log);
    // Unlike the two lookups above, an object outside the digest table gives
    // TK_E_DIGEST_ALG_UNSUPPORTED here, not TK_E_DIGEST_ALG_UNKNOWN.
    return status == TK_E_NOT_FOUND ? TK_E_DIGEST_ALG_UNSUPPORTED : status;
}

int TK_SetDEKAlgorithm(TK_AlgorithmObject *algorithm, TK_KeyObject *key, int code,
                       TK_Object *random, const TK_LogHandler *log, const TK_Surrender *surrender) {
    unsigned index;
    // The code word is checked before the random object is used, so an unknown algorithm draws no
    // random bytes.
    if (FindMasked(&index, code, TK_DEKAlgorithmTable)) return TK_E_DATA_ALG_UNKNOWN;
    TK_AlgorithmObject *generator = nullptr;
    int status = TK_GetRandomAlgorithm(&generator, random);
    if (status) return status;
    const TK_DEKAlgorithmRow *row =
        reinterpret_cast<const TK_DEKAlgorithmRow *>(TK_DEKAlgorithmTable[index]);
    // setup gets the unmasked code, since RC2Setup reads the strength from bits 4-11.
    return row->setup(algorithm, key, code, generator, log, surrender);
}

// The inverse of TK_SetDEKAlgorithm: rebuilds the code word from a bound algorithm object, giving
// 1 for DES-CBC, or 0x602 for RC2-CBC at 128 bits.
int TK_GetDEKCode(int *code, TK_AlgorithmObject *algorithm, const TK_LogHandler *log) {
    unsigned index;
    int status = TK_FindAlgorithmByObject(&index, algorithm, TK_DEKAlgorithmTable, log);
    if (status) return status == TK_E_NOT_FOUND ? TK_E_DATA_ALG_UNKNOWN : status;
    const TK_DEKAlgorithmRow *row =
        reinterpret_cast<const TK_DEKAlgorithmRow *>(TK_DEKAlgorithmTable[index]);
    void *params = nullptr;
    // The lookup discarded the parameters, so they are read again here in the matched row's form.
    // That form must be the one the row's code function casts to.
    if ((status = TK_GetAlgorithmInfo(&params, algorithm, row->head.native)))
        return TK_ReportMapped("reading DEK algorithm ID", status, TK_E_DATA, log);
    return row->code(code, params);
}

// Strength bits are ignored: 10 and 0x60A give the same digest and ber types.
int TK_GetPBEAlgorithmInfo(TK_AIType *digest, TK_AIType *ber, int number) {
    unsigned index;
    if (FindMasked(&index, number, TK_PBEAlgorithmTable)) return TK_E_PBE_ALG_UNKNOWN;
    const TK_PBEAlgorithmRow *row =
        reinterpret_cast<const TK_PBEAlgorithmRow *>(TK_PBEAlgorithmTable[index]);
    *digest = row->digest;
    *ber = row->head.ber;
    return 0;
}

int TK_SetPBEAlgorithm(TK_AlgorithmObject *algorithm, int number, const unsigned char *salt,
                       const TK_LogHandler *log) {
    unsigned index;
    if (FindMasked(&index, number, TK_PBEAlgorithmTable)) return TK_E_PBE_ALG_UNKNOWN;
    const TK_PBEAlgorithmRow *row =
        reinterpret_cast<const TK_PBEAlgorithmRow *>(TK_PBEAlgorithmTable[index]);
    // The salt is passed without a length, so the caller must supply as many bytes as the chosen
    // algorithm reads. The full number goes along for the RC2 strength.
    int status = row->setup(algorithm, row->head.native, number, salt);
    return status ? TK_ReportMapped("setting PBE algorithm", status, TK_E_DATA, log) : 0;
}

int TK_DecodePBEAlgorithmID(TK_AlgorithmObject *algorithm, const TK_Item *der,
                            const TK_LogHandler *log) {
    int status = TK_DecodeAlgorithmID(algorithm, der, TK_PBEAlgorithmTable, log);
    return status == TK_E_NOT_SUPPORTED ? TK_E_PBE_ALG_UNKNOWN : status;
}

// Tries the DER as each known key type. On success the key object is set and *type, if the caller
// asked for it, points at a static table row that must not be freed. *type is not written on
// failure.
int TK_SetPublicKeyFromSPKI(TK_KeyObject *key, const TK_PublicKeyType **type, const TK_Item *der,
                            const TK_LogHandler *log) {
    for (unsigned i = 0; TK_PublicKeyTypeTable[i]; i++) {
        int status = TK_SetKeyInfo(key, TK_PublicKeyTypeTable[i]->public_key, der);
        if (status == 0) {
            if (type) *type = TK_PublicKeyTypeTable[i];
            return 0;
        }
        if (status != TK_AE_KI_FORM)
            return TK_ReportMapped("setting public key", status, TK_E_BER_ENCODING, log);
    }
    return TK_E_NOT_SUPPORTED;
}

int TK_GetPrivateAlgorithmType(TK_AIType *private_ai, TK_AlgorithmObject *public_algorithm,
                               const TK_LogHandler *log) {
    // Only the first row, RSA, is consulted. A second key type added to the table would not be
    // found here without a loop.
    const TK_PublicKeyType *row = TK_PublicKeyTypeTable[0];
    if (!row) return TK_E_NOT_SUPPORTED;
    void *params = nullptr;
    // This read only confirms that the object has the row's public form; the parameters are not
    // used.
    int status = TK_GetAlgorithmInfo(&params, public_algorithm, row->public_ai);
    if (status) return TK_ReportMapped("reading public algorithm object", status, TK_E_DATA, log);
    *private_ai = row->private_ai;
    return 0;
}

// Creates, selects and initialises in that order, leaving an object ready for
// TK_UpdateDigestObject. An unknown number returns TK_E_DIGEST_ALG_UNKNOWN, and an initialisation
// failure other than memory becomes TK_E_HARDWARE.
int TK_CreateDigestObject(TK_AlgorithmObject **digest, int number) {
    if (TK_CreateAlgorithm(digest)) return TK_E_MEMORY;
    int status = TK_SetDigestAlgorithm(*digest, number);
    if (status == 0 && (status = TK_DigestInit(*digest, nullptr, TK_ToolkitChooser, nullptr)))
        status = status == TK_AE_MEMORY ? TK_E_MEMORY : TK_E_HARDWARE;
    // Once created, the object is destroyed here on any failure, so the caller owns it only when 0
    // is returned.
    if (status) TK_DestroyAlgorithm(digest);
    return status;
}

int TK_UpdateDigestObject(TK_AlgorithmObject *digest, const unsigned char *data, unsigned int len,
                          const TK_LogHandler *log) {
    int status = TK_DigestUpdate(digest, data, len, nullptr);
    return status ? TK_ReportMapped("updating digest object", status, TK_E_DIGEST_OBJ, log) : 0;
}

int TK_FinishDigestObject(unsigned char *out, unsigned int *len, TK_AlgorithmObject *digest,
                          const TK_LogHandler *log) {
    // 16 is the room offered in out, which is exactly the length of an MD2 or MD5 digest. *len
    // receives the length from the toolkit.
    int status = TK_DigestFinal(digest, out, len, 16, nullptr);
    return status ? TK_ReportMapped("updating digest object", status, TK_E_DIGEST_OBJ, log) : 0;
}

void TK_DestroyDigestObject(TK_AlgorithmObject **digest) { TK_DestroyAlgorithm(digest); }
