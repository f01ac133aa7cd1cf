// The message context the PEM and PKCS processors share, and the message
// cryptography on it: digests and data-encryption keys (DEKs) chosen from
// algorithm lists, recipients matched against the me set and their DEK
// envelopes, recipient information for the you set and the originator, the
// sender's certificates added to outgoing messages and the certificates and
// CRLs of incoming ones imported into the certificate database. Results are
// toolkit codes.
#pragma once

#include "crypto/messages/tk_crypto_ops.h"
#include "crypto/pki/tk_sets.h"

struct TK_MessageContext;

// Signs a digest for an outgoing message and names the signer.
typedef int (*TK_SignHandler)(TK_MessageContext *ctx, TK_Item *issuer, TK_Item *serial,
                              TK_AlgorithmObject *algorithm, unsigned char *signature,
                              unsigned int *signature_len, unsigned int max,
                              const unsigned char *digest, unsigned int digest_len,
                              const TK_LogHandler *log, const TK_Surrender *surrender);
// Finds the originator of an incoming message and recovers the digest it signed.
typedef int (*TK_VerifyHandler)(TK_MessageContext *ctx, unsigned char *digest,
                                unsigned int *digest_len, unsigned int max, const TK_Item *issuer,
                                const TK_Item *serial, TK_AlgorithmObject *algorithm,
                                const unsigned char *signature, unsigned int signature_len,
                                const TK_DatabaseInterface *db, const TK_LogHandler *log,
                                const TK_Surrender *surrender);
struct TK_MessageHandlers {
    TK_SignHandler sign;
    TK_VerifyHandler verify;
};

enum {
    TK_PEM_KIND_CRL = 16,
    TK_PEM_KIND_SIGNED = 2,
    TK_PEM_KIND_ENCRYPTED = 3,
    TK_PKCS_SIGNED = 2,
    TK_PKCS_ENVELOPED = 3,
    TK_PKCS_SIGNED_ENVELOPED = 4,
};

struct TK_MessageContext {
    TK_AlgorithmObject *digest;
    TK_KeyObject *dek_key;
    TK_AlgorithmObject *dek;
    TK_Object *certs;
    TK_Object *crls;
    int chain_crls;
    TK_Object *me_set;
    unsigned int me_index;
    TK_Object *you_set;
    TK_Object *co_set;
    const TK_MessageHandlers *handlers;
    int kind;
    int version;
};

struct TK_PEMContext {
    TK_MessageContext base;
    unsigned char mic[16];
    unsigned int mic_len;
};

struct TK_PKCSContext {
    TK_MessageContext base;
    int content_absent;
    int digest_output;
    TK_Object *unauthenticated;
    TK_Object *authenticated;
    int owns_authenticated;
};

extern const TK_MessageHandlers TK_DefaultMessageHandlers;

void TK_InitMessageContext(TK_MessageContext *ctx);
void TK_InitPEMContext(TK_PEMContext *ctx);
void TK_InitPKCSContext(TK_PKCSContext *ctx);
void TK_FreeMessageContext(TK_MessageContext *ctx);
void TK_FreePEMContext(TK_PEMContext *ctx);
void TK_FreePKCSContext(TK_PKCSContext *ctx);

int TK_StartMessageDigest(TK_MessageContext *ctx, int number, const TK_LogHandler *log);
int TK_SetMessageDigestFromList(TK_MessageContext *ctx, const void *param, TK_AITypeList list,
                                const TK_LogHandler *log);
int TK_SetMessageDEKFromList(TK_MessageContext *ctx, const void *param, TK_AITypeList list,
                             const TK_LogHandler *log);
// (Re)starts the DEK cipher with its key; every encryption or decryption
// under the DEK begins from its IV.
int TK_StartMessageDEK(TK_MessageContext *ctx, int encrypt, const TK_LogHandler *log);
int TK_AddMessageCert(TK_MessageContext *ctx, unsigned int *position, const TK_Item *ber,
                      const TK_LogHandler *log);
int TK_AddMessageCRL(TK_MessageContext *ctx, unsigned int *position, const TK_Item *ber,
                     const TK_LogHandler *log);
int TK_AddMessageCertOnce(TK_MessageContext *ctx, const TK_Item *der, const TK_LogHandler *log);
int TK_AddMessageCRLOnce(TK_MessageContext *ctx, const TK_Item *der, const TK_LogHandler *log);
int TK_EnsureAuthenticatedAttributes(TK_PKCSContext *ctx);

// DEK and recipients.
int TK_GenerateMessageDEK(TK_MessageContext *ctx, int code, TK_Object *random,
                          const TK_LogHandler *log, const TK_Surrender *surrender);
int TK_MatchRecipient(TK_MessageContext *ctx, int *found, const TK_Item *issuer,
                      const TK_Item *serial, const TK_LogHandler *log);
int TK_OpenDEKEnvelope(TK_MessageContext *ctx, const void *param, TK_AITypeList list,
                       const TK_Item *encrypted_key, const TK_LogHandler *log,
                       const TK_Surrender *surrender);
// Recipient n: a you-set entry, or past them the originator when its me-set
// entry asks for it; a null issuer span when there is none.
int TK_MakeRecipientInfo(TK_MessageContext *ctx, TK_Item *issuer, TK_Item *serial,
                         TK_AlgorithmObject *key_encryption, unsigned char *out,
                         unsigned int *out_len, unsigned int max, unsigned int n,
                         TK_AlgorithmObject *random, const TK_LogHandler *log,
                         const TK_Surrender *surrender);

// The default handlers.
int TK_SignMessage(TK_MessageContext *ctx, TK_Item *issuer, TK_Item *serial,
                   TK_AlgorithmObject *algorithm, unsigned char *signature,
                   unsigned int *signature_len, unsigned int max, const unsigned char *digest,
                   unsigned int digest_len, const TK_LogHandler *log,
                   const TK_Surrender *surrender);
int TK_VerifyMessage(TK_MessageContext *ctx, unsigned char *digest, unsigned int *digest_len,
                     unsigned int max, const TK_Item *issuer, const TK_Item *serial,
                     TK_AlgorithmObject *algorithm, const unsigned char *signature,
                     unsigned int signature_len, const TK_DatabaseInterface *db,
                     const TK_LogHandler *log, const TK_Surrender *surrender);

// Certificates and CRLs in messages.
int TK_AddSenderCertificates(TK_MessageContext *ctx, const TK_LogHandler *log);
int TK_AddChainCertificates(TK_MessageContext *ctx, unsigned int entry, unsigned int count,
                            int send_crls, const TK_LogHandler *log);
int TK_ImportMessageCerts(TK_MessageContext *ctx, const TK_DatabaseInterface *db,
                          const TK_LogHandler *log, const TK_Surrender *surrender);
// As TK_ImportMessageCerts, also placing what is signed by a self-signed
// certificate of the database.
int TK_ImportMessageCertsBySelfSigned(TK_MessageContext *ctx, const TK_DatabaseInterface *db,
                                      const TK_LogHandler *log, const TK_Surrender *surrender);
int TK_VerifyBySelfSignedIssuer(const TK_Item *issuer, const TK_Item *signed_der,
                                const TK_Item *algorithm, const TK_BitString *signature,
                                const TK_DatabaseInterface *db, const TK_LogHandler *log,
                                const TK_Surrender *surrender);
