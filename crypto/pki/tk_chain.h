// Certificate chains: from a certificate up to a trusted top-level
// certification authority (a TLCA: a name and public key the caller trusts),
// each signature checked, each certificate looked up in its issuer's CRL, and
// every certificate and the whole chain given a status with a time.
// Certificates, CRLs and private keys come from the caller's certificate
// database, reached through a TK_DatabaseInterface. Results are toolkit codes.
#pragma once

#include <cstdint>

#include "crypto/core/tk_algorithm.h"
#include "crypto/core/tk_object.h"
#include "crypto/pki/tk_cert.h"
#include "crypto/pki/tk_public_key.h"

// The caller's certificate database. Byte strings come as (pointer, length);
// a result list is a byte-string list (tk_object.h) to which a callback
// appends copies of DER encodings, each with a flags word (TK_ITEM_*). Every
// callback answers 0 on success; a select that finds nothing answers 0 and
// appends nothing.
struct TK_DatabaseInterface {
    // Stores a certificate: the list holds one item, its DER with its flags.
    int (*InsertCert)(const unsigned char *issuer, unsigned int issuer_len,
                      const unsigned char *serial, unsigned int serial_len,
                      const unsigned char *subject, unsigned int subject_len, TK_Object *list,
                      void *user);
    // Stores a CRL: the list holds one item, its DER with its flags.
    int (*InsertCRL)(const unsigned char *issuer, unsigned int issuer_len, TK_Time last_update,
                     TK_Object *list, void *user);
    // Stores a private key (DER, or its password-protected form, at most 713
    // bytes) under its public key (a DER SubjectPublicKeyInfo).
    int (*InsertPrivateKey)(const unsigned char *public_key, unsigned int public_len,
                            const unsigned char *data, unsigned int len, void *user);
    int (*SelectCertByIssuerSerial)(TK_Object *list, const unsigned char *issuer,
                                    unsigned int issuer_len, const unsigned char *serial,
                                    unsigned int serial_len, void *user);
    int (*SelectCertsBySubject)(TK_Object *list, const unsigned char *subject,
                                unsigned int subject_len, void *user);
    // The CRL of this issuer to use at that time; the toolkit takes the first item.
    int (*SelectCRLByIssuer)(TK_Object *list, const unsigned char *issuer, unsigned int issuer_len,
                             TK_Time time, void *user);
    // Copies the stored key data into out (713 bytes); 298 when there is none.
    int (*SelectPrivateKeyByPublicKey)(unsigned char *out, unsigned int *out_len,
                                       const unsigned char *public_key, unsigned int public_len,
                                       void *user);
    void *user;
    void *reserved;  // 0, never read
};

enum { TK_PRIVATE_KEY_MAX = 713 };

// A trusted top-level CA; both byte strings belong to the set holding it.
struct TK_TLCA {
    unsigned char *name;
    unsigned int name_len;
    unsigned char *key;  // SubjectPublicKeyInfo
    unsigned int key_len;
};

typedef int (*TK_ChainConstraint)(TK_Object *chain, void *user, const TK_LogHandler *log);

struct TK_ChainParams {
    unsigned int max_depth;  // default 8
    unsigned int tlca_count;
    TK_TLCA *tlcas;
    TK_ChainConstraint constraint;
    void *constraint_user;
};

enum { TK_CHAIN_DEFAULT_DEPTH = 8 };

enum TK_ChainStatus {
    TK_STATUS_VALID = 1,
    TK_STATUS_PENDING = 2,
    TK_STATUS_EXPIRED = 3,
    TK_STATUS_CRL_EXPIRED = 4,
    TK_STATUS_REVOCATION_UNKNOWN = 5,
    TK_STATUS_REVOKED = 6,
};

const char *TK_CertStatusName(int status);
// Negative when (a, time a) is better than (b, time b), positive when worse, 0 on a tie.
int TK_CompareStatus(int a, TK_Time time_a, int b, TK_Time time_b);

// Database calls.
int TK_DBInsertCert(TK_Object *cert, uint32_t flags, const TK_DatabaseInterface *db,
                    const TK_LogHandler *log);
int TK_DBInsertCRL(TK_Object *crl, uint32_t flags, const TK_DatabaseInterface *db,
                   const TK_LogHandler *log);
int TK_DBSelectCertByIssuerSerial(TK_Object *cert, uint32_t *flags, const TK_Item *issuer,
                                  const unsigned char *serial, unsigned int serial_len,
                                  const TK_DatabaseInterface *db, const TK_LogHandler *log);
int TK_DBSelectCertsBySubject(TK_Object *list, const TK_Item *subject,
                              const TK_DatabaseInterface *db, const TK_LogHandler *log);
int TK_DBSelectCRL(TK_Object *crl, uint32_t *flags, const TK_Item *issuer, TK_Time time,
                   const TK_DatabaseInterface *db, const TK_LogHandler *log);

// Chains. Entry 0 is the certificate the chain was built for, each next one
// the issuer of the one before; the last was issued by a TLCA.
int TK_CreateChain(TK_Object **chain);
void TK_ClearChain(TK_Object *chain);
void TK_DestroyChain(TK_Object **chain);
int TK_GetChainLength(unsigned int *count, TK_Object *chain);
// An empty chain is VALID at the current time.
int TK_GetChainStatus(int *status, TK_Time *time, TK_Object *chain);
int TK_GetChainCert(TK_Object **cert, TK_Object *chain, unsigned int index);
int TK_GetChainCRL(TK_Object **crl, TK_Object *chain, unsigned int index);
int TK_GetChainEntryStatus(int *status, TK_Time *time, TK_Object *chain, unsigned int index);
int TK_GetChainCertIssuerSerial(TK_Object **issuer, const unsigned char **serial, unsigned int *len,
                                TK_Object *chain, unsigned int index, const TK_LogHandler *log);
// Negative when chain a is better than chain b, positive when worse, 0 on a tie.
int TK_CompareChains(TK_Object *a, TK_Object *b);

// Finds a trusted path for the subject name; a key object, when given, gets
// the subject's public key and *type its public-key row.
int TK_BuildChainForName(TK_KeyObject *key, const TK_PublicKeyType **type, TK_Object *chain,
                         unsigned int depth, const TK_Item *subject, TK_Time time,
                         const TK_ChainParams *params, const TK_CertInnerFields *child,
                         const TK_DatabaseInterface *db, const TK_LogHandler *log,
                         const TK_Surrender *surrender);
// Adds the certificate, above its issuers, to the chain.
int TK_BuildChainForCert(TK_Object *chain, unsigned int depth, TK_Object *cert, uint32_t flags,
                         TK_Time time, const TK_ChainParams *params, const TK_DatabaseInterface *db,
                         const TK_LogHandler *log, const TK_Surrender *surrender);
int TK_GetCertStatus(int *status, TK_Time *status_time, TK_Object *cert, TK_Time time,
                     const TK_ChainParams *params, const TK_DatabaseInterface *db,
                     const TK_LogHandler *log, const TK_Surrender *surrender);
int TK_VerifyCRLSignature(TK_Object *crl, TK_Time time, const TK_ChainParams *params,
                          const TK_DatabaseInterface *db, const TK_LogHandler *log,
                          const TK_Surrender *surrender);
// *self_signed is 1 when issuer and subject are equal and the certificate's
// own key verifies its signature.
int TK_CheckSelfSigned(int *self_signed, TK_Object *cert, const TK_LogHandler *log,
                       const TK_Surrender *surrender);
