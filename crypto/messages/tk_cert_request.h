// Certificate requests: a new RSA key pair, a self-signed certificate for
// it, the keys handed to the certificate database, and a MIC-ONLY PEM message
// with the new certificate as originator. Results are toolkit codes.
#pragma once

#include "crypto/messages/tk_pem.h"

// The whole request as a PEM message on the output. The MD2 digest of the
// new certificate's TBS is returned when asked for (its fingerprint).
int TK_WritePEMCertRequest(TK_TextStream *output, unsigned char *digest, unsigned int *digest_len,
                           TK_TextStream *input, TK_Object *subject, int digest_number,
                           unsigned int modulus_bits, int exponent_65537, TK_Time start,
                           TK_Time end, const unsigned char *password, unsigned int password_len,
                           int pbe_number, TK_Object *random, const TK_DatabaseInterface *db,
                           const TK_LogHandler *log, const TK_Surrender *surrender);
// Between the frame lines: keys, certificate, database, header and body
// (the body through `body`, a base64 stream over the output).
int TK_MakeCertRequest(TK_TextStream *output, TK_TextStream *body, unsigned char *digest,
                       unsigned int *digest_len, TK_TextStream *input, TK_Object *subject,
                       int version, int digest_number, unsigned int modulus_bits,
                       int exponent_65537, TK_Time start, TK_Time end,
                       const unsigned char *password, unsigned int password_len, int pbe_number,
                       TK_Object *random, const TK_DatabaseInterface *db, const TK_LogHandler *log,
                       const TK_Surrender *surrender);
// Signs the certificate's TBS with md2WithRSAEncryption.
int TK_EncodeSelfSignedCert(TK_Object *cert, unsigned char *digest, unsigned int *digest_len,
                            TK_KeyObject *private_key, const TK_LogHandler *log,
                            const TK_Surrender *surrender);
int TK_WriteCertRequestBody(TK_TextStream *output, TK_TextStream *body, TK_TextStream *input,
                            int version, int digest_number, TK_KeyObject *private_key,
                            TK_Object *cert, const TK_LogHandler *log,
                            const TK_Surrender *surrender);
