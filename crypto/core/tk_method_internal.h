// Shared by the toolkit's AI types, key forms and method objects; not for
// callers outside the toolkit.
#pragma once

#include "crypto/core/tk_algorithm.h"

// Info lists of both object kinds. Adding resizes the array by one pair.
int TK_AddAlgorithmInfo(TK_AlgorithmObject *object, const void *descriptor, void *value);
TK_InfoEntry *TK_FindAlgorithmInfo(TK_AlgorithmObject *object, const void *descriptor);
int TK_AddKeyInfo(TK_KeyObject *key, const void *descriptor, void *value);
TK_InfoEntry *TK_FindKeyInfo(TK_KeyObject *key, const void *descriptor);
// TK_GetKeyInfo by descriptor (a null key gives 530).
int TK_GetKeyInfoFor(void **data, TK_KeyObject *key, const TK_KIDescriptor *descriptor);
int TK_SetKeyInfoFor(TK_KeyObject *key, const TK_KIDescriptor *descriptor, const void *data);
// Binds an AI by descriptor, as TK_SetAlgorithmInfo does after its type function.
int TK_SetAlgorithmInfoFor(TK_AlgorithmObject *object, const TK_AIDescriptor *descriptor,
                           const void *params);
int TK_GetAlgorithmInfoFor(void **params, TK_AlgorithmObject *object,
                           const TK_AIDescriptor *descriptor);

// Copies an integer into memory the holder owns, leading zero bytes dropped.
int TK_CopyInteger(TK_OwnedMemory *owned, TK_Item *item);

bool TK_ValidAlgorithm(const TK_AlgorithmObject *object);
bool TK_ValidKey(const TK_KeyObject *key);  // false for null

// Kinds of chooser-backed method objects.
enum TK_MethodKind { TK_MK_DIGEST, TK_MK_CIPHER, TK_MK_RANDOM, TK_MK_KEYGEN, TK_MK_KEYAGREE };

// A chooser-backed method object; composite methods embed it.
struct TK_ChooserMethod {
    TK_MethodObject base;
    const void *chosen;  // method table, null until Init
    const TK_AIDescriptor *ai;
    const void *params;
    int kind;
    unsigned char *context;
    unsigned int context_size;
    unsigned char *work;
    unsigned int work_size;
    unsigned char *random_bytes;  // key generation
    unsigned int random_count;
    const void *result_form;
    unsigned char *private_value;  // key agreement
    unsigned int private_len;
};

// A heap method object of the kind for ai with its stored parameters.
TK_MethodObject *TK_NewChooserMethod(int kind, const TK_AIDescriptor *ai, const void *params);
// For embedding: sets the fields (no operation table) / wipes and frees the buffers.
void TK_ChooserMethodSetup(TK_ChooserMethod *m, int kind, const TK_AIDescriptor *ai,
                           const void *params);
void TK_ChooserMethodRelease(TK_ChooserMethod *m);
int TK_ChooseMethod(TK_ChooserMethod *m, unsigned int direction, TK_KeyObject *key,
                    TK_Chooser chooser, const TK_Surrender *s);

// Direct calls on embedded chooser-backed methods (after a successful choice).
int TK_CMDigestUpdate(TK_ChooserMethod *m, const unsigned char *data, unsigned int len,
                      const TK_Surrender *s);
int TK_CMDigestFinal(TK_ChooserMethod *m, unsigned char *out, unsigned int *out_len,
                     unsigned int cap, const TK_Surrender *s);
int TK_CMCipherUpdate(TK_ChooserMethod *m, unsigned char *out, unsigned int *out_len,
                      unsigned int cap, const unsigned char *in, unsigned int in_len,
                      const TK_Surrender *s);
int TK_CMCipherFinal(TK_ChooserMethod *m, unsigned char *out, unsigned int *out_len,
                     unsigned int cap, const TK_Surrender *s);
int TK_CMBlockSize(TK_ChooserMethod *m, unsigned int *size);

// Frees a heap method object through its interface's destroy function.
void TK_FreeMethodObject(TK_MethodObject *method);

// Builders of the composite methods.
TK_MethodObject *TK_NewPKCS1Method(int private_key, TK_AlgorithmObject *object);
TK_MethodObject *TK_NewSignatureMethod(const TK_AIDescriptor *digest,
                                       const TK_AIDescriptor *digest_oid);
TK_MethodObject *TK_NewPaddingMethod(const TK_AIDescriptor *inner, const void *params);
TK_MethodObject *TK_NewPBEMethod(const TK_AIDescriptor *digest, int rc2, const void *params);
TK_MethodObject *TK_NewBase64Method();

// The RFC 2268 table of effective key bits to parameter versions.
extern const unsigned char TK_RC2VersionTable[256];

// Descriptors the method entries and composite methods refer to.
extern const TK_KIDescriptor TK_KID_Item, TK_KID_DESKey, TK_KID_DESKeyParity, TK_KID_DES_EDE3Key,
    TK_KID_RSAPublic, TK_KID_RSAPrivate, TK_KID_RSAPrivateComponents, TK_KID_RSAPrivateCRT,
    TK_KID_RSAPublicBER, TK_KID_RSAPrivateBER;
extern const TK_AIDescriptor TK_AID_MD2, TK_AID_MD5, TK_AID_AltDigest, TK_AID_KeyedMAC,
    TK_AID_MD2Random, TK_AID_MD5Random, TK_AID_RC4, TK_AID_RC4WithMAC, TK_AID_DES_CBC,
    TK_AID_DES_EDE3_CBC, TK_AID_DESX_CBC, TK_AID_DES_CBCPad, TK_AID_RC2_CBC, TK_AID_RC2_CBCPad,
    TK_AID_RSAPrivatePKCS1, TK_AID_RSAPublicPKCS1, TK_AID_RSAPrivateRaw, TK_AID_RSAPublicRaw,
    TK_AID_MD2WithRSA, TK_AID_MD5WithRSA, TK_AID_RSAKeyGen, TK_AID_DHParamGen, TK_AID_DHKeyAgree,
    TK_AID_PBE_MD2_DES, TK_AID_PBE_MD5_DES, TK_AID_PBE_MD2_RC2, TK_AID_PBE_MD5_RC2, TK_AID_Base64;
