// Algorithm and key objects, the algorithm-info (AI) and key-info (KI)
// types, method objects, method entries and choosers, and the operation
// entry points (digest, encode and decode, encrypt and decrypt, sign and
// verify, random, key generation, key agreement).
//
// A caller binds one AI type with its parameters to a fresh algorithm
// object; the AI builds a method object that fixes which operations the
// object accepts. At the first Init the method object picks an
// implementation from the caller's chooser, a null-terminated list of method
// entries. A key is stored into a key object in the form of one KI type;
// implementations ask for the form they need and the key object converts
// (and keeps every converted form). Results are algorithm-layer codes.
#pragma once

#include <cstdint>

#include "crypto/algorithms/dh.h"
#include "crypto/algorithms/keyed_mac.h"
#include "crypto/algorithms/rc2.h"
#include "crypto/algorithms/rsa.h"
#include "crypto/core/tk_core.h"
#include "crypto/core/tk_owned.h"

// Declared ahead because the handler tables and descriptors below take pointers to objects that
// are defined only after them.
struct TK_AlgorithmObject;
struct TK_KeyObject;
struct TK_MethodObject;
struct TK_MethodEntry;

// A null-terminated array of method entries, tried in order.
typedef const TK_MethodEntry *const *TK_Chooser;

// Word 0 of every AI descriptor; the descriptor's address is the AI's identity.
struct TK_AIHandlers {
    // Runs on an object with no info yet. It must check params, copy what has to outlive the call
    // and file an entry under descriptor; a nonzero result stops the binding before a method
    // object is built.
    int (*SetParams)(const void *descriptor, TK_AlgorithmObject *object, const void *params);
    // Null when out of memory or when the needed info is missing.
    TK_MethodObject *(*CreateMethodObject)(const void *descriptor, TK_AlgorithmObject *object);
    // Derives this type's parameters from what the object already holds. It is called only when no
    // entry for descriptor exists, and its result is cached, so the memory behind it must last as
    // long as the object.
    int (*GetParams)(const void *descriptor, void **result, TK_AlgorithmObject *object);
};

// Descriptors must be long-lived single objects: a copy with the same handlers has another address
// and would count as a different type. Several types can share one handler table and still be
// distinct.
struct TK_AIDescriptor {
    const TK_AIHandlers *handlers;
};

struct TK_KIDescriptor {
    // Called on a key with no info. It stores the record in the descriptor's form and must add an
    // info entry for it.
    int (*AddToKey)(TK_KeyObject *key, const void *data);
    // Converts from a form the key already holds. It may add entries to the key while working, so
    // TK_GetKeyInfoFor searches again afterwards before caching the result.
    int (*GetFromKey)(void **data, TK_KeyObject *key);
};

// Stores the descriptor's address; an AI type answers 0, a KI type 1.
typedef int (*TK_AIType)(const TK_AIDescriptor **descriptor);
// The different answers let TK_SetKeyInfo and TK_SetAlgorithmInfo refuse a type function of the
// wrong kind, which the compiler would not catch after a cast.
typedef int (*TK_KIType)(const TK_KIDescriptor **descriptor);

// One stored form of an object's parameters or key. The array holding these entries can move when
// it grows, so keep the value rather than a pointer to the entry.
struct TK_InfoEntry {
    const void *descriptor;
    // What this points to depends on the descriptor: 8 IV bytes for TK_AI_DES_CBC, a whole record
    // for TK_AI_RC2_CBC. It is null for types without parameters, so null does not mean that the
    // entry is missing.
    void *value;
};

// Bound once and not rebound: the first entry comes from TK_SetAlgorithmInfo, and later ones are
// forms computed on request. The object must stay at the address where it was created, because
// self records it.
struct TK_AlgorithmObject {
    // Holds the info array and the parameter copies. It is released after the method object, which
    // may have been built from pointers into it.
    TK_OwnedMemory owned;
    // Also serves as the bound flag: 0 lets TK_SetAlgorithmInfo proceed and makes
    // TK_GetAlgorithmInfo fail.
    uint32_t info_count;
    TK_InfoEntry *info;
    // Null until binding succeeds. The object owns it and frees it through the method's own
    // destroy function.
    TK_MethodObject *method;
    uint32_t initialised;
    // Compared by address with a private constant, so an object of the other kind is not accepted.
    const void *tag;
    // Equals the object's own address while it is alive. It is cleared first on destruction, so
    // checks made during teardown already fail.
    TK_AlgorithmObject *self;
};

// Follows the same scheme as the algorithm object but has no method: a key only stores forms of
// itself. Its first entry is the form given to TK_SetKeyInfo, and conversions add others.
struct TK_KeyObject {
    TK_OwnedMemory owned;
    uint32_t info_count;
    // Values handed out by TK_GetKeyInfo come from these entries and belong to the key, so they
    // must not be used after TK_DestroyKey.
    TK_InfoEntry *info;
    const void *tag;
    TK_KeyObject *self;
};

// Parameter records of the AI types.
struct TK_RC4WithMACParams {
    // Optional. If the pointer is null or salt_len is 0, the stored copy has a null salt and
    // length 0.
    const unsigned char *salt;
    unsigned int salt_len;
    unsigned int mac_length;  // 2-16
};
// The salt pointer must not be null and is copied with the record. The iteration count is stored
// as given.
struct TK_PBEParams {
    const unsigned char *salt;  // 8 bytes
    unsigned int iterations;
};
// Not interchangeable with TK_PBEParams: effective_bits comes first and shifts the other fields,
// and params arrives as a void pointer, so a mix-up compiles without complaint.
struct TK_PBERC2Params {
    unsigned int effective_bits;
    const unsigned char *salt;  // 8 bytes
    unsigned int iterations;
};
// TK_AI_RC2_CBC(Pad): TK_RC2Params; TK_AI_RSAKeyGen: TK_RSAKeyGenParams;
// TK_AI_DHParamGen: TK_DHParamGenParams; TK_AI_DHKeyAgree: TK_DHKeyAgreeParams.

// Key records of the KI types. TK_KI_Item, the BER forms: TK_Item.
// TK_KI_DESKey, TK_KI_DESKeyParity, TK_KI_DES_EDE3Key: the key bytes.
// TK_KI_RSAPublic: TK_RSAPublicKey. TK_KI_RSAPrivateCRT: TK_RSAPrivateKey.
struct TK_RSAPrivateExponentKey {
    // This record has only the modulus and private exponent. Without the primes, a key given in
    // this form alone cannot supply the values for a Chinese remainder computation;
    // TK_RSAComponents carries them.
    TK_Item modulus;
    TK_Item exponent;
};
// The eight integers, in PKCS #1 order (the layout of TK_RSAKeyPair).
typedef TK_RSAKeyPair TK_RSAComponents;

// Algorithm objects.
int TK_CreateAlgorithm(TK_AlgorithmObject **object);
// Takes the address of the caller's pointer and sets it to null, even when the object turns out to
// be invalid. A pointer that is already null is accepted.
void TK_DestroyAlgorithm(TK_AlgorithmObject **object);
// Works once per object. Parameters are copied before it returns, so for the types with plain
// parameter records the caller may release its buffers afterwards.
int TK_SetAlgorithmInfo(TK_AlgorithmObject *object, TK_AIType type, const void *params);
// The value belongs to the object; a computed form is cached on it.
int TK_GetAlgorithmInfo(void **params, TK_AlgorithmObject *object, TK_AIType type);

// Key objects.
int TK_CreateKey(TK_KeyObject **key);
// Returns 0 for a pointer that is already null, and an error for an object that fails the validity
// check.
int TK_DestroyKey(TK_KeyObject **key);
// Works once per key; a second call returns TK_AE_KEY_INFO_SET. To change a key, create a new
// object.
int TK_SetKeyInfo(TK_KeyObject *key, TK_KIType type, const void *data);
// Asking for the form that was set returns the stored value. Another form is converted on the
// first request and served from the key after that.
int TK_GetKeyInfo(void **data, TK_KeyObject *key, TK_KIType type);

// AI types.
int TK_AI_Base64(const TK_AIDescriptor **d);
// Takes no parameters: params is ignored and may be null. The same holds for MD5, the alternative
// digest and the two random types.
int TK_AI_MD2(const TK_AIDescriptor **d);
int TK_AI_MD5(const TK_AIDescriptor **d);
int TK_AI_AltDigest(const TK_AIDescriptor **d);
// The parameter is a pointer to a uint32_t holding the MAC length, at least 2. Null is refused.
int TK_AI_KeyedMAC(const TK_AIDescriptor **d);
int TK_AI_MD2Random(const TK_AIDescriptor **d);
int TK_AI_MD5Random(const TK_AIDescriptor **d);
int TK_AI_RC4(const TK_AIDescriptor **d);
// The parameter is a TK_RC4WithMACParams, while plain RC4 takes none.
int TK_AI_RC4WithMAC(const TK_AIDescriptor **d);
// The parameter is a pointer to the 8 IV bytes themselves. The EDE3, DESX and padded DES types
// take the same.
int TK_AI_DES_CBC(const TK_AIDescriptor **d);
int TK_AI_DES_EDE3_CBC(const TK_AIDescriptor **d);
int TK_AI_DESX_CBC(const TK_AIDescriptor **d);
int TK_AI_DES_CBCPad(const TK_AIDescriptor **d);
int TK_AI_RC2_CBC(const TK_AIDescriptor **d);
int TK_AI_RC2_CBCPad(const TK_AIDescriptor **d);
// Takes no parameters. The PKCS1 types build a dedicated method object, while the raw RSA types
// below are handled as ordinary ciphers.
int TK_AI_RSAPrivatePKCS1(const TK_AIDescriptor **d);
int TK_AI_RSAPublicPKCS1(const TK_AIDescriptor **d);
int TK_AI_RSAPrivateRaw(const TK_AIDescriptor **d);
int TK_AI_RSAPublicRaw(const TK_AIDescriptor **d);
// Takes no parameters, and the digest is fixed by the type. The object built is a signature
// method, not a cipher or digest.
int TK_AI_MD2WithRSA(const TK_AIDescriptor **d);
int TK_AI_MD5WithRSA(const TK_AIDescriptor **d);
int TK_AI_RSAKeyGen(const TK_AIDescriptor **d);
int TK_AI_DHParamGen(const TK_AIDescriptor **d);
int TK_AI_DHKeyAgree(const TK_AIDescriptor **d);
// The parameter is a TK_PBEParams for the two DES types; the two RC2 types below need a
// TK_PBERC2Params.
int TK_AI_PBE_MD2_DES(const TK_AIDescriptor **d);
int TK_AI_PBE_MD5_DES(const TK_AIDescriptor **d);
int TK_AI_PBE_MD2_RC2(const TK_AIDescriptor **d);
int TK_AI_PBE_MD5_RC2(const TK_AIDescriptor **d);
// PEM names (parameter: the header text).
int TK_AI_DES_CBC_PEM(const TK_AIDescriptor **d);
int TK_AI_RC2_CBC_PEM(const TK_AIDescriptor **d);
int TK_AI_RSA_MD2_PEM(const TK_AIDescriptor **d);
int TK_AI_RSA_MD5_PEM(const TK_AIDescriptor **d);
int TK_AI_RSAPrivate_PEM(const TK_AIDescriptor **d);
int TK_AI_RSAPublic_PEM(const TK_AIDescriptor **d);
// DER AlgorithmIdentifiers (parameter: a TK_Item).
int TK_AI_DES_CBC_BER(const TK_AIDescriptor **d);
int TK_AI_RC2_CBC_BER(const TK_AIDescriptor **d);
// Besides being a type in its own right, this is what the MD2WithRSA type passes to its signature
// method to identify the digest. TK_AI_MD5_BER does the same for MD5WithRSA.
int TK_AI_MD2_BER(const TK_AIDescriptor **d);
int TK_AI_MD5_BER(const TK_AIDescriptor **d);
int TK_AI_MD2WithRSA_BER(const TK_AIDescriptor **d);
int TK_AI_MD5WithRSA_BER(const TK_AIDescriptor **d);
int TK_AI_RSAPrivate_BER(const TK_AIDescriptor **d);
int TK_AI_RSAPublic_BER(const TK_AIDescriptor **d);
int TK_AI_PBE_MD2_DES_BER(const TK_AIDescriptor **d);
int TK_AI_PBE_MD5_DES_BER(const TK_AIDescriptor **d);
int TK_AI_PBE_MD2_RC2_BER(const TK_AIDescriptor **d);
int TK_AI_PBE_MD5_RC2_BER(const TK_AIDescriptor **d);

// KI types.
int TK_KI_Item(const TK_KIDescriptor **d);
int TK_KI_DESKey(const TK_KIDescriptor **d);
int TK_KI_DESKeyParity(const TK_KIDescriptor **d);
int TK_KI_DES_EDE3Key(const TK_KIDescriptor **d);
int TK_KI_RSAPublic(const TK_KIDescriptor **d);
int TK_KI_RSAPrivate(const TK_KIDescriptor **d);
int TK_KI_RSAPrivateComponents(const TK_KIDescriptor **d);
int TK_KI_RSAPrivateCRT(const TK_KIDescriptor **d);
int TK_KI_RSAPublicBER(const TK_KIDescriptor **d);
int TK_KI_RSAPrivateBER(const TK_KIDescriptor **d);

// Method objects begin with the interface's destroy function (the
// interface's identity) and the operation table, whose slot 0 is the
// object's destructor.
typedef void (*TK_MethodDestroy)(TK_MethodObject *method);
// The common head of method objects. A concrete object must start with these two fields in this
// order, so that a pointer to it can be handled as a TK_MethodObject.
struct TK_MethodObject {
    // TK_FreeMethodObject calls it with the object. Comparing it with one of the interface
    // functions below also tells which operations the object supports.
    TK_MethodDestroy destroy;
    // Untyped because the table differs by interface. Check destroy before casting:
    // TK_DigestInterface goes with TK_DigestOps, TK_CipherInterface with TK_CipherOps, and so on.
    const void *ops;
};

// These functions share the TK_MethodDestroy signature. Each interface needs a function of its
// own, since the address is what identifies it.
void TK_DigestInterface(TK_MethodObject *method);
void TK_EncodingInterface(TK_MethodObject *method);
void TK_CipherInterface(TK_MethodObject *method);
void TK_RandomInterface(TK_MethodObject *method);
void TK_SignatureInterface(TK_MethodObject *method);
void TK_KeyGenInterface(TK_MethodObject *method);
void TK_KeyAgreeInterface(TK_MethodObject *method);

// Used in the order Init, any number of Updates, then Final. The data may be split across Updates
// in any way without changing a digest's result.
struct TK_DigestOps {
    // Has to stay the first slot, here and in the other operation tables, so that an object can be
    // torn down without knowing its interface.
    void (*destructor)(TK_MethodObject *m);
    // The chooser comes in here and not at binding time, so the caller decides which
    // implementations are available. The key matters for keyed types such as the MAC.
    int (*Init)(TK_MethodObject *m, TK_KeyObject *key, TK_Chooser chooser, const TK_Surrender *s);
    int (*Update)(TK_MethodObject *m, const unsigned char *data, unsigned int len,
                  const TK_Surrender *s);
    // cap is the room at out, and out_len receives the length.
    int (*Final)(TK_MethodObject *m, unsigned char *out, unsigned int *out_len, unsigned int cap,
                 const TK_Surrender *s);
};

// Has no key, chooser or surrender arguments, unlike the other interfaces: an encoding such as
// Base64 has no secret and no choice of implementation.
struct TK_EncodingOps {
    void (*destructor)(TK_MethodObject *m);
    int (*EncodeInit)(TK_MethodObject *m);
    int (*DecodeInit)(TK_MethodObject *m);
    // Base64 turns 3 input bytes into 4 characters, so output does not keep step with input, and
    // out_len must be read after each call.
    int (*EncodeUpdate)(TK_MethodObject *m, unsigned char *out, unsigned int *out_len,
                        unsigned int cap, const unsigned char *in, unsigned int in_len);
    int (*DecodeUpdate)(TK_MethodObject *m, unsigned char *out, unsigned int *out_len,
                        unsigned int cap, const unsigned char *in, unsigned int in_len);
    // Deals with input that did not fill a whole group: in Base64, 1 or 2 leftover bytes become 4
    // characters with padding.
    int (*EncodeFinal)(TK_MethodObject *m, unsigned char *out, unsigned int *out_len,
                       unsigned int cap);
    int (*DecodeFinal)(TK_MethodObject *m, unsigned char *out, unsigned int *out_len,
                       unsigned int cap);
};

// Encryption and decryption have separate slots for the whole sequence. An operation begun with
// one Init must be continued with the Update and Final of the same direction.
struct TK_CipherOps {
    void (*destructor)(TK_MethodObject *m);
    int (*BlockSize)(TK_MethodObject *m, unsigned int *size);
    // The direction is part of choosing an implementation, since a method entry serves one
    // direction only. The chooser must hold an entry for the one asked for.
    int (*EncryptInit)(TK_MethodObject *m, TK_KeyObject *key, TK_Chooser chooser,
                       const TK_Surrender *s);
    int (*DecryptInit)(TK_MethodObject *m, TK_KeyObject *key, TK_Chooser chooser,
                       const TK_Surrender *s);
    // random is an algorithm object acting as a source of random bytes. PKCS #1 encryption
    // padding, for example, contains random bytes, while CBC and RC4 are fully determined by key,
    // parameters and input.
    int (*EncryptUpdate)(TK_MethodObject *m, unsigned char *out, unsigned int *out_len,
                         unsigned int cap, const unsigned char *in, unsigned int in_len,
                         TK_AlgorithmObject *random, const TK_Surrender *s);
    int (*DecryptUpdate)(TK_MethodObject *m, unsigned char *out, unsigned int *out_len,
                         unsigned int cap, const unsigned char *in, unsigned int in_len,
                         TK_AlgorithmObject *random, const TK_Surrender *s);
    // For a padded block cipher this is where the last block appears: with 8-byte blocks, a
    // 16-byte message grows to 24 bytes, so leave room for one more block.
    int (*EncryptFinal)(TK_MethodObject *m, unsigned char *out, unsigned int *out_len,
                        unsigned int cap, TK_AlgorithmObject *random, const TK_Surrender *s);
    int (*DecryptFinal)(TK_MethodObject *m, unsigned char *out, unsigned int *out_len,
                        unsigned int cap, TK_AlgorithmObject *random, const TK_Surrender *s);
};

// Init comes first, then Update mixes in seed bytes, and Generate draws output. There is no Final,
// as a generator has no natural end. Output is no less predictable than the seed it was given.
struct TK_RandomOps {
    void (*destructor)(TK_MethodObject *m);
    int (*Init)(TK_MethodObject *m, TK_Chooser chooser, const TK_Surrender *s);
    int (*Update)(TK_MethodObject *m, const unsigned char *seed, unsigned int len,
                  const TK_Surrender *s);
    int (*Generate)(TK_MethodObject *m, unsigned char *out, unsigned int len,
                    const TK_Surrender *s);
};

// Data is fed in the same way for signing and verifying, but the two ends differ: SignFinal writes
// a signature, while VerifyFinal takes one as input and gives its verdict as the return code.
struct TK_SignatureOps {
    void (*destructor)(TK_MethodObject *m);
    int (*SignInit)(TK_MethodObject *m, TK_KeyObject *key, TK_Chooser chooser,
                    const TK_Surrender *s);
    int (*VerifyInit)(TK_MethodObject *m, TK_KeyObject *key, TK_Chooser chooser,
                      const TK_Surrender *s);
    int (*SignUpdate)(TK_MethodObject *m, const unsigned char *data, unsigned int len,
                      const TK_Surrender *s);
    int (*VerifyUpdate)(TK_MethodObject *m, const unsigned char *data, unsigned int len,
                        const TK_Surrender *s);
    int (*SignFinal)(TK_MethodObject *m, unsigned char *out, unsigned int *out_len,
                     unsigned int cap, TK_AlgorithmObject *random, const TK_Surrender *s);
    int (*VerifyFinal)(TK_MethodObject *m, const unsigned char *signature, unsigned int len,
                       TK_AlgorithmObject *random, const TK_Surrender *s);
};

// One Init serves two kinds of generation, and the bound type decides which one applies: key pairs
// for RSA, parameters for Diffie-Hellman.
struct TK_KeyGenOps {
    void (*destructor)(TK_MethodObject *m);
    int (*Init)(TK_MethodObject *m, TK_Chooser chooser, const TK_Surrender *s);
    // The two results go into separate key objects, which must be created by the caller first. As
    // a key object can be set only once, both should be empty.
    int (*GenerateKeypair)(TK_MethodObject *m, TK_KeyObject *public_key, TK_KeyObject *private_key,
                           TK_AlgorithmObject *random, const TK_Surrender *s);
    // The result is an algorithm object and not a key, because Diffie-Hellman parameters are the
    // parameters of an AI type. It should be newly created and unbound.
    int (*GenerateParameters)(TK_MethodObject *m, TK_AlgorithmObject *result,
                              TK_AlgorithmObject *random, const TK_Surrender *s);
};

// Phase1 must come before Phase2: it produces this side's public value from a fresh private value,
// and Phase2 combines that same private value with the other side's public value.
struct TK_KeyAgreeOps {
    void (*destructor)(TK_MethodObject *m);
    int (*Init)(TK_MethodObject *m, TK_Chooser chooser, const TK_Surrender *s);
    int (*Phase1)(TK_MethodObject *m, unsigned char *out, unsigned int *out_len, unsigned int cap,
                  TK_AlgorithmObject *random, const TK_Surrender *s);
    int (*Phase2)(TK_MethodObject *m, unsigned char *out, unsigned int *out_len, unsigned int cap,
                  const unsigned char *other, unsigned int other_len, const TK_Surrender *s);
};

// Method tables: the plain functions of one implementation over a context
// the method object allocates. Results are implementation codes.
struct TK_CipherTable {
    // Called before Init, as the caller has to allocate the context first. Key and params are
    // passed because the size may depend on them.
    int (*ContextSize)(unsigned int *size, const void *key, const void *params);
    // key arrives already converted to the form named by ki in the method entry, so an
    // implementation casts it to that record without further checks.
    int (*Init)(void *ctx, const void *key, const void *params, const TK_Surrender *s);
    int (*Update)(void *ctx, unsigned char *out, unsigned int *out_len, unsigned int cap,
                  const unsigned char *in, unsigned int in_len, const TK_Surrender *s);
    int (*Final)(void *ctx, unsigned char *out, unsigned int *out_len, unsigned int cap,
                 const TK_Surrender *s);
    // Gives a limit on the output for in_len more bytes of input, so the room can be checked
    // before an Update.
    int (*OutputBound)(void *ctx, unsigned int *bound, unsigned int in_len);
    int (*BlockSize)(void *ctx, unsigned int *size);
};

struct TK_DigestTable {
    // param is the value stored for the AI type: null for plain digests, a pointer to the MAC
    // length for the keyed MAC.
    int (*ContextSize)(unsigned int *size, const void *param);
    int (*Init)(void *ctx, const void *param, const TK_Surrender *s);
    int (*Update)(void *ctx, const unsigned char *data, unsigned int len, const TK_Surrender *s);
    // 10 (and the needed length in *out_len) when cap is below the digest length.
    int (*Final)(void *ctx, unsigned char *out, unsigned int *out_len, unsigned int cap,
                 const TK_Surrender *s);
    // Asks the context and not the table, because the length is not fixed for every entry: for the
    // keyed MAC it is a parameter.
    int (*DigestLength)(void *ctx, unsigned int *len);
};

// Mirrors TK_RandomOps one level down, with the context passed explicitly in place of the method
// object.
struct TK_RandomTable {
    int (*ContextSize)(unsigned int *size, const void *param);
    int (*Init)(void *ctx, const void *param, const TK_Surrender *s);
    int (*Update)(void *ctx, const unsigned char *seed, unsigned int len, const TK_Surrender *s);
    int (*Generate)(void *ctx, unsigned char *out, unsigned int len, const TK_Surrender *s);
};

// Sizes comes first, then Init with the two buffers it asked for, then Generate with as many
// random bytes as random_count says. Generate is given no length for random, so too short a buffer
// would not be noticed.
struct TK_KeyGenTable {
    // result_form: a TK_KIDescriptor (key pairs) or TK_AIDescriptor (parameters).
    int (*Sizes)(unsigned int *ctx_size, unsigned int *work_size, unsigned int *random_count,
                 const void **result_form, const void *params);
    int (*Init)(void *ctx, void *work, const void *params, const TK_Surrender *s);
    // 8: try again with fresh random bytes.
    int (*Generate)(void *ctx, void **result, const unsigned char *random, const TK_Surrender *s);
};

// Follows the same pattern as key generation: Sizes, then Init on caller-allocated buffers, then
// the phases.
struct TK_KeyAgreeTable {
    int (*Sizes)(unsigned int *ctx_size, unsigned int *work_size, unsigned int *private_len,
                 const void *key, const void *params);
    int (*Init)(void *ctx, void *work, const void *key, const void *params, const TK_Surrender *s);
    // private_value comes without a length. It must have the number of bytes reported by Sizes or
    // PrivateLength.
    int (*Phase1)(void *ctx, unsigned char *out, unsigned int *out_len, unsigned int cap,
                  const unsigned char *private_value, const TK_Surrender *s);
    int (*Phase2)(void *ctx, unsigned char *out, unsigned int *out_len, unsigned int cap,
                  const unsigned char *other, unsigned int other_len, const TK_Surrender *s);
    int (*PrivateLength)(void *ctx, unsigned int *len);
};

// Ties an algorithm type and direction to one implementation. The tables are static data, so
// adding an implementation means adding an entry and listing it in a chooser.
struct TK_MethodEntry {
    // Matched by address against the type being used, so it must point at the shared descriptor
    // and not at a copy.
    const TK_AIDescriptor *ai;
    uint32_t direction;         // 1 encryption; 0 decryption and every other interface
    const TK_KIDescriptor *ki;  // the key form the implementation needs, or null
    // Untyped, and its real type follows from the algorithm: a TK_DigestTable for MD5, a
    // TK_CipherTable for RC4. A wrong pairing compiles but calls functions with the wrong
    // arguments.
    const void *table;
};

// The toolkit's method entries (numbered as the toolkit documents them).
extern const TK_MethodEntry TK_ME_RSAPrivateDecrypt;  // 1
// RSA private-key encryption is the signing direction, and its counterpart is public-key
// decryption. A caller that signs and verifies therefore needs two different entries.
extern const TK_MethodEntry TK_ME_RSAPrivateEncrypt;  // 2
extern const TK_MethodEntry TK_ME_DESCBCDecrypt;      // 3
extern const TK_MethodEntry TK_ME_DESCBCEncrypt;      // 4
extern const TK_MethodEntry TK_ME_DHKeyAgree;         // 5
extern const TK_MethodEntry TK_ME_DHParamGen;         // 6
extern const TK_MethodEntry TK_ME_DES3CBCDecrypt;     // 7
extern const TK_MethodEntry TK_ME_DES3CBCEncrypt;     // 8
extern const TK_MethodEntry TK_ME_DESXCBCDecrypt;     // 9
extern const TK_MethodEntry TK_ME_DESXCBCEncrypt;     // 10
extern const TK_MethodEntry TK_ME_KeyedMAC;           // 11
extern const TK_MethodEntry TK_ME_AltDigest;          // 12
extern const TK_MethodEntry TK_ME_MD2;                // 13
// A digest and the generator based on it are separate entries, because they belong to different
// interfaces. Listing TK_ME_MD2 does not make MD2Random available.
extern const TK_MethodEntry TK_ME_MD2Random;          // 14
extern const TK_MethodEntry TK_ME_MD5;                // 15
extern const TK_MethodEntry TK_ME_MD5Random;          // 16
extern const TK_MethodEntry TK_ME_RC2CBCDecrypt;      // 17
extern const TK_MethodEntry TK_ME_RC2CBCEncrypt;      // 18
extern const TK_MethodEntry TK_ME_RC4Decrypt;         // 19
extern const TK_MethodEntry TK_ME_RC4Encrypt;         // 20
extern const TK_MethodEntry TK_ME_RC4WithMACDecrypt;  // 21
extern const TK_MethodEntry TK_ME_RC4WithMACEncrypt;  // 22
extern const TK_MethodEntry TK_ME_RSAKeyGen;          // 23
extern const TK_MethodEntry TK_ME_RSAPublicDecrypt;   // 24
extern const TK_MethodEntry TK_ME_RSAPublicEncrypt;   // 25

// The toolkit's own chooser (certificates, CRLs, PEM, PKCS, digest objects),
// the full chooser, and the single-entry lists of the SSL client.
extern const TK_MethodEntry *const TK_ToolkitChooser[];
// Listing entries here makes the linker pull in their implementations, so a program that needs few
// algorithms stays smaller with a short chooser of its own.
extern const TK_MethodEntry *const TK_FullChooser[];
// Holds one direction only. The decrypting side of a connection needs TK_RC4DecryptChooser,
// although RC4 itself does the same work both ways.
extern const TK_MethodEntry *const TK_RC4EncryptChooser[];
extern const TK_MethodEntry *const TK_RC4DecryptChooser[];
extern const TK_MethodEntry *const TK_MD5RandomChooser[];
extern const TK_MethodEntry *const TK_MD5Chooser[];

// Operation entry points.
int TK_DigestInit(TK_AlgorithmObject *a, TK_KeyObject *key, TK_Chooser chooser,
                  const TK_Surrender *s);
// Valid after TK_DigestInit. Call it as often as needed with consecutive pieces of the message.
int TK_DigestUpdate(TK_AlgorithmObject *a, const unsigned char *data, unsigned int len,
                    const TK_Surrender *s);
int TK_DigestFinal(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                   unsigned int cap, const TK_Surrender *s);
// Needs no chooser, so an object bound to TK_AI_Base64 can be used right after binding.
int TK_EncodeInit(TK_AlgorithmObject *a);
int TK_EncodeUpdate(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                    unsigned int cap, const unsigned char *in, unsigned int in_len);
int TK_EncodeFinal(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                   unsigned int cap);
int TK_DecodeInit(TK_AlgorithmObject *a);
int TK_DecodeUpdate(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                    unsigned int cap, const unsigned char *in, unsigned int in_len);
int TK_DecodeFinal(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                   unsigned int cap);
// The algorithm object must already be bound, and the key must hold a form that can be converted
// to what the chosen implementation needs.
int TK_EncryptInit(TK_AlgorithmObject *a, TK_KeyObject *key, TK_Chooser chooser,
                   const TK_Surrender *s);
int TK_EncryptUpdate(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                     unsigned int cap, const unsigned char *in, unsigned int in_len,
                     TK_AlgorithmObject *random, const TK_Surrender *s);
int TK_EncryptFinal(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                    unsigned int cap, TK_AlgorithmObject *random, const TK_Surrender *s);
int TK_DecryptInit(TK_AlgorithmObject *a, TK_KeyObject *key, TK_Chooser chooser,
                   const TK_Surrender *s);
int TK_DecryptUpdate(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                     unsigned int cap, const unsigned char *in, unsigned int in_len,
                     TK_AlgorithmObject *random, const TK_Surrender *s);
// With a padded type this is where bad padding can show up, so decrypted data should not be
// treated as complete before this call succeeds.
int TK_DecryptFinal(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                    unsigned int cap, TK_AlgorithmObject *random, const TK_Surrender *s);
int TK_SignInit(TK_AlgorithmObject *a, TK_KeyObject *key, TK_Chooser chooser,
                const TK_Surrender *s);
int TK_SignUpdate(TK_AlgorithmObject *a, const unsigned char *data, unsigned int len,
                  const TK_Surrender *s);
int TK_SignFinal(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len, unsigned int cap,
                 TK_AlgorithmObject *random, const TK_Surrender *s);
// Takes the public key, while TK_SignInit takes the private one. Both sides must be bound to the
// same signature type.
int TK_VerifyInit(TK_AlgorithmObject *a, TK_KeyObject *key, TK_Chooser chooser,
                  const TK_Surrender *s);
int TK_VerifyUpdate(TK_AlgorithmObject *a, const unsigned char *data, unsigned int len,
                    const TK_Surrender *s);
// 0 when the signature verifies, 540 when not.
int TK_VerifyFinal(TK_AlgorithmObject *a, const unsigned char *signature, unsigned int len,
                   TK_AlgorithmObject *random, const TK_Surrender *s);
int TK_RandomInit(TK_AlgorithmObject *a, TK_Chooser chooser, const TK_Surrender *s);
// Seed bytes may be supplied in several calls. They should come from unpredictable sources,
// because a generator started from the same seed repeats its output.
int TK_RandomUpdate(TK_AlgorithmObject *a, const unsigned char *seed, unsigned int len,
                    const TK_Surrender *s);
int TK_RandomGenerate(TK_AlgorithmObject *a, unsigned char *out, unsigned int len,
                      const TK_Surrender *s);
int TK_GenerateInit(TK_AlgorithmObject *a, TK_Chooser chooser, const TK_Surrender *s);
// random must be a separate algorithm object, bound to a random type, initialised and seeded
// beforehand.
int TK_GenerateKeypair(TK_AlgorithmObject *a, TK_KeyObject *public_key, TK_KeyObject *private_key,
                       TK_AlgorithmObject *random, const TK_Surrender *s);
int TK_GenerateParameters(TK_AlgorithmObject *a, TK_AlgorithmObject *result,
                          TK_AlgorithmObject *random, const TK_Surrender *s);
int TK_KeyAgreeInit(TK_AlgorithmObject *a, TK_Chooser chooser, const TK_Surrender *s);
// out receives the public value to send to the other party. The private value stays inside the
// algorithm object, which must be kept for Phase2.
int TK_KeyAgreePhase1(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                      unsigned int cap, TK_AlgorithmObject *random, const TK_Surrender *s);
// other is the value the peer produced in its own Phase1 under the same prime and base; with
// different parameters the two sides would not arrive at the same secret.
int TK_KeyAgreePhase2(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                      unsigned int cap, const unsigned char *other, unsigned int other_len,
                      const TK_Surrender *s);
