// Me sets (the user's own credentials: checked chains with public and private
// keys), you sets (peers: checked chains with public keys) and co sets (the
// identifiers a message named that could not be resolved). Me and you sets
// carry the chain parameters (maximum depth, trusted top-level CAs), so every
// entry is added already checked against them. Results are toolkit codes:
// 292 wrong me set, 322 wrong you set, 271 wrong co set, 285 index past the end.
#pragma once

#include "crypto/pki/tk_chain.h"

// Fills a you set with recipients when the message layer asks for them.
typedef int (*TK_YouSetAddFunction)(TK_Object *you_set, void *user, const TK_LogHandler *log,
                                    const TK_Surrender *surrender);
// Receives each co-set identifier instead of the set keeping it.
typedef int (*TK_CoSetLogFunction)(TK_Object *name, const unsigned char *bytes, unsigned int len,
                                   void *user, const TK_LogHandler *log);

// Set management.
int TK_CreateMeSet(TK_Object **set);
int TK_CreateYouSet(TK_Object **set);
void TK_DestroyMeSet(TK_Object **set);
void TK_DestroyYouSet(TK_Object **set);
int TK_AddMeSetTLCA(unsigned int *index, TK_Object *set, const unsigned char *name,
                    unsigned int name_len, const unsigned char *key, unsigned int key_len);
int TK_AddYouSetTLCA(unsigned int *index, TK_Object *set, const unsigned char *name,
                     unsigned int name_len, const unsigned char *key, unsigned int key_len);
int TK_GetMeSetTLCACount(unsigned int *count, TK_Object *set);
int TK_GetYouSetTLCACount(unsigned int *count, TK_Object *set);
int TK_GetMeSetTLCA(const unsigned char **name, unsigned int *name_len, const unsigned char **key,
                    unsigned int *key_len, TK_Object *set, unsigned int index);
int TK_GetYouSetTLCA(const unsigned char **name, unsigned int *name_len, const unsigned char **key,
                     unsigned int *key_len, TK_Object *set, unsigned int index);
int TK_GetMeSetMaxDepth(unsigned int *depth, TK_Object *set);
int TK_GetYouSetMaxDepth(unsigned int *depth, TK_Object *set);
int TK_SetMeSetMaxDepth(TK_Object *set, unsigned int depth);  // 0 is stored as 1
int TK_SetYouSetMaxDepth(TK_Object *set, unsigned int depth);
int TK_GetMeSetCount(unsigned int *count, TK_Object *set);
int TK_GetYouSetCount(unsigned int *count, TK_Object *set);
// A non-null function first empties the set.
int TK_SetYouSetAddFunction(TK_Object *set, TK_YouSetAddFunction function, void *user);
int TK_GetYouSetAddFunction(TK_YouSetAddFunction *function, void **user, TK_Object *set);
// Removes the entries from the index to the end.
int TK_RemoveYouSetEntries(TK_Object *set, unsigned int index);
// The chain parameters entries are checked with.
int TK_GetYouSetParams(const TK_ChainParams **params, TK_Object *set);

// Adding entries: each builds and checks its chain at the current time.
int TK_AddYouSetCert(unsigned int *index, TK_Object *set, TK_Object *cert, uint32_t flags,
                     const TK_DatabaseInterface *db, const TK_LogHandler *log,
                     const TK_Surrender *surrender);
int TK_AddYouSetByName(unsigned int *index, TK_Object *set, TK_Object *name,
                       const TK_DatabaseInterface *db, const TK_LogHandler *log,
                       const TK_Surrender *surrender);
int TK_AddYouSetByIssuerSerial(unsigned int *index, TK_Object *set, const TK_Item *issuer,
                               const TK_Item *serial, const TK_DatabaseInterface *db,
                               const TK_LogHandler *log, const TK_Surrender *surrender);
// A null password pointer: the private key is stored without one.
int TK_AddMeSetCert(unsigned int *index, TK_Object *set, TK_Object *cert, uint32_t flags,
                    const TK_Item *password, const TK_DatabaseInterface *db,
                    const TK_LogHandler *log, const TK_Surrender *surrender);
int TK_AddMeSetByName(unsigned int *index, TK_Object *set, TK_Object *name, const TK_Item *password,
                      const TK_DatabaseInterface *db, const TK_LogHandler *log,
                      const TK_Surrender *surrender);
int TK_AddMeSetByIssuerSerial(unsigned int *index, TK_Object *set, TK_Object *issuer,
                              const unsigned char *serial, unsigned int serial_len,
                              const TK_Item *password, const TK_DatabaseInterface *db,
                              const TK_LogHandler *log, const TK_Surrender *surrender);

// Reading entries; a position is a place in the entry's chain, 0 being the
// entry's own certificate.
int TK_GetMeSetStatus(int *status, TK_Time *time, TK_Object *set, unsigned int index);
int TK_GetYouSetStatus(int *status, TK_Time *time, TK_Object *set, unsigned int index);
int TK_GetMeSetChainLength(unsigned int *count, TK_Object *set, unsigned int index);
int TK_GetYouSetChainLength(unsigned int *count, TK_Object *set, unsigned int index);
int TK_GetMeSetChainCert(TK_Object **cert, TK_Object *set, unsigned int index,
                         unsigned int position);
int TK_GetYouSetChainCert(TK_Object **cert, TK_Object *set, unsigned int index,
                          unsigned int position);
int TK_GetMeSetChainCertDER(const unsigned char **der, unsigned int *len, TK_Object *set,
                            unsigned int index, unsigned int position, const TK_LogHandler *log);
int TK_GetYouSetChainCertDER(const unsigned char **der, unsigned int *len, TK_Object *set,
                             unsigned int index, unsigned int position, const TK_LogHandler *log);
int TK_GetMeSetChainCertIssuerSerial(TK_Object **issuer, const unsigned char **serial,
                                     unsigned int *len, TK_Object *set, unsigned int index,
                                     unsigned int position, const TK_LogHandler *log);
int TK_GetYouSetChainCertIssuerSerial(TK_Object **issuer, const unsigned char **serial,
                                      unsigned int *len, TK_Object *set, unsigned int index,
                                      unsigned int position, const TK_LogHandler *log);
int TK_GetMeSetChainCertStatus(int *status, TK_Time *time, TK_Object *set, unsigned int index,
                               unsigned int position);
int TK_GetYouSetChainCertStatus(int *status, TK_Time *time, TK_Object *set, unsigned int index,
                                unsigned int position);
int TK_GetMeSetChainCertValidity(TK_Time *not_before, TK_Time *not_after, TK_Object *set,
                                 unsigned int index, unsigned int position,
                                 const TK_LogHandler *log);
int TK_GetYouSetChainCertValidity(TK_Time *not_before, TK_Time *not_after, TK_Object *set,
                                  unsigned int index, unsigned int position,
                                  const TK_LogHandler *log);
int TK_GetMeSetSubject(TK_Object **name, TK_Object *set, unsigned int index);
int TK_GetYouSetSubject(TK_Object **name, TK_Object *set, unsigned int index);
// The public-key type's number (3 for RSA) and the key size in bits.
int TK_GetMeSetPublicKey(int *number, const uint32_t **bits, TK_Object *set, unsigned int index,
                         const TK_LogHandler *log);
int TK_GetYouSetPublicKey(int *number, const uint32_t **bits, TK_Object *set, unsigned int index,
                          const TK_LogHandler *log);
// The entry's key objects and public-key row, for the message layer.
int TK_GetMeSetKeys(TK_KeyObject **public_key, TK_KeyObject **private_key,
                    const TK_PublicKeyType **type, TK_Object *set, unsigned int index);
int TK_GetYouSetKey(TK_KeyObject **public_key, const TK_PublicKeyType **type, TK_Object *set,
                    unsigned int index);
int TK_GetMeSetChain(TK_Object **chain, TK_Object *set, unsigned int index);

// Me-set entry options.
int TK_GetMeSetCertCount(unsigned int *count, TK_Object *set, unsigned int index);
int TK_SetMeSetCertCount(TK_Object *set, unsigned int index, unsigned int count);
int TK_GetMeSetSendCRLs(int *flag, TK_Object *set, unsigned int index);
int TK_SetMeSetSendCRLs(TK_Object *set, unsigned int index, int flag);
int TK_GetMeSetIncludeSelf(int *flag, TK_Object *set, unsigned int index);
int TK_SetMeSetIncludeSelf(TK_Object *set, unsigned int index, int flag);
// The first entry whose own certificate has this issuer DER and serial; 298 when none.
int TK_FindMeSetEntry(unsigned int *index, TK_Object *set, const TK_Item *issuer,
                      const TK_Item *serial);

// Stores the entry's private key in the database, protected by the password
// with the PBE algorithm when one is given.
int TK_StoreMeSetKey(TK_Object *set, unsigned int index, const TK_Item *password, int pbe_number,
                     const TK_DatabaseInterface *db, const TK_LogHandler *log);

// The status of a certificate and of its chain now, through a temporary
// you-set entry that is removed again.
int TK_CheckCertChain(int *cert_status, TK_Time *cert_time, int *chain_status, TK_Time *chain_time,
                      TK_Object *cert, uint32_t flags, TK_Object *you_set,
                      const TK_DatabaseInterface *db, const TK_LogHandler *log,
                      const TK_Surrender *surrender);
int TK_VerifyCertWithYouSet(TK_Object *cert, TK_Object *you_set, unsigned int index,
                            const TK_LogHandler *log, const TK_Surrender *surrender);
int TK_VerifyCRLWithYouSet(TK_Object *crl, TK_Object *you_set, unsigned int index,
                           const TK_LogHandler *log, const TK_Surrender *surrender);

// Co sets.
int TK_CreateCoSet(TK_Object **set);
void TK_DestroyCoSet(TK_Object **set);
int TK_GetCoSetCount(unsigned int *count, TK_Object *set);
int TK_GetCoSetItem(TK_Object **name, const unsigned char **bytes, unsigned int *len,
                    TK_Object *set, unsigned int index);
int TK_SetCoSetLogFunction(TK_Object *set, TK_CoSetLogFunction function, void *user);
int TK_GetCoSetLogFunction(TK_CoSetLogFunction *function, void **user, TK_Object *set);
// A null co set takes nothing and answers 0.
int TK_AddCoSet(TK_Object *set, const TK_Item *name, const TK_Item *bytes,
                const TK_LogHandler *log);
