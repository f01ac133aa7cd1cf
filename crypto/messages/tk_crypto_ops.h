// One-call signature, digest and encryption operations over algorithm and
// key objects, with the toolkit's error contexts, and the binding of an
// algorithm object from a list of algorithm-info types. Results are toolkit
// codes, except the two list walks, which answer algorithm-layer codes.
#pragma once

#include "crypto/asn1/tk_ber.h"
#include "crypto/core/tk_algorithm.h"

// A null-terminated list of AI types tried in order.
typedef const TK_AIType *TK_AITypeList;

// Verifies a signature over DER data with the AlgorithmIdentifier's algorithm
// and the signer's public key: 0, 257 when it does not verify, 317 for an
// unknown algorithm.
int TK_VerifySignature(const TK_Item *signed_der, const TK_BitString *signature,
                       const TK_Item *algorithm_id, TK_KeyObject *public_key,
                       const TK_LogHandler *log, const TK_Surrender *surrender);
// Signs with an algorithm object already bound to a signature AI.
int TK_ComputeSignature(TK_AlgorithmObject *algorithm, unsigned char *out, unsigned int *out_len,
                        unsigned int max, const TK_Item *data, TK_KeyObject *private_key,
                        const TK_LogHandler *log, const TK_Surrender *surrender);
// Signs a digest: the DigestInfo of the digest algorithm's identifier and the
// digest, encrypted with the private key (PKCS #1 block type 1).
int TK_SignDigest(TK_AlgorithmObject *encryption, unsigned char *out, unsigned int *out_len,
                  unsigned int max, const unsigned char *digest, unsigned int digest_len,
                  TK_AlgorithmObject *digest_algorithm, TK_KeyObject *private_key,
                  const TK_LogHandler *log, const TK_Surrender *surrender);
// The digest a signature carries, which must name the expected digest
// algorithm (291 otherwise).
int TK_RecoverSignedDigest(unsigned char *out, unsigned int *out_len, unsigned int max,
                           TK_AlgorithmObject *encryption, TK_KeyObject *public_key,
                           const unsigned char *signature, unsigned int signature_len,
                           TK_AlgorithmObject *expected_digest, const TK_LogHandler *log,
                           const TK_Surrender *surrender);
int TK_ComputeDigest(TK_AIType type, unsigned char *out, unsigned int *out_len, unsigned int max,
                     const TK_Item *data, const TK_LogHandler *log, const TK_Surrender *surrender);

// Update then Final into one buffer over an initialised algorithm object.
int TK_EncryptData(TK_AlgorithmObject *algorithm, unsigned char *out, unsigned int *out_len,
                   unsigned int max, const TK_Item *in, TK_AlgorithmObject *random,
                   const TK_LogHandler *log, const TK_Surrender *surrender);
int TK_DecryptData(TK_AlgorithmObject *algorithm, unsigned char *out, unsigned int *out_len,
                   unsigned int max, const TK_Item *in, TK_AlgorithmObject *random,
                   const TK_LogHandler *log, const TK_Surrender *surrender);
// The same after an Init with the key and the toolkit chooser.
int TK_EncryptWithKey(TK_AlgorithmObject *algorithm, TK_KeyObject *key, unsigned char *out,
                      unsigned int *out_len, unsigned int max, const TK_Item *in,
                      TK_AlgorithmObject *random, const TK_LogHandler *log,
                      const TK_Surrender *surrender);
int TK_DecryptWithKey(TK_AlgorithmObject *algorithm, TK_KeyObject *key, unsigned char *out,
                      unsigned int *out_len, unsigned int max, const TK_Item *in,
                      TK_AlgorithmObject *random, const TK_LogHandler *log,
                      const TK_Surrender *surrender);

// Binds the object with the first type of the list that accepts the
// parameter; 541 when none does.
int TK_SetAlgorithmFromList(TK_AlgorithmObject *algorithm, const void *param, TK_AITypeList list);
// The object's parameters in the form of the first type of the list that gives them.
int TK_GetAlgorithmFromList(void **param, TK_AlgorithmObject *algorithm, TK_AITypeList list);
