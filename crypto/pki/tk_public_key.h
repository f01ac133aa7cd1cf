// Algorithm numbers and the tables that join them to AI and KI types:
// signature, digest, content-encryption (DEK) and password-based encryption
// algorithms, public-key types, DER AlgorithmIdentifiers, public keys from
// SubjectPublicKeyInfo, and the small digest object of the SSL client's
// certificate database. Results are toolkit codes (256-323).
#pragma once

#include "crypto/core/tk_algorithm.h"
#include "crypto/core/tk_object.h"

enum {
    TK_ALG_DES_CBC = 1,
    TK_ALG_RC2_CBC = 2,
    TK_ALG_RSA = 3,
    TK_ALG_MD2 = 4,
    TK_ALG_MD5 = 5,
    TK_ALG_MD2_WITH_RSA = 6,
    TK_ALG_MD5_WITH_RSA = 7,
    TK_ALG_PBE_MD2_DES = 8,
    TK_ALG_PBE_MD5_DES = 9,
    TK_ALG_PBE_MD2_RC2 = 10,
    TK_ALG_PBE_MD5_RC2 = 11,
};

// The first words every algorithm table row shares.
struct TK_AlgorithmRow {
    int number;
    TK_AIType native;
    TK_AIType ber;  // the DER AlgorithmIdentifier form; null for DEK rows
};
typedef const TK_AlgorithmRow *const *TK_AlgorithmTable;

struct TK_SignatureAlgorithmRow {
    TK_AlgorithmRow head;
    TK_AIType digest;
};

// Fills the key object and binds the algorithm object from random bytes.
typedef int (*TK_DEKSetup)(TK_AlgorithmObject *algorithm, TK_KeyObject *key, int code,
                           TK_AlgorithmObject *random, const TK_LogHandler *log,
                           const TK_Surrender *surrender);
typedef int (*TK_DEKCode)(int *code, const void *params);
struct TK_DEKAlgorithmRow {
    TK_AlgorithmRow head;
    TK_DEKSetup setup;
    TK_DEKCode code;
};

typedef int (*TK_PBESetup)(TK_AlgorithmObject *algorithm, TK_AIType native, int number,
                           const unsigned char *salt);
struct TK_PBEAlgorithmRow {
    TK_AlgorithmRow head;
    TK_PBESetup setup;
    TK_AIType digest;
};

struct TK_PublicKeyType {
    int number;
    TK_KIType public_key;   // DER SubjectPublicKeyInfo
    TK_KIType private_key;  // DER PKCS #8 PrivateKeyInfo
    TK_AIType public_ai;
    TK_AIType private_ai;
    // *block: a new 4-byte TK_Alloc block holding the modulus size in bits.
    int (*key_size)(void **block, TK_KeyObject *public_key, const TK_LogHandler *log);
    int (*check_pair)(TK_KeyObject *private_key, TK_KeyObject *public_key,
                      const TK_LogHandler *log);
};

extern const TK_AlgorithmRow *const TK_SignatureAlgorithmTable[];
extern const TK_AlgorithmRow *const TK_DigestAlgorithmTable[];
extern const TK_AlgorithmRow *const TK_DEKAlgorithmTable[];
extern const TK_AlgorithmRow *const TK_PBEAlgorithmTable[];
extern const TK_PublicKeyType *const TK_PublicKeyTypeTable[];

// Lookups.
int TK_FindAlgorithmByNumber(unsigned int *index, int number, TK_AlgorithmTable table);
int TK_FindAlgorithmByObject(unsigned int *index, TK_AlgorithmObject *algorithm,
                             TK_AlgorithmTable table, const TK_LogHandler *log);
int TK_DecodeAlgorithmID(TK_AlgorithmObject *algorithm, const TK_Item *der, TK_AlgorithmTable table,
                         const TK_LogHandler *log);
// The DER belongs to the algorithm object.
int TK_EncodeAlgorithmID(TK_Item *der, TK_AlgorithmObject *algorithm, TK_AlgorithmTable table,
                         const TK_LogHandler *log);

// Signature algorithms.
int TK_GetSignatureAlgorithmInfo(TK_AIType *native, TK_AIType *digest, int number);
int TK_DecodeSignatureAlgorithmID(TK_AlgorithmObject *algorithm, const TK_Item *der,
                                  const TK_LogHandler *log);
int TK_GetSignatureAlgorithmNumber(int *number, TK_AlgorithmObject *algorithm,
                                   const TK_LogHandler *log);
int TK_EncodeSignatureAlgorithmID(TK_Item *der, TK_AlgorithmObject *algorithm,
                                  const TK_LogHandler *log);

// Digest algorithms.
int TK_SetDigestAlgorithm(TK_AlgorithmObject *algorithm, int number);
int TK_GetDigestAlgorithmIDType(TK_AIType *ber, TK_AlgorithmObject *algorithm,
                                const TK_LogHandler *log);
int TK_GetDigestAlgorithmNumber(int *number, TK_AlgorithmObject *algorithm,
                                const TK_LogHandler *log);
int TK_EncodeDigestAlgorithmID(TK_Item *der, TK_AlgorithmObject *algorithm,
                               const TK_LogHandler *log);

// Content encryption. The DEK code word: bits 0-3 the algorithm number,
// bits 4-11 (effective key bits - 32) mod 256 for RC2.
int TK_SetDEKAlgorithm(TK_AlgorithmObject *algorithm, TK_KeyObject *key, int code,
                       TK_Object *random, const TK_LogHandler *log, const TK_Surrender *surrender);
int TK_GetDEKCode(int *code, TK_AlgorithmObject *algorithm, const TK_LogHandler *log);

// Password-based encryption (numbers 10 and 11 carry the RC2 strength as above).
int TK_GetPBEAlgorithmInfo(TK_AIType *digest, TK_AIType *ber, int number);
int TK_SetPBEAlgorithm(TK_AlgorithmObject *algorithm, int number, const unsigned char *salt,
                       const TK_LogHandler *log);
int TK_DecodePBEAlgorithmID(TK_AlgorithmObject *algorithm, const TK_Item *der,
                            const TK_LogHandler *log);

// Keys.
int TK_SetPublicKeyFromSPKI(TK_KeyObject *key, const TK_PublicKeyType **type, const TK_Item *der,
                            const TK_LogHandler *log);
int TK_GetPrivateAlgorithmType(TK_AIType *private_ai, TK_AlgorithmObject *public_algorithm,
                               const TK_LogHandler *log);

// The digest object (numbers 4 and 5), initialised with the toolkit chooser.
int TK_CreateDigestObject(TK_AlgorithmObject **digest, int number);
int TK_UpdateDigestObject(TK_AlgorithmObject *digest, const unsigned char *data, unsigned int len,
                          const TK_LogHandler *log);
// out has room for 16 bytes.
int TK_FinishDigestObject(unsigned char *out, unsigned int *len, TK_AlgorithmObject *digest,
                          const TK_LogHandler *log);
void TK_DestroyDigestObject(TK_AlgorithmObject **digest);
